/*
 * Takes one message through login, connection, sending and disconnection, and records how far it
 * came. Each step is tried only if the one before it succeeded, so the outcome names one failed
 * step at most. The sender in mail is replaced by the profile's return address.
 */
#include "mail/send.h"

#include "mail/exit_status.h"
#include "mail/server_login.h"
#include "res/settings.h"

std::string ProfileAppendedText()
{
    if (settings::Read(settings::ADD_TEXT) != 2)
        return "";
    return "\n\n" + settings::Read(settings::TEXT);
}

CSendOutcome SendWithProfile(COutgoingMail& mail)
{
    const CServerSettings settings = CServerSettings::FromProfile();
    mail.m_strFrom = settings::Read(settings::RETURN_ADDRESS);
    CSmtpSession session(settings.strServer, settings.DefaultPort());
    CSendOutcome outcome;
    if (!PrepareLogin(session, settings, outcome.strError)) {
        outcome.failedStep = CSendOutcome::LOGIN;
        outcome.nExitStatus = EXIT_CONFIG;
    } else if (!session.Connect()) {
        outcome.failedStep = CSendOutcome::CONNECT;
        // An empty Post Server is a fault of the settings, whatever the session reports.
        outcome.nExitStatus = settings.strServer.empty() ? EXIT_CONFIG : ExitStatusOf(session);
    } else if (!session.SendMail(mail)) {
        outcome.failedStep = CSendOutcome::MESSAGE;
        outcome.nExitStatus = ExitStatusOf(session);
    } else if (!session.Disconnect()) {
        // The server has accepted the message; sending it again would deliver it twice.
        outcome.failedStep = CSendOutcome::DISCONNECT;
        outcome.nExitStatus = EXIT_SENT;
    }
    // PrepareLogin has already put its own text into strError; the session's text would overwrite
    // it.
    if (outcome.failedStep != CSendOutcome::SENT && outcome.failedStep != CSendOutcome::LOGIN)
        outcome.strError = session.GetLastErrorText();
    return outcome;
}
