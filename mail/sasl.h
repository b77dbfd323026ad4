// The login mechanisms of AUTH (RFC 4954), a row each: its name, its first
// response, and its answer to each challenge the server sends. A new mechanism is
// one row here and one function in sasl.cpp.
#pragma once

#include <string>
#include <vector>

#include "mail/smtp_capabilities.h"

struct SaslLogin {
    std::string user;
    std::string secret;  // the password, or the access token; wiped by whoever holds it
    // A token login (OAuth 2.0 bearer): the server's host and port go into
    // OAUTHBEARER's response.
    bool bBearer = false;
    std::string host;
    int port = 0;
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
    // A mechanism for an access token rather than a password. Its challenges after
    // the first response carry the server's reason for a refusal (JSON).
    bool bBearer;
};

// Every mechanism Wendlow speaks, the one to prefer first.
const std::vector<SaslMechanism>& SaslMechanisms();
// The first of them for the login's kind (password or token) that the server
// offers, or nullptr.
const SaslMechanism* ChooseSaslMechanism(const SmtpCapabilities& caps, bool bBearer = false);
// "PLAIN or LOGIN": the names of the kind's mechanisms, for a message.
std::string SaslMechanismNames(bool bBearer = false);

std::string Base64Encode(const std::string& in);
// False when text is not base64 (RFC 4648, padding as it should be).
bool Base64Decode(const std::string& text, std::string& out);
