// The mailboxes of an RFC 5322 address list, as a To, Cc or From field holds them.
#pragma once

#include <string>
#include <vector>

// The addresses of an RFC 5322 address list ("Ann <a@x>, \"Doe, J\" <j@x>, b@y (Bob),
// team: c@z, d@z;"), display names, comments and group names dropped; empty
// members skipped.
std::vector<std::string> ParseAddressList(const std::string& value);

struct CMailbox {
    std::string strAddress;
    std::string strName;  // the display name's text (quotes undone), empty when it has none
    // Words without brackets ("Ann Example, b@x"): a name typed where an address
    // belongs. strAddress then holds them run together, which no server should get;
    // strName holds them as they stood.
    bool bNotAnAddress = false;
};
// The same with each display name; *pbGroup tells whether group syntax was seen.
std::vector<CMailbox> ParseMailboxes(const std::string& value, bool* pbGroup = nullptr);
