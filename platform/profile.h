// The per-user profile: sections of string and integer values.
// Stored through QSettings under the company and application the program names
// (SetCompany, SetApplication); on Linux that is the INI file
// $XDG_CONFIG_HOME/COMPANY/APPLICATION.conf. A section name such as
// "History\To" is a key below "History", as in the registry.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::profile {

// The company key and the application's; empty until the application sets them.
void SetCompany(const std::string& company);
void SetApplication(const std::string& application);
std::string Company();
std::string Application();

// Every read opens the store anew, so it sees what another process wrote.
std::string GetString(const std::string& section, const std::string& key, const std::string& def);
int GetInt(const std::string& section, const std::string& key, int def);
bool WriteString(const std::string& section, const std::string& key, const std::string& value);
bool WriteInt(const std::string& section, const std::string& key, int value);

// While a Batch lives, writes are collected and reach the file once, atomically,
// when the outermost Batch ends.
class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
};

// Tests follow the order of writes: the observer sees each write as it is made.
using WriteObserver = void (*)(const std::string& section, const std::string& key);
void SetWriteObserverForTesting(WriteObserver observer);

// The file behind the store (for messages and documentation).
std::string StorePath();

// Raw key-tree access for the registry-style operations. Paths use "\" between keys
// and are relative to the application's root.
bool KeyExists(const std::string& path);
std::vector<std::string> SubKeys(const std::string& path);
std::vector<std::string> Values(const std::string& path);
bool RemoveKey(const std::string& path);              // the key and its values; fails when it has subkeys
bool RemoveValue(const std::string& path, const std::string& name);

}  // namespace platform::profile
