/*
 * Maps the session's last failure to an exit status, consulting the server's reply code only for a
 * refused command or login, where it tells a passing refusal from a lasting one.
 */
#include "mail/exit_status.h"

#include "mail/smtp_session.h"

int ExitStatusOf(const CSmtpSession& session)
{
    switch (session.GetLastFailure()) {
    case SMTP_FAILURE_REPLY: {
        int nCode = session.GetLastReplyCode();
        return nCode >= 400 && nCode < 500 ? EXIT_TEMPFAIL : EXIT_UNAVAILABLE;
    }
    case SMTP_FAILURE_LOGIN: {
        int nCode = session.GetLastReplyCode();
        // 535 is tested first; otherwise 454 gives EXIT_TEMPFAIL and 534 EXIT_UNAVAILABLE.
        return nCode == 535 ? EXIT_NOPERM : nCode >= 400 && nCode < 500 ? EXIT_TEMPFAIL : EXIT_UNAVAILABLE;
    }
    case SMTP_FAILURE_SETTINGS:
        return EXIT_CONFIG;
    case SMTP_FAILURE_TIMEOUT:
    case SMTP_FAILURE_CLOSED:
        return EXIT_TEMPFAIL;
    case SMTP_FAILURE_SOCKET:
        return EXIT_OSERR;
    case SMTP_FAILURE_MESSAGE:
        return EXIT_DATAERR;
    default:
        return EXIT_UNAVAILABLE;
    }
}
