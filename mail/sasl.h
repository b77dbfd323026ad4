// The login mechanisms of AUTH (RFC 4954), a row each: its name, its first
// response, and its answer to each challenge the server sends. A new mechanism is
// one row here and one function in sasl.cpp.
#pragma once

#include <string>
#include <vector>

#include "mail/smtp_capabilities.h"

struct SaslLogin {
    std::string user;
    std::string secret;  // the password; wiped by whoever holds it
};

struct SaslMechanism {
    const char* name;
    // Whether AUTH carries the first response on its own line (RFC 4954's initial
    // response, one round trip); the text is made by respond at step 0 with an empty
    // challenge.
    bool bInitialResponse;
    // The answer to challenge number step (decoded from base64; the first, when the
    // mechanism has no initial response, is step 0), not yet encoded. False when the
    // mechanism has nothing to answer: the login ends there.
    bool (*respond)(const SaslLogin& login, int step, const std::string& challenge, std::string& response);
};

// Every mechanism Wendlow speaks, the one to prefer first.
const std::vector<SaslMechanism>& SaslMechanisms();
// The first of them that the server offers, or nullptr.
const SaslMechanism* ChooseSaslMechanism(const SmtpCapabilities& caps);
// "PLAIN or LOGIN": their names, for a message.
std::string SaslMechanismNames();

std::string Base64Encode(const std::string& in);
// False when text is not base64 (RFC 4648, padding as it should be).
bool Base64Decode(const std::string& text, std::string& out);
