// The one send of a message through the profile's Post Server, for the composer and
// the command line alike; each shows the outcome its own way.
#pragma once

#include <string>

#include "mail/outgoing_mail.h"

// What the profile appends to every message's text: an empty line and its "Text"
// when "Add Text" is 2; otherwise nothing.
std::string ProfileAppendedText();

struct CSendOutcome {
    enum Step { SENT, LOGIN, CONNECT, MESSAGE, DISCONNECT };
    Step failedStep = SENT;  // the step that failed; SENT when all went through
    std::string strError;    // its text, as a message box shows it
    int nExitStatus = 0;     // the command line's status for it (a failed QUIT is still 0)
};

// Sends mail from the profile's return address through the profile's Post Server:
// the login it asks for, Connect, SendMail, Disconnect, in that order, stopping at
// the first step that fails.
CSendOutcome SendWithProfile(COutgoingMail& mail);
