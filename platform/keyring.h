// The desktop's keyring (the Secret Service, through QtKeychain): secrets stored
// under a service and an account, never in the profile.
#pragma once

#include <string>

namespace platform::keyring {

enum class Result {
    Found,
    NotFound,     // the keyring answered: no such entry
    Unavailable,  // no keyring answered (no session bus, no Secret Service, locked, refused)
};

// Each call waits for the keyring's answer, repainting only (platform/wait.h), at
// most 30 seconds; error gets the keyring's reason when it is not Found.
Result Read(const std::string& service, const std::string& account, std::string& secret, std::string& error);
bool Write(const std::string& service, const std::string& account, const std::string& secret, std::string& error);
// TRUE also when there was no such entry.
bool Remove(const std::string& service, const std::string& account, std::string& error);

// Whether a session bus is there to ask at all (its address, or the runtime
// folder's socket); error says why not.
bool SessionBusReachable(std::string& error);

// What the keyring's module (loaded at the first call) offers.
struct Functions {
    Result (*read)(const std::string& service, const std::string& account, std::string& secret, std::string& error);
    bool (*write)(const std::string& service, const std::string& account, const std::string& secret, std::string& error);
    bool (*remove)(const std::string& service, const std::string& account, std::string& error);
};

// A program that links the keyring's code itself (a test) hands it over here
// instead of the module.
void UseLinkedFunctions(const Functions* functions);

}  // namespace platform::keyring

// The keyring module's entry.
extern "C" const platform::keyring::Functions* WendlowKeyring();
