// The command line's words for a composer (--compose and its options, a mailto:
// link) and the options a send takes before its positional words.
#pragma once

#include <string>
#include <vector>

#include "mail/mailto.h"

// TRUE when the words ask for a composer: "--compose ..." or a mailto: link alone.
bool AsksForComposer(const std::vector<std::string>& args);

// The words after the program's name, with every file named made absolute, so that
// a resident Wendlow started elsewhere finds them.
std::vector<std::string> AbsoluteFileArguments(const std::vector<std::string>& args);

// "--compose [--to A] [--cc A] [--bcc A] [--subject S] [--body-file F] [--attach F]
// [mailto:...]" or "mailto:..." into request; FALSE with the reason in error.
bool ParseComposeArguments(const std::vector<std::string>& args, ComposeRequest& request, std::string& error);

// A send's options before NAME ADDRESS [BODY-FILE [SUBJECT]].
struct SendOptions {
    bool bQueue = false;  // --queue, first: kept in the Outbox when it cannot go now
    std::vector<std::string> cc, bcc, attach;
    std::vector<std::string> positional;
};
// FALSE with the reason in error for an option without its value or one unknown.
bool ParseSendArguments(const std::vector<std::string>& args, SendOptions& options, std::string& error);
