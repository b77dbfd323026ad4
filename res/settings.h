// Every value the profile keeps, each named once with its default: the one way in
// for reading and writing them. A hand-edited profile may hold anything; a value
// outside a setting's allowed ones reads as its default.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/profile.h"

namespace settings {

struct Text {
    const char* section;
    const char* key;
    const char* def;
};

struct Number {
    const char* section;
    const char* key;
    int def;
    // Empty: any number is taken as it is.
    std::initializer_list<int> allowed = {};
};

constexpr const char* OPTIONS = "Options";

// The Post Server: "host", "host:port", "[literal]" or "[literal]:port".
constexpr Text POST_SERVER{OPTIONS, "POS", ""};
// The return address: From and MAIL.
constexpr Text RETURN_ADDRESS{OPTIONS, "EM", ""};
// 0 none, 1 STARTTLS, 2 TLS from the first byte.
constexpr Number SECURITY{OPTIONS, "Security", 0, {0, 1, 2}};
constexpr Text USER{OPTIONS, "User", ""};
// A command whose first output line is the password; no shell.
constexpr Text PASSWORD_COMMAND{OPTIONS, "Password Command", ""};
// How the login proves itself: "Password" (the default) or "OAuth2" (a token).
constexpr Text LOGIN{OPTIONS, "Login", "Password"};
constexpr const char* LOGIN_OAUTH2 = "OAuth2";
// OAuth 2.0: "Microsoft", "Google" or "Other"; the endpoints, client and scope for
// Other (a Client ID or Scope set here also replaces a preset's).
constexpr Text PROVIDER{OPTIONS, "Provider", "Microsoft"};
constexpr Text AUTHORIZATION_URL{OPTIONS, "Authorization URL", ""};
constexpr Text TOKEN_URL{OPTIONS, "Token URL", ""};
constexpr Text CLIENT_ID{OPTIONS, "Client ID", ""};
// Google's desktop clients come with a "secret" that is not one.
constexpr Text CLIENT_SECRET{OPTIONS, "Client Secret", ""};
constexpr Text SCOPE{OPTIONS, "Scope", ""};
// A command whose first output line is an access token; no shell.
constexpr Text TOKEN_COMMAND{OPTIONS, "Token Command", ""};
// 2 appends TEXT to every message; anything else does not.
constexpr Number ADD_TEXT{OPTIONS, "Add Text", 1};
constexpr Text TEXT{OPTIONS, "Text", ""};
// Non-zero: the composer closes after a send.
constexpr Number CLOSE{OPTIONS, "Close", 1};

// The Outbox: a waiting message older than this many days moves to Unsent.
constexpr Number OUTBOX_DAYS{OPTIONS, "Outbox Days", 5};
// wendlow-sendmail keeps a message that cannot go now in the Outbox and exits 0 (1),
// or reports the failure with status 75 as it did before there was an Outbox (0).
constexpr Number SENDMAIL_KEEP{OPTIONS, "Sendmail Keep", 1, {0, 1}};
// The composer keeps a message that cannot go now in the Outbox without asking (1),
// or asks whether to keep it or go back to it (0).
constexpr Number COMPOSER_KEEP{OPTIONS, "Keep In Outbox", 0, {0, 1}};
// Where wendlow-sendmail sends mail for a recipient without a domain (cron's
// "root"); empty: the return address (EM).
constexpr Text LOCAL_MAIL{OPTIONS, "Local Mail", ""};

// The composer's history lists: a section each, holding HISTORY_COUNT and the
// entries "0", "1", ... in list order.
constexpr const char* HISTORY_TO = "History\\To";
constexpr const char* HISTORY_ADDRESS = "History\\Add";
constexpr const char* HISTORY_SUBJECT = "History\\Sub";
constexpr const char* HISTORY_CC = "History\\Cc";
constexpr const char* HISTORY_BCC = "History\\Bcc";
// The address last sent to under each name, "name<TAB>address", the latest first.
constexpr const char* HISTORY_SENT_TO = "History\\SentTo";
constexpr const char* HISTORY_COUNT = "Max";
constexpr Number HistoryCount(const char* section) { return {section, HISTORY_COUNT, 0}; }

inline std::string Read(const Text& s) { return platform::profile::GetString(s.section, s.key, s.def); }

inline int Read(const Number& s)
{
    int n = platform::profile::GetInt(s.section, s.key, s.def);
    if (s.allowed.size() == 0)
        return n;
    for (int a : s.allowed)
        if (a == n)
            return n;
    return s.def;
}

inline bool Write(const Text& s, const std::string& value) { return platform::profile::WriteString(s.section, s.key, value); }
inline bool Write(const Number& s, int value) { return platform::profile::WriteInt(s.section, s.key, value); }

inline std::string ReadHistoryEntry(const char* section, int index)
{
    return platform::profile::GetString(section, std::to_string(index), "");
}
inline bool WriteHistoryEntry(const char* section, int index, const std::string& value)
{
    return platform::profile::WriteString(section, std::to_string(index), value);
}

}  // namespace settings
