// Process exit statuses of a send (the sysexits convention that mail tools share, so
// that a script can tell "try later" from "give up").
#pragma once

class CSmtpSession;

constexpr int EXIT_SENT = 0;
constexpr int EXIT_USAGE = 64;        // wrong arguments
constexpr int EXIT_DATAERR = 65;      // a line break in an argument, a NUL in the body
constexpr int EXIT_NOINPUT = 66;      // the body cannot be read
constexpr int EXIT_UNAVAILABLE = 69;  // refused for good (5xx), no connection, no desktop
constexpr int EXIT_OSERR = 71;        // no sockets in this process
constexpr int EXIT_CANTCREAT = 73;    // the Outbox's file cannot be made (nothing of the message read yet)
constexpr int EXIT_TEMPFAIL = 75;     // refused for now (4xx), time-out, connection lost
constexpr int EXIT_NOPERM = 77;       // the login was refused (535)
constexpr int EXIT_CONFIG = 78;       // no Post Server, no password, a user name without encryption

// The status for the session's last failure.
int ExitStatusOf(const CSmtpSession& session);
