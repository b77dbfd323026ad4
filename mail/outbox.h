// The Outbox: messages that cannot go now, kept on disk until they can, as a mail
// transport keeps its queue. Each message is one file holding its envelope and the
// finished message (header with its Date and Message-ID, body in its final encoded
// form), so that a later send is byte for byte the message first meant to go.
//
// Folders under Root() ($XDG_STATE_HOME/wendlow):
//   tmp/     files being written, and files on their way out
//   queue/   waiting messages (ID) with their notes (ID.note)
//   unsent/  messages refused for good or too old, with their notes
//   aside/   files that could not be read back whole
//   state    the pause and the back-off; outbox.log the log
//
// A message is "kept" only once its file is fsync'ed, renamed into queue/ and the
// folder fsync'ed. A sender claims a message with flock (the kernel releases it when
// the sender dies), so two senders never send one message at once. After the
// end-of-data 250 the file is renamed away, removed, and the folder fsync'ed. A kill
// between the end of data and that reply leaves the message waiting, and it is sent
// again (RFC 1047): the one case in which it can arrive twice, and the log says so.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/deliver.h"
#include "mail/submission.h"
#include "platform/spool.h"

// What the Outbox knows of a message beyond its file: its attempts.
struct OutboxNote {
    int nAttempts = 0;
    std::time_t lastTry = 0;
    std::string reason;  // the last reason it did not go, as a message box shows it
    int nReplyCode = 0;
    // The end mark went out at this time and no reply was recorded: the message may
    // have arrived already.
    std::time_t endOfData = 0;
};

// A message as the Outbox window and `wendlow-sendmail -bp` list it.
struct OutboxEntry {
    std::string id;  // its file's name
    std::time_t queued = 0;
    unsigned long long nSize = 0;  // of the message
    std::string returnPath;
    std::vector<Recipient> recipients;  // kinds as given, without names
    std::string subject;                // as the user gave it (not encoded)
    std::string messageId;
    OutboxNote note;
};

// What one run of the Outbox did with one message.
struct OutboxResult {
    enum What {
        SENT,
        KEPT,    // a temporary failure: it waits for the next run
        UNSENT,  // refused for good, or too old: moved to Unsent
        ASIDE,   // its file could not be read back whole: moved aside, never sent
        BUSY,    // another sender has it now
    };
    What what = SENT;
    std::string id;
    std::string subject;
    std::string recipient;  // the first one
    std::string reason;     // why it did not go (empty when sent)
    bool bMayBeTwice = false;  // sent again after a send cut off at the end of data
    Outcome outcome;           // of its send (unset when it was not tried)
};

// What a run did, for a notification and the Outbox window.
struct OutboxRun {
    bool bTried = false;  // false: paused or backing off, nothing was tried
    int nSent = 0, nKept = 0, nUnsent = 0, nAside = 0, nBusy = 0;
    std::vector<OutboxResult> messages;  // in the order they were taken
    bool bPaused = false;  // the login was refused: the Outbox waits for the user
    std::string pauseReason;
    std::size_t nWaiting = 0;  // left in queue/ afterwards
    std::time_t nextTry = 0;   // when an automatic run should try again (0: nothing waits)
    // A QUIT the server did not answer at the end (step DISCONNECT); what was sent
    // before it was delivered all the same.
    Outcome quit;
};

// The pause and the back-off, shared by every sender.
struct OutboxState {
    bool bPaused = false;
    std::string pauseReason;
    int nFailures = 0;        // runs in a row that kept something
    std::time_t nextTry = 0;  // an automatic run waits until then
};

class COutbox;

// A message in its finished form, written to tmp/ and claimed, not yet kept: the
// composer and the command line try it first and keep it only when it cannot go
// now (COutbox::Commit). Discarded with the object unless committed.
class CPreparedMessage {
public:
    CPreparedMessage() = default;
    ~CPreparedMessage();
    CPreparedMessage(const CPreparedMessage&) = delete;
    CPreparedMessage& operator=(const CPreparedMessage&) = delete;

    bool IsOpen() const { return m_file.IsOpen(); }
    const OutboxEntry& Entry() const { return m_entry; }
    // The message as Deliver takes it: its stored header and body, sent unchanged.
    const Submission& AsSubmission() const { return m_submission; }
    // Removes the file (a send that went, or one not to be kept).
    void Discard();

private:
    friend class COutbox;
    friend class COutboxRunner;
    friend class COutboxRun;
    friend OutboxRun RunOutbox(COutbox&, const ServerSettings&, const CLoginSecret*, bool, CPreparedMessage*);
    std::string m_path;
    platform::CSpoolFile m_file;
    OutboxEntry m_entry;
    Submission m_submission;
    bool m_bCommitted = false;
};

class COutbox {
public:
    // root: the Outbox's folder; empty: DefaultRoot().
    explicit COutbox(std::string root = "");
    // $XDG_STATE_HOME/wendlow (default ~/.local/state/wendlow).
    static std::string DefaultRoot();
    const std::string& Root() const { return m_root; }
    std::string LogPath() const { return m_root + "/outbox.log"; }

    // The finished form of the submission (its Date and Message-ID made now) in
    // tmp/, claimed by prepared. False, with the reason, when it cannot be made or
    // written (a full disk); nothing is left behind then. pStatus: the command
    // line's exit status for that failure: 65 or 66 for the message itself, 75 for
    // a write that failed on the way (the body has been read), 73 when the file
    // could not even be made (nothing of the body was read: it may still be sent
    // without the Outbox).
    bool Prepare(const Submission& submission, CPreparedMessage& prepared, std::string& error, int* pStatus = nullptr);
    // Keeps a prepared message: fsync, rename into queue/, folder fsync; reason is
    // why it did not go (its first note). The claim is held until prepared goes, so
    // that no other sender takes it while its own sender may still send it. Resets
    // the back-off.
    bool Commit(CPreparedMessage& prepared, const std::string& reason, std::string& error);
    // Prepare and Commit in one.
    bool Keep(const Submission& submission, const std::string& reason, std::string& id, std::string& error);

    enum Folder { WAITING, UNSENT };
    // Oldest first; a file that cannot be read is left out (a run moves it aside).
    std::vector<OutboxEntry> List(Folder folder) const;
    std::size_t CountWaiting() const;
    // Removes a message; false when another sender has it now, or it is gone.
    bool Delete(Folder folder, const std::string& id, std::string& error);
    // Moves an unsent message back to the waiting ones.
    bool SendAgain(const std::string& id, std::string& error);

    OutboxState GetState() const;
    // Ends a pause and the back-off (the user's "Send Now", or new login settings).
    void Resume();

    // One line, with the time, into outbox.log.
    void Log(const std::string& text) const;

    // Past this many days waiting a message moves to Unsent (the profile's setting).
    static int MaxAgeDays();
    // One of its folders: "tmp", "queue", "unsent", "aside".
    std::string Dir(const char* name) const { return m_root + "/" + name; }

private:
    friend class COutboxRunner;
    friend OutboxRun RunOutbox(COutbox&, const ServerSettings&, const CLoginSecret*, bool, CPreparedMessage*);
    bool EnsureFolders(std::string& error) const;
    void SaveState(const OutboxState& state) const;
    std::string m_root;
};

// Runs the Outbox: every waiting message on one connection (RSET after a failed
// transaction), oldest first. bNow: the user asked ("Send Now", `-q`): a pause and
// the back-off are ignored, and a pause ends; otherwise a paused Outbox, or one
// before its next try, does nothing. first: a message its caller holds claimed
// (wendlow-sendmail's own, just kept), sent before the others; its result is the
// first of the run's. The password is looked for unless secret holds it.
OutboxRun RunOutbox(COutbox& outbox, const ServerSettings& settings, const CLoginSecret* secret, bool bNow,
                    CPreparedMessage* first = nullptr);

// Tries a prepared message once through its own connection (the composer's and
// the command line's first attempt); the end-of-data moment is noted as in a run.
Outcome DeliverPrepared(COutbox& outbox, CPreparedMessage& prepared, const ServerSettings& settings,
                        const CLoginSecret* secret = nullptr);

// How the Outbox takes an outcome: worth keeping (a temporary failure), refused for
// good (Unsent), or the Outbox must wait for the user (a refused login, settings).
enum class OutboxVerdict { SENT, KEEP, UNSENT, PAUSE };
OutboxVerdict VerdictOf(const Outcome& outcome);
