#include "mail/deliver.h"

#include "mail/exit_status.h"
#include "platform/wait.h"
#include "res/settings.h"

std::string ProfileAppendedText()
{
    if (settings::Read(settings::ADD_TEXT) != 2)
        return "";
    return "\n\n" + settings::Read(settings::TEXT);
}

std::string ProfileReturnAddress() { return TrimAddress(settings::Read(settings::RETURN_ADDRESS)); }

namespace {

// No network, nobody answering, a connection lost: worth trying later, whatever
// status the command line gives it (a refused connection is 69 there).
Outcome::Result ResultOf(int nExitStatus, int nFailure = SMTP_FAILURE_NONE)
{
    if (nExitStatus == EXIT_SENT)
        return Outcome::SENT;
    bool bConnection = nFailure == SMTP_FAILURE_CONNECT || nFailure == SMTP_FAILURE_TIMEOUT || nFailure == SMTP_FAILURE_CLOSED;
    return nExitStatus == EXIT_TEMPFAIL || bConnection ? Outcome::TEMPORARY : Outcome::PERMANENT;
}

// No password or token for the login: nothing was connected.
Outcome LoginFailure(const std::string& text)
{
    Outcome outcome;
    outcome.step = Outcome::LOGIN;
    outcome.text = text;
    outcome.nExitStatus = EXIT_CONFIG;
    outcome.nFailure = SMTP_FAILURE_SETTINGS;
    outcome.result = Outcome::PERMANENT;
    return outcome;
}

}  // namespace

CDelivery::CDelivery(const ServerSettings& settings, const CLoginSecret* secret)
    : m_settings(settings), m_secret(secret)
{
}

CDelivery::~CDelivery() = default;

bool CDelivery::IsOpen() const { return m_session && m_session->IsConnected(); }

Outcome CDelivery::Failed(Outcome::Step step, int nExitStatus)
{
    Outcome outcome;
    outcome.step = step;
    outcome.nExitStatus = nExitStatus;
    outcome.text = m_session->GetLastErrorText();
    outcome.nReplyCode = m_session->GetLastReplyCode();
    outcome.nFailure = m_session->GetLastFailure();
    outcome.result = ResultOf(nExitStatus, outcome.nFailure);
    return outcome;
}

bool CDelivery::Open(Outcome& outcome)
{
    outcome = Outcome{};
    if (!m_secret) {
        if (!m_found.Find(m_settings, outcome.text)) {
            outcome = LoginFailure(outcome.text);
            return false;
        }
        m_secret = &m_found;
    }
    m_session = std::make_unique<CSmtpSession>(m_settings.strServer, m_settings.DefaultPort());
    m_bDirty = false;
    PrepareLogin(*m_session, m_settings, *m_secret);
    m_session->SetWatch(m_pWatch);
    if (m_pWatch && m_pWatch->progress)
        m_pWatch->progress(SendWatch::CONNECTING, 0, 0);
    if (m_session->Connect())
        return true;
    // A token of Wendlow's own grant that the server refuses may have expired early:
    // refreshed once and tried once more.
    if (m_settings.bOAuth2 && m_secret->FromOwnGrant() && m_session->GetLastFailure() == SMTP_FAILURE_LOGIN) {
        if (!m_fresh.Find(m_settings, outcome.text, true)) {
            outcome = LoginFailure(outcome.text);
            return false;
        }
        m_secret = &m_fresh;
        m_session = std::make_unique<CSmtpSession>(m_settings.strServer, m_settings.DefaultPort());
        PrepareLogin(*m_session, m_settings, *m_secret);
        if (m_session->Connect())
            return true;
    }
    outcome = Failed(Outcome::CONNECT, m_settings.strServer.empty() ? EXIT_CONFIG : ExitStatusOf(*m_session));
    return false;
}

Outcome CDelivery::Send(const Submission& submission, const std::function<void()>& onEndOfData)
{
    if (m_session && m_bDirty && m_session->IsConnected() && !m_session->Reset())
        return Failed(Outcome::MESSAGE, ExitStatusOf(*m_session));
    m_bDirty = false;
    if (!m_session) {
        Outcome outcome;
        outcome.step = Outcome::CONNECT;
        outcome.result = Outcome::TEMPORARY;
        outcome.nExitStatus = EXIT_TEMPFAIL;
        return outcome;
    }
    m_session->SetEndOfDataHook(onEndOfData);
    BOOL bSent = m_session->SendMail(submission);
    m_session->SetEndOfDataHook({});
    if (bSent)
        return Outcome{};
    m_bDirty = true;
    Outcome outcome = Failed(m_session->BodyFailed() ? Outcome::BODY : Outcome::MESSAGE, ExitStatusOf(*m_session));
    if (m_session->BodyFailed() && submission.body) {
        outcome.nExitStatus = submission.body->FailureExitStatus();
        outcome.result = ResultOf(outcome.nExitStatus);
    }
    outcome.refusedRecipient = m_session->GetRefusedRecipient();
    return outcome;
}

bool CDelivery::Close(Outcome* failure)
{
    if (!m_session || m_session->Disconnect())
        return true;
    if (failure) {
        // The server has accepted the message; sending it again would deliver it twice.
        *failure = Failed(Outcome::DISCONNECT, EXIT_SENT);
    }
    return false;
}

namespace {
// A watch's cancel reaches the waits of the connection for as long as a send runs.
class CWaitCancelScope {
public:
    explicit CWaitCancelScope(const SendWatch* watch)
    {
        if (watch && watch->cancelled)
            platform::SetWaitCancel(watch->cancelled);
    }
    ~CWaitCancelScope() { platform::SetWaitCancel(nullptr); }
};
}  // namespace

Outcome Deliver(const Submission& submission, const ServerSettings& settings, const CLoginSecret* secret,
                const SendWatch* watch)
{
    CDelivery delivery(settings, secret);
    delivery.SetWatch(watch);
    CWaitCancelScope cancelScope(watch);
    Outcome outcome;
    if (delivery.Open(outcome)) {
        outcome = delivery.Send(submission);
        if (outcome.step == Outcome::NONE)
            delivery.Close(&outcome);
    }
    // Given up while it waited: the wait's end looked like a broken connection.
    if (outcome.step != Outcome::NONE && outcome.step != Outcome::DISCONNECT && watch && watch->cancelled &&
        watch->cancelled()) {
        outcome.bCancelled = true;
        outcome.text = "The send was cancelled; nothing was delivered.";
        outcome.nExitStatus = EXIT_TEMPFAIL;
        outcome.result = Outcome::TEMPORARY;
    }
    return outcome;
}
