// The one send of a submission through a Post Server, for the composer, the command
// line and wendlow-sendmail alike; each builds its Submission and shows the Outcome
// its own way.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "mail/send_watch.h"
#include "mail/server_login.h"
#include "mail/submission.h"

// What the profile appends to every message's text: an empty line and its "Text"
// when "Add Text" is 2; otherwise nothing.
std::string ProfileAppendedText();

// The return address every front end sends from: the profile's, without the blanks
// a user may have typed around it.
std::string ProfileReturnAddress();

struct Outcome {
    // TEMPORARY: worth trying again later (no connection, a time-out, a connection
    // lost, a 4xx reply), whatever the exit status says;
    // PERMANENT: it will fail again as it is.
    enum Result { SENT, TEMPORARY, PERMANENT };
    // The step that failed; DISCONNECT is a failed QUIT after the message was
    // accepted, which still counts as sent (sending again would deliver it twice).
    enum Step { NONE, LOGIN, CONNECT, MESSAGE, BODY, DISCONNECT };
    Result result = SENT;
    Step step = NONE;
    std::string text;              // as a message box shows it: the reason, then the server's reply
    int nReplyCode = 0;            // of the last reply judged
    std::string refusedRecipient;  // whose RCPT was refused, when one was
    int nExitStatus = 0;           // the command line's status for it
    int nFailure = 0;              // the SMTP_FAILURE_* kind of the step that failed

    bool bCancelled = false;       // given up through the watch
    bool Sent() const { return result == SENT; }
};

// Connects, logs in where the settings ask, sends, and says goodbye, stopping at the
// first step that fails. The password is looked for unless secret holds it already.
// A watch hears where the send is and may give it up (mail/send_watch.h).
Outcome Deliver(const Submission& submission, const ServerSettings& settings, const CLoginSecret* secret = nullptr,
                const SendWatch* watch = nullptr);

// One connection for several messages in turn (the Outbox): Open connects and logs
// in, each Send is one transaction (RSET first when the one before failed on a
// connection that is still up), Close says goodbye. Deliver is one of each.
class CDelivery {
public:
    explicit CDelivery(const ServerSettings& settings, const CLoginSecret* secret = nullptr);
    ~CDelivery();
    CDelivery(const CDelivery&) = delete;
    CDelivery& operator=(const CDelivery&) = delete;

    // FALSE, with outcome saying why (step LOGIN or CONNECT), when no session began.
    bool Open(Outcome& outcome);
    bool IsOpen() const;
    // onEndOfData runs just before the message's end mark goes out.
    Outcome Send(const Submission& submission, const std::function<void()>& onEndOfData = {});
    // Before Open: the sessions report to watch and may be given up through it.
    void SetWatch(const SendWatch* watch) { m_pWatch = watch; }
    // QUIT; FALSE, with why in failure, when the server did not answer it.
    bool Close(Outcome* failure = nullptr);

private:
    Outcome Failed(Outcome::Step step, int nExitStatus);
    const ServerSettings& m_settings;
    const CLoginSecret* m_secret;
    CLoginSecret m_found;
    CLoginSecret m_fresh;  // a refreshed token, when the first was refused
    std::unique_ptr<CSmtpSession> m_session;
    bool m_bDirty = false;  // the last transaction failed on a live connection
    const SendWatch* m_pWatch = nullptr;
};
