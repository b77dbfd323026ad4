// The sendmail interface's options, as cron, mailx and git send-email give them.
#pragma once

#include <string>
#include <vector>

#include "mail/submission.h"

struct SendmailOptions {
    std::vector<std::string> recipients;  // from the arguments, in order
    bool bFromHeaders = false;            // -t: also To, Cc and Bcc of the message
    bool bDotEnds = true;                 // a lone "." line ends the input; -i / -oi turn it off
    bool bSender = false;                 // -f or -r was given
    std::string strSender;                // the envelope sender
    std::string strFullName;              // -F: the display name for an added From
    bool bVerbose = false;                // -v
    std::vector<std::string> ignored;     // options taken and ignored, each once, as given
    DsnRequest dsn;                       // -N, -R, -V
    std::vector<std::string> dsnGiven;    // those options as given
    bool bRunQueue = false;               // -q: send what waits in the Outbox
    bool bListQueue = false;              // -bp: list it
    bool bHelp = false;                   // --help alone
    bool bVersion = false;                // --version alone
};

// FALSE on a usage error, with the reason (one line, no usage) in strError.
// args are the arguments after the program name.
bool ParseSendmailArguments(const std::vector<std::string>& args, SendmailOptions& options, std::string& strError);
