// wendlow-sendmail: the sendmail interface to the Post Server of the profile, for
// programs that hand over a whole message (cron, mailx, git send-email). Always on the
// console: it never opens a window.
#pragma once

#include <string>

// True when the program was started under the sendmail name: as argv[0], or as the
// file that was executed (a link named wendlow-sendmail or sendmail).
bool IsSendmailName(const char* argv0);

// Reads the message from standard input and sends it; returns the exit status.
int RunSendmail(int argc, char** argv);

std::string SendmailUsage();
