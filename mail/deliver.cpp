#include "mail/deliver.h"

#include "mail/exit_status.h"
#include "res/settings.h"

std::string ProfileAppendedText()
{
    if (settings::Read(settings::ADD_TEXT) != 2)
        return "";
    return "\n\n" + settings::Read(settings::TEXT);
}

std::string ProfileReturnAddress() { return TrimAddress(settings::Read(settings::RETURN_ADDRESS)); }

namespace {

Outcome::Result ResultOf(int nExitStatus)
{
    if (nExitStatus == EXIT_SENT)
        return Outcome::SENT;
    return nExitStatus == EXIT_TEMPFAIL ? Outcome::TEMPORARY : Outcome::PERMANENT;
}

}  // namespace

Outcome Deliver(const Submission& submission, const ServerSettings& settings, const CLoginSecret* secret)
{
    Outcome outcome;
    CLoginSecret found;
    if (!secret) {
        if (!found.Find(settings, outcome.text)) {
            outcome.step = Outcome::LOGIN;
            outcome.nExitStatus = EXIT_CONFIG;
            outcome.result = Outcome::PERMANENT;
            return outcome;
        }
        secret = &found;
    }
    CSmtpSession session(settings.strServer, settings.DefaultPort());
    PrepareLogin(session, settings, *secret);
    if (!session.Connect()) {
        outcome.step = Outcome::CONNECT;
        outcome.nExitStatus = settings.strServer.empty() ? EXIT_CONFIG : ExitStatusOf(session);
    } else if (!session.SendMail(submission)) {
        outcome.step = session.BodyFailed() ? Outcome::BODY : Outcome::MESSAGE;
        outcome.nExitStatus = ExitStatusOf(session);
        if (session.BodyFailed() && submission.body)
            outcome.nExitStatus = submission.body->FailureExitStatus();
        outcome.refusedRecipient = session.GetRefusedRecipient();
    } else if (!session.Disconnect()) {
        // The server has accepted the message; sending it again would deliver it twice.
        outcome.step = Outcome::DISCONNECT;
        outcome.nExitStatus = EXIT_SENT;
    }
    if (outcome.step != Outcome::NONE) {
        outcome.text = session.GetLastErrorText();
        outcome.nReplyCode = session.GetLastReplyCode();
    }
    outcome.result = ResultOf(outcome.nExitStatus);
    return outcome;
}
