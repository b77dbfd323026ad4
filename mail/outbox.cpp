/*
 * Keeps outgoing mail as files under one folder and sends them in runs. Prepare writes envelope,
 * finished header, encoded body and a closing check line to tmp/; Commit makes that file durable
 * and renames it into queue/. RunOutbox claims each queued file by its lock, checks it, hands it
 * to COutboxRun, and then saves the back-off or pause in the state file that all senders share.
 * Refused or overdue messages go to unsent/, unreadable files to aside/. Prepare has to succeed
 * before Commit, or before a message is sent ahead of the queue.
 */
#include "mail/outbox.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "mail/exit_status.h"
#include "mail/sendmail_input.h"
#include "mail/smtp_message.h"
#include "platform/host.h"
#include "res/settings.h"

namespace {

// The first line of every message file: what it is, and the form's version.
const char* const MAGIC = "Wendlow-Outbox 1";
// The last line: "end SIZE HASH\n", the message's length (20 digits) and the FNV-1a
// hash of everything before this line, envelope included (16 hex digits), so that a
// file cut short or changed shows before anything is sent.
constexpr std::size_t TRAILER = 4 + 20 + 1 + 16 + 1;
// Past this the envelope is not ours.
constexpr std::size_t MAX_ENVELOPE = 1024 * 1024;
// Left-overs of a sender that died (in tmp/, or a note half replaced) go after this.
constexpr std::time_t STALE = 60 * 60;
// The wait after a failed run, in seconds: it starts here and Delay doubles it up to the hour
// below.
constexpr std::time_t FIRST_DELAY = 60;
constexpr std::time_t LAST_DELAY = 60 * 60;

// Continues a running hash: envelope, header and body can be fed piece by piece and give the same
// value as all the bytes in one go. The first call starts from FNV_START.
std::uint64_t Fnv(std::uint64_t h, const char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // Plain char may be signed; without the cast a byte of 0x80 or more would be sign-extended
        // and change the upper bits of the hash too.
        h ^= static_cast<unsigned char>(p[i]);
        h *= 0x100000001b3ULL;
    }
    return h;
}
constexpr std::uint64_t FNV_START = 0xcbf29ce484222325ULL;

// The width is fixed so that Load can find this line by counting back from the end of the file.
// For 1234 bytes it is "end 00000000000000001234 ", sixteen hex digits and a line end: 42
// characters.
std::string Trailer(unsigned long long nSize, std::uint64_t hash)
{
    char text[TRAILER + 1];
    std::snprintf(text, sizeof text, "end %020llu %016" PRIx64 "\n", nSize, hash);
    return text;
}

// A value on one line of the envelope or a note: backslash and line ends escaped.
std::string Escape(const std::string& s)
{
    // A raw line end would start another "key value" line, and two in a row would end the envelope
    // early. The three characters a, line end, b come out as the four characters a\nb.
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Undoes Escape. A backslash before any other character gives that character, which is how a
// doubled backslash becomes one; a lone backslash at the very end is kept.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// "key value" lines, in order.
std::vector<std::pair<std::string, std::string>> Lines(const std::string& text)
{
    // Splits at the first blank only, so "reason not now" gives the key "reason" and the value
    // "not now". A line without a blank gets an empty value, and a last line without its line end
    // still counts.
    std::vector<std::pair<std::string, std::string>> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? text.size() : nl + 1;
        std::size_t blank = line.find(' ');
        lines.emplace_back(line.substr(0, blank), blank == std::string::npos ? "" : Unescape(line.substr(blank + 1)));
    }
    return lines;
}

// Gives -1 for an empty string and for anything but digits, a minus sign included, so callers take
// n >= 0 as "valid". Leading zeros are fine, which the closing line's 20 digits rely on.
long long Number(const std::string& s)
{
    long long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return s.empty() ? -1 : n;
}

// The envelope's key for a recipient; LoadEnvelope turns the same three words back into the kind.
const char* KindWord(RecipientKind kind)
{
    return kind == RecipientKind::CC ? "cc" : kind == RecipientKind::BCC ? "bcc" : "to";
}

// The time to the microsecond, so that names sort oldest first, and random bits,
// so that two senders never pick one name.
std::string NewId()
{
    unsigned char bits[4] = {};
    platform::GetRandomBytes(bits, sizeof bits);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    char id[64];
    // Both time parts are padded to a fixed width, so comparing names as text compares times:
    // second 1700000000 and 42 microseconds give 1700000000000042, then a dash and eight hex
    // digits. No dot may appear here, or IsMessageName would pass the message over.
    std::snprintf(id, sizeof id, "%010lld%06ld-%02x%02x%02x%02x", static_cast<long long>(ts.tv_sec),
                  static_cast<long>(ts.tv_nsec / 1000), bits[0], bits[1], bits[2], bits[3]);
    return id;
}

// A message file's name: the id alone (notes and half-written files have a dot).
bool IsMessageName(const std::string& name)
{
    // Delete and SendAgain also test the id they are given with this, before they open anything.
    return !name.empty() && name.find('.') == std::string::npos && name[0] != '-';
}

// The first field of that name wins. A missing field and an empty one both give an empty string.
std::string FieldValue(const std::vector<CHeaderField>& fields, const char* name)
{
    for (const CHeaderField& f : fields)
        if (HeaderNameIs(f.strName, name))
            return f.Value();
    return {};
}

// Keeps a log entry or a stored subject to one line. Each CR and LF becomes its own blank, so a CR
// LF pair leaves two.
std::string OneLine(std::string s)
{
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

// The end-of-data line is written only when the mark is set; ReadNote leaves a field without a
// line at its default.
std::string NoteText(const OutboxNote& note)
{
    std::string text = "attempts " + std::to_string(note.nAttempts) + "\nlast " + std::to_string(note.lastTry) +
                       "\ncode " + std::to_string(note.nReplyCode) + "\n";
    if (note.endOfData)
        text += "end-of-data " + std::to_string(note.endOfData) + "\n";
    return text + "reason " + Escape(note.reason) + "\n";
}

// A note that is missing or cannot be read gives a default note, not an error, so a message never
// waits on its note. Unknown keys and malformed numbers are skipped.
OutboxNote ReadNote(const std::string& path)
{
    OutboxNote note;
    std::string text;
    if (!platform::ReadSmallFile(path, text))
        return note;
    for (const auto& [key, value] : Lines(text)) {
        long long n = Number(value);
        if (key == "attempts" && n >= 0)
            note.nAttempts = static_cast<int>(n);
        else if (key == "last" && n >= 0)
            note.lastTry = static_cast<std::time_t>(n);
        else if (key == "code" && n >= 0)
            note.nReplyCode = static_cast<int>(n);
        else if (key == "end-of-data" && n >= 0)
            note.endOfData = static_cast<std::time_t>(n);
        else if (key == "reason")
            note.reason = value;
    }
    return note;
}

// A failure is not reported: the message file stands on its own, and only the counts, the last
// reason and the end-of-data mark would be lost.
void WriteNote(const std::string& path, const OutboxNote& note)
{
    int error = 0;
    platform::ReplaceFile(path, NoteText(note), error);
}

// UTC, so log lines from senders in different time zones compare. Time 0 gives
// 1970-01-01T00:00:00Z.
std::string Stamp(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// A body read back from its file, already in its final form: no scan, no encoding.
class CKeptBody : public BodySource {
public:
    CKeptBody(const platform::CSpoolFile& file, unsigned long long at, unsigned long long n)
        : m_file(file), m_at(at), m_left(n), m_size(n)
    {
    }
    // Appends at most SMTP_BODY_PIECE bytes to what piece already holds. END comes in a call of
    // its own after the last byte, at once for an empty body, and puts the position back to the
    // start: a body of 70 bytes at 500 stands at 570 and returns to 500. A caller has to stop at
    // END, since the next call begins the body again.
    Read Next(std::string& piece) override
    {
        if (m_left == 0) {
            m_at -= m_size - m_left;  // a second send reads it again
            m_left = m_size;
            return Read::END;
        }
        std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(m_left, SMTP_BODY_PIECE));
        std::size_t old = piece.size();
        piece.resize(old + n);
        long long got = m_file.ReadAt(piece.data() + old, n, m_at);
        // Bytes are still due here, so a read of nothing means the file has become shorter than
        // its envelope promised. It must be a failure and not END, or a message cut short would go
        // out as a whole one. piece is put back to what the caller passed in.
        if (got <= 0) {
            piece.resize(old);
            m_bFailed = true;
            return Read::FAILED;
        }
        // A short read is no error: only the bytes that came are counted, and the next call goes
        // on from there.
        piece.resize(old + static_cast<std::size_t>(got));
        m_at += static_cast<unsigned long long>(got);
        m_left -= static_cast<unsigned long long>(got);
        platform::FaultPoint("body-piece");
        return Read::MORE;
    }
    std::string FailureText() const override { return "The kept message could not be read back; nothing was sent."; }
    int FailureExitStatus() const override { return EXIT_TEMPFAIL; }
    const CBodyScanner* Scan() const override { return nullptr; }
    unsigned long long Size() const override { return m_size; }

private:
    // Borrowed from the CPreparedMessage whose submission holds this body, so that message has to
    // stay open until the body has been sent.
    const platform::CSpoolFile& m_file;
    unsigned long long m_at;
    unsigned long long m_left;
    unsigned long long m_size;
    bool m_bFailed = false;
};

}  // namespace

// ---- reading a message file back ----

class COutboxRunner {
public:
    // Reads the envelope of an open file: false, with why, when it is not ours or is
    // cut short. bWhole: the data's length and hash are checked too, and the
    // submission is made ready to send.
    static bool Load(CPreparedMessage& m, bool bWhole, std::string& why);
    static void LoadEnvelope(OutboxEntry& entry, Submission& submission, const std::string& envelope);
    static bool Claim(const std::string& path, CPreparedMessage& m);
};

// Serves both Load and Prepare, so a message just written and one read back later are filled in
// the same way. Keys it does not know are passed over, which lets Prepare hand in the envelope
// with its first line and closing blank line still on. Id, size, note, header fields and body are
// left to the callers.
void COutboxRunner::LoadEnvelope(OutboxEntry& entry, Submission& s, const std::string& envelope)
{
    s = Submission{};
    // The stored header is already finished, so a send has to pass it on instead of composing a
    // new one.
    s.form = Submission::Form::PASSED_ON;
    for (const auto& [key, value] : Lines(envelope)) {
        // A date that is no number counts as 0, not -1. List then sorts the message first, and
        // Take counts its age from 1970.
        if (key == "queued")
            entry.queued = static_cast<std::time_t>(std::max(0LL, Number(value)));
        else if (key == "return-path")
            s.returnPath = value;
        else if (key == "from-address")
            s.fromAddress = value;
        else if (key == "from-name")
            s.fromName = value;
        else if (key == "to" || key == "cc" || key == "bcc")
            s.recipients.push_back(Recipient{key == "cc"    ? RecipientKind::CC
                                             : key == "bcc" ? RecipientKind::BCC
                                                            : RecipientKind::TO,
                                             value, ""});
        else if (key == "notify")
            s.dsn.notify = value;
        else if (key == "ret")
            s.dsn.ret = value;
        else if (key == "envid")
            s.dsn.envid = value;
        else if (key == "subject")
            entry.subject = value;
        else if (key == "message-id")
            entry.messageId = value;
    }
    entry.returnPath = s.returnPath;
    entry.recipients = s.recipients;
}

// The checks run from cheap to dear: first line, end of the envelope, file length, closing line,
// and for bWhole also the hash and the header. List stops before the hash, so showing the folder
// does not read every message through. The caller sets the entry's id and note. After false, m may
// be partly filled and must not be sent.
bool COutboxRunner::Load(CPreparedMessage& m, bool bWhole, std::string& why)
{
    const platform::CSpoolFile& file = m.m_file;
    long long nFile = file.Size();
    std::string head;
    std::size_t end = std::string::npos;
    char buf[8192];
    while (end == std::string::npos && head.size() < MAX_ENVELOPE) {
        long long n = file.ReadAt(buf, sizeof buf, head.size());
        if (n <= 0)
            break;
        // The search starts one byte before the new data, because the two line ends may fall into
        // different reads. With the first at offset 8191 and the second at 8192, the second pass
        // searches from 8191 and finds the pair.
        std::size_t from = head.size() > 0 ? head.size() - 1 : 0;
        head.append(buf, static_cast<std::size_t>(n));
        end = head.find("\n\n", from);
    }
    // The line end is compared too, so that a first line such as "Wendlow-Outbox 12" is not taken
    // for version 1.
    if (head.compare(0, std::strlen(MAGIC) + 1, std::string(MAGIC) + "\n") != 0) {
        why = "it is not a message file of Wendlow's Outbox";
        return false;
    }
    if (end == std::string::npos) {
        why = "its envelope is cut short";
        return false;
    }
    unsigned long long dataStart = end + 2;
    // Has to come before the subtraction below: the numbers are unsigned, and a file too short
    // would give a huge length instead of a negative one. A negative nFile means the size could
    // not be had.
    if (nFile < 0 || static_cast<unsigned long long>(nFile) < dataStart + TRAILER) {
        why = "it is cut short";
        return false;
    }
    // Header and body together. A file of 1000 bytes whose data starts at 200 has 1000 - 200 - 42
    // = 758 of them.
    unsigned long long nData = static_cast<unsigned long long>(nFile) - dataStart - TRAILER;
    char trailer[TRAILER + 1] = {};
    // The length written in the closing line must equal the one worked out from the file's size.
    // This finds a file that lost or gained bytes even when the hash is not checked.
    if (file.ReadAt(trailer, TRAILER, dataStart + nData) != static_cast<long long>(TRAILER) ||
        std::strncmp(trailer, "end ", 4) != 0 || trailer[TRAILER - 1] != '\n' ||
        Number(std::string(trailer + 4, 20)) != static_cast<long long>(nData)) {
        why = "it is cut short (its last line is missing)";
        return false;
    }
    // Leaves out the first line and the last line's own line end, which Lines does not need.
    LoadEnvelope(m.m_entry, m.m_submission, head.substr(std::strlen(MAGIC) + 1, end - std::strlen(MAGIC) - 1));
    m.m_entry.nSize = nData;
    if (m.m_submission.recipients.empty()) {
        why = "it names no recipient";
        return false;
    }
    if (!bWhole)
        return true;
    // Covers the bytes from the start of the file up to the closing line, in the order in which
    // Prepare hashed them as it wrote.
    std::uint64_t hash = FNV_START;
    std::vector<char> piece(256 * 1024);
    for (unsigned long long at = 0; at < dataStart + nData;) {
        std::size_t want = static_cast<std::size_t>(std::min<unsigned long long>(piece.size(), dataStart + nData - at));
        long long n = file.ReadAt(piece.data(), want, at);
        if (n <= 0) {
            why = "it cannot be read";
            return false;
        }
        hash = Fnv(hash, piece.data(), static_cast<std::size_t>(n));
        at += static_cast<unsigned long long>(n);
    }
    // The closing line is built anew and compared as text, so its size, hash and spelling all have
    // to agree.
    if (Trailer(nData, hash) != std::string(trailer, TRAILER)) {
        why = "it does not match its check sum";
        return false;
    }
    // The header, read as a passed-on message's; it must come back as it was written.
    unsigned long long at = dataStart;
    const unsigned long long dataEnd = dataStart + nData;
    // The reader is given the data only up to dataEnd, then 0 for the end, so a message that is
    // all header does not run on into the closing line.
    CMessageReader reader(
        [&](char* p, std::size_t n) -> long long {
            n = static_cast<std::size_t>(std::min<unsigned long long>(n, dataEnd - at));
            if (n == 0)
                return 0;
            long long got = file.ReadAt(p, n, at);
            if (got > 0)
                at += static_cast<unsigned long long>(got);
            return got;
        },
        false);
    reader.ReadHeader();
    std::string header = reader.HeaderText();
    std::string stored(header.size(), '\0');
    // The length of the header read back also decides where the body starts. If the reader changed
    // even one byte, the body could begin at the wrong place and the fields sent would not be
    // those stored.
    if (header.size() > nData || file.ReadAt(stored.data(), stored.size(), dataStart) != static_cast<long long>(stored.size()) ||
        stored != header) {
        why = "its message's header cannot be read back as it was written";
        return false;
    }
    m.m_submission.fields = reader.m_fields;
    // With data from 200, a header of 150 bytes and 758 bytes in all, the body is the 608 bytes
    // from 350. It reads through m's own file, so m has to stay open while it is sent.
    m.m_submission.body = std::make_shared<CKeptBody>(file, dataStart + header.size(), nData - header.size());
    return true;
}

// Opens and locks a message that is already in a folder. The lock lasts as long as m keeps the
// file open and is what keeps two senders off one message. False does not say why; a caller that
// needs to know looks whether the file still exists.
bool COutboxRunner::Claim(const std::string& path, CPreparedMessage& m)
{
    int error = 0;
    if (!m.m_file.Open(path, error))
        return false;
    // Another sender has it, or had it and moved it on before the claim was ours.
    if (!m.m_file.TryLock() || !m.m_file.StillAt(path)) {
        // Closed here because m_bCommitted is still false: Discard, which the destructor calls,
        // would take an open file for an unfinished message to be removed.
        m.m_file.Close();
        return false;
    }
    m.m_path = path;
    // From here on Discard only closes the file; a claimed message must not vanish because its
    // object goes out of scope.
    m.m_bCommitted = true;
    return true;
}

// ---- the store ----

CPreparedMessage::~CPreparedMessage() { Discard(); }

// Removes the file only if it was never committed, and does so while the lock is still held. Once
// the file is closed a further call removes nothing, so calling it twice does no harm.
void CPreparedMessage::Discard()
{
    if (m_file.IsOpen() && !m_bCommitted) {
        int error = 0;
        platform::RemoveFile(m_path, error);
    }
    m_file.Close();
}

COutbox::COutbox(std::string root) : m_root(root.empty() ? DefaultRoot() : std::move(root)) {}

std::string COutbox::DefaultRoot() { return platform::StateHome() + "/wendlow"; }

// A setting of 0 or less counts as one day; with 0, Take would move a message to Unsent as soon as
// a second had passed.
int COutbox::MaxAgeDays() { return std::max(1, settings::Read(settings::OUTBOX_DAYS)); }

bool COutbox::EnsureFolders(std::string& error) const
{
    // Messages change folder by rename, which works only within one file system, so these four
    // have to share one.
    for (const char* name : {"tmp", "queue", "unsent", "aside"}) {
        int e = 0;
        if (!platform::MakeFolders(Dir(name), e)) {
            error = "Cannot make the Outbox's folder " + Dir(name) + ": " + platform::SystemErrorText(e) + ".";
            return false;
        }
    }
    return true;
}

// If the append fails, the root folder is made and the line tried once more. A second failure is
// dropped, so that a log that cannot be written does not stop mail.
void COutbox::Log(const std::string& text) const
{
    const std::string line = Stamp(std::time(nullptr)) + " " + OneLine(text) + "\n";
    int error = 0;
    if (!platform::AppendToFile(LogPath(), line) && platform::MakeFolders(m_root, error))
        platform::AppendToFile(LogPath(), line);
}

// Leaves m open, locked and ready to send, with its file complete in tmp/ but not yet synced:
// Commit does that, so a message sent straight away is spared the wait. On false, error holds the
// sentence to show, the status says what kind of failure it was, and a file already begun has been
// removed.
bool COutbox::Prepare(const Submission& submission, CPreparedMessage& m, std::string& error, int* pStatus)
{
    // m may still hold an earlier message; if that was never committed, its file goes now.
    m.Discard();
    int status = EXIT_TEMPFAIL;
    // The status is optional; with a local one in its place the code below can set it without
    // asking. It stays at EXIT_TEMPFAIL unless a step says otherwise.
    if (!pStatus)
        pStatus = &status;
    *pStatus = EXIT_TEMPFAIL;
    // The folders are made once; looking for each at every message would cost more
    // than the message's own writes.
    int e = 0;
    if (platform::FileModified(Dir("queue")) == 0 && !EnsureFolders(error)) {
        *pStatus = EXIT_CANTCREAT;
        return false;
    }
    // The form no server has been asked about yet: a passed-on 8-bit body keeps its
    // own header, and the server it finally goes to settles BODY=8BITMIME.
    const std::time_t now = std::time(nullptr);
    MessageForm form;
    if (const char* fault = ComposeMessage(submission, SmtpCapabilities{}, now, form)) {
        error = fault;
        *pStatus = EXIT_DATAERR;
        return false;
    }
    // These three are written to the envelope without Escape, so a line break in one would start a
    // line of its own there.
    for (const std::string* value : {&submission.dsn.notify, &submission.dsn.ret, &submission.dsn.envid}) {
        if (value->find_first_of("\r\n") != std::string::npos) {
            error = "Line breaks are not allowed in the delivery status options.";
            *pStatus = EXIT_DATAERR;
            return false;
        }
    }
    // The header as written is what every later send carries.
    std::vector<CHeaderField> fields;
    {
        std::size_t at = 0;
        // Splits the finished header into fields by feeding it to the reader from memory. At its
        // end n becomes 0, which tells the reader there is no more.
        CMessageReader reader(
            [&](char* p, std::size_t n) -> long long {
                n = std::min(n, form.header.size() - at);
                std::memcpy(p, form.header.data() + at, n);
                at += n;
                return static_cast<long long>(n);
            },
            false);
        reader.ReadHeader();
        fields = reader.m_fields;
    }
    // A composed message has its subject in the submission, a passed-on one only in its header.
    std::string subject =
        submission.form == Submission::Form::COMPOSED ? submission.subject : FieldValue(submission.fields, "Subject");
    std::string envelope = std::string(MAGIC) + "\nqueued " + std::to_string(now) + "\nreturn-path " +
                           Escape(submission.returnPath) + "\nfrom-address " + Escape(submission.fromAddress) +
                           "\nfrom-name " + Escape(submission.fromName) + "\n";
    for (const Recipient& r : submission.recipients)
        envelope += std::string(KindWord(r.kind)) + " " + Escape(r.address) + "\n";
    if (!submission.dsn.notify.empty())
        envelope += "notify " + submission.dsn.notify + "\n";
    if (!submission.dsn.ret.empty())
        envelope += "ret " + submission.dsn.ret + "\n";
    if (!submission.dsn.envid.empty())
        envelope += "envid " + submission.dsn.envid + "\n";
    // The second line end makes the blank line by which Load finds the end of the envelope. No
    // line before it can be empty, since each starts with its key. The Message-ID comes from the
    // finished header, so the log names the one that is sent.
    envelope += "subject " + Escape(OneLine(subject)) + "\nmessage-id " + Escape(FieldValue(fields, "Message-ID")) +
                "\n\n";

    std::string id;
    std::string path;
    // A name already taken gets a new id, up to 16 times in all. A missing folder is made once, on
    // the first try; any other error ends the loop, as a new name would not cure it.
    for (int attempt = 0; attempt < 16; ++attempt) {
        id = NewId();
        path = Dir("tmp") + "/" + id;
        if (m.m_file.Create(path, e))
            break;
        // A folder someone removed, or one not made yet: made, then tried again.
        if (e == ENOENT && attempt == 0 && EnsureFolders(error))
            continue;
        if (e != EEXIST)
            break;
    }
    // For write failures once the file exists. It returns false so that a caller can return its
    // result directly, and leaves the status at EXIT_TEMPFAIL.
    auto fail = [&](const std::string& what) {
        error = "Cannot keep the message in the Outbox (" + Dir("tmp") + "): " + what + ".";
        m.m_file.Close();
        int ignored = 0;
        platform::RemoveFile(path, ignored);
        return false;
    };
    if (!m.m_file.IsOpen()) {
        error = "Cannot keep the message in the Outbox (" + Dir("tmp") + "): " + platform::SystemErrorText(e) + ".";
        *pStatus = EXIT_CANTCREAT;
        return false;
    }
    // The same lock that Claim and the clean-up in RunOutbox try for, so other senders leave this
    // file alone in tmp/ and, after Commit's rename, in queue/.
    m.m_file.TryLock();
    m.m_path = path;
    m.m_bCommitted = false;
    platform::FaultPoint("tmp-created");
    if (!m.m_file.Write(envelope.data(), envelope.size(), e) || !m.m_file.Write(form.header.data(), form.header.size(), e))
        return fail(platform::SystemErrorText(e));
    platform::FaultPoint("tmp-header");
    std::uint64_t hash = Fnv(Fnv(FNV_START, envelope.data(), envelope.size()), form.header.data(), form.header.size());
    // Counts header and body only, the same span that Load works out from the file's size.
    unsigned long long nData = form.header.size();
    bool bWritten = true;
    BodySource::Read read = EncodeFinishedBody(submission.body.get(), form, [&](const char* p, std::size_t n) {
        // After a failed write nothing more is written, even if the encoder calls again, and e
        // keeps the error that caused it.
        if (!bWritten)
            return false;
        bWritten = m.m_file.Write(p, n, e);
        hash = Fnv(hash, p, n);
        nData += n;
        return bWritten;
    });
    // Looked at before read, so that a full disk is reported as such whatever the encoder
    // returned.
    if (!bWritten)
        return fail(platform::SystemErrorText(e));
    // The source knows best why it failed, so its own text and exit status are used where it has
    // them.
    if (read == BodySource::Read::FAILED) {
        std::string text = submission.body ? submission.body->FailureText() : "";
        error = text.empty() ? "The message could not be read whole; nothing was kept." : text;
        *pStatus = submission.body ? submission.body->FailureExitStatus() : EXIT_DATAERR;
        m.m_file.Close();
        int ignored = 0;
        platform::RemoveFile(path, ignored);
        return false;
    }
    // Written last, so a file whose writing broke off has no valid closing line and Load turns it
    // away.
    std::string trailer = Trailer(nData, hash);
    if (!m.m_file.Write(trailer.data(), trailer.size(), e))
        return fail(platform::SystemErrorText(e));
    platform::FaultPoint("tmp-written");

    // Ready to send as a run would read it back.
    m.m_entry = OutboxEntry{};
    m.m_entry.id = id;
    m.m_entry.nSize = nData;
    // This resets the submission, so the fields and the body have to be set after it.
    COutboxRunner::LoadEnvelope(m.m_entry, m.m_submission, envelope);
    m.m_submission.fields = fields;
    m.m_submission.body =
        std::make_shared<CKeptBody>(m.m_file, envelope.size() + form.header.size(), nData - form.header.size());
    return true;
}

// True means the message survives a crash: the file is synced, renamed into queue/, and the folder
// synced, in that order. After a failure past the first check nothing is kept and m is closed.
// After success m stays open and locked, so the same sender can go on to send it.
bool COutbox::Commit(CPreparedMessage& m, const std::string& reason, std::string& error)
{
    if (!m.IsOpen() || m.m_bCommitted) {
        error = "No message to keep.";
        return false;
    }
    int e = 0;
    const std::string target = Dir("queue") + "/" + m.m_entry.id;
    // The note and the back-off before the fsyncs, so that the journal's commit they
    // wait for takes them along.
    OutboxNote note;
    // A reason means that one try has just failed, so it counts as the first; without one the
    // message has not been tried yet.
    note.nAttempts = reason.empty() ? 0 : 1;
    note.lastTry = reason.empty() ? 0 : std::time(nullptr);
    note.reason = reason;
    WriteNote(target + ".note", note);
    // A new message starts the back-off over (unless it stands at its start already).
    OutboxState state = GetState();
    const std::time_t now = std::time(nullptr);
    // At time 1000 a state with no failures and a next try between 940 and 1060 is left alone, so
    // a string of messages does not rewrite the file each time. A pause stays in force either way,
    // as only the count and the time are changed.
    if (state.nFailures != 0 || state.nextTry > now + FIRST_DELAY || state.nextTry + FIRST_DELAY < now) {
        state.nFailures = 0;
        state.nextTry = now + FIRST_DELAY;
        SaveState(state);
    }
    // Must come before the rename; otherwise a crash could leave a name in queue/ whose contents
    // never reached the disk.
    if (!m.m_file.Sync(e)) {
        error = "Cannot keep the message in the Outbox: " + platform::SystemErrorText(e) + ".";
        // The note was written ahead of the message, so it has to be taken back here; Discard
        // removes the file in tmp/.
        platform::RemoveFile(target + ".note", e);
        m.Discard();
        return false;
    }
    platform::FaultPoint("tmp-synced");
    if (!platform::RenameFile(m.m_path, target, e)) {
        error = "Cannot keep the message in the Outbox: " + platform::SystemErrorText(e) + ".";
        platform::RemoveFile(target + ".note", e);
        m.Discard();
        return false;
    }
    // The object follows its file, so that a run given this message finds the note beside it and
    // takes it out of queue/ once sent.
    m.m_path = target;
    m.m_bCommitted = true;
    platform::FaultPoint("renamed");
    if (!platform::SyncFolder(Dir("queue"), e)) {
        // A crash could undo the rename, so nobody may be told it is kept; and since
        // its sender hears that it was not, it must not go later either.
        error = "Cannot keep the message in the Outbox: " + platform::SystemErrorText(e) + ".";
        platform::RemoveFile(target, e);
        platform::RemoveFile(target + ".note", e);
        m.m_file.Close();
        return false;
    }
    platform::FaultPoint("queued");
    Log(m.m_entry.id + " kept (Message-ID " + m.m_entry.messageId + ", to " +
        (m.m_entry.recipients.empty() ? "" : m.m_entry.recipients[0].address) + ")" +
        (reason.empty() ? "" : ": " + reason));
    return true;
}

// Prepare and Commit in one step. m closes on return and gives up its lock, so any run may take
// the message from then on. id is set only on success.
bool COutbox::Keep(const Submission& submission, const std::string& reason, std::string& id, std::string& error)
{
    CPreparedMessage m;
    if (!Prepare(submission, m, error) || !Commit(m, reason, error))
        return false;
    id = m.Entry().id;
    return true;
}

// Takes no lock, so a message being sent at this moment is listed too. Files that vanish meanwhile
// or that Load turns away are left out without a word.
std::vector<OutboxEntry> COutbox::List(Folder folder) const
{
    std::vector<OutboxEntry> list;
    const std::string dir = Dir(folder == WAITING ? "queue" : "unsent");
    for (const std::string& name : platform::FolderEntries(dir)) {
        if (!IsMessageName(name))
            continue;
        CPreparedMessage m;
        int e = 0;
        std::string why;
        if (!m.m_file.Open(dir + "/" + name, e))
            continue;
        // This object only looks at the file; without the mark its destructor would treat it as an
        // unfinished message to be removed.
        m.m_bCommitted = true;
        if (!COutboxRunner::Load(m, false, why))
            continue;
        m.m_entry.id = name;
        m.m_entry.note = ReadNote(dir + "/" + name + ".note");
        list.push_back(m.m_entry);
    }
    // queued counts whole seconds; messages of the same second keep the order in which the folder
    // gave them.
    std::stable_sort(list.begin(), list.end(),
                     [](const OutboxEntry& a, const OutboxEntry& b) { return a.queued < b.queued; });
    return list;
}

// Goes by names alone and opens nothing, so it also counts a damaged file that List leaves out.
std::size_t COutbox::CountWaiting() const
{
    auto names = platform::FolderEntries(Dir("queue"));
    return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), IsMessageName));
}

// The claim comes first, so a message cannot be deleted while a sender is busy with it.
bool COutbox::Delete(Folder folder, const std::string& id, std::string& error)
{
    const std::string dir = Dir(folder == WAITING ? "queue" : "unsent");
    CPreparedMessage m;
    if (!IsMessageName(id) || !COutboxRunner::Claim(dir + "/" + id, m)) {
        error = "The message " + id + " is being sent now, or is gone.";
        return false;
    }
    int e = 0;
    const std::string gone = Dir("tmp") + "/" + id + ".deleted";
    // One rename takes the message out of its folder. If the process ends before the removal, what
    // is left lies in tmp/, where a later run clears it away and does not send it.
    if (!platform::RenameFile(dir + "/" + id, gone, e)) {
        error = "Cannot delete the message " + id + ": " + platform::SystemErrorText(e) + ".";
        return false;
    }
    platform::RemoveFile(gone, e);
    platform::RemoveFile(dir + "/" + id + ".note", e);
    // Without this a crash could bring the deleted message back.
    platform::SyncFolder(dir, e);
    Log(id + " deleted");
    return true;
}

// Moves the message back to queue/ and lifts any pause or wait; the sending itself is left to the
// next run.
bool COutbox::SendAgain(const std::string& id, std::string& error)
{
    CPreparedMessage m;
    const std::string from = Dir("unsent") + "/" + id;
    if (!IsMessageName(id) || !COutboxRunner::Claim(from, m)) {
        error = "The message " + id + " is not among the unsent ones.";
        return false;
    }
    int e = 0;
    const std::string to = Dir("queue") + "/" + id;
    OutboxNote note = ReadNote(from + ".note");
    note.endOfData = 0;
    // Written before the rename, so the message does not stand in queue/ without its history. If
    // the rename fails, the note is an orphan that RunOutbox clears away later.
    WriteNote(to + ".note", note);
    if (!platform::RenameFile(from, to, e)) {
        error = "Cannot move the message " + id + ": " + platform::SystemErrorText(e) + ".";
        return false;
    }
    platform::RemoveFile(from + ".note", e);
    platform::SyncFolder(Dir("queue"), e);
    Resume();
    return true;
}

// A missing or unreadable file gives the default state. Failures are cut to 64 before the cast to
// int; Delay stays at its hour from the seventh on, so nothing is lost by that.
OutboxState COutbox::GetState() const
{
    OutboxState state;
    std::string text;
    if (!platform::ReadSmallFile(m_root + "/state", text))
        return state;
    for (const auto& [key, value] : Lines(text)) {
        long long n = Number(value);
        if (key == "paused")
            state.bPaused = n == 1;
        else if (key == "pause-reason")
            state.pauseReason = value;
        else if (key == "failures" && n >= 0)
            state.nFailures = static_cast<int>(std::min(n, 64LL));
        else if (key == "next" && n >= 0)
            state.nextTry = static_cast<std::time_t>(n);
    }
    return state;
}

// Replaces the file whole. Failures are not reported; the next reader then finds the state as it
// was before.
void COutbox::SaveState(const OutboxState& state) const
{
    int error = 0;
    if (!platform::MakeFolders(m_root, error))
        return;
    platform::ReplaceFile(m_root + "/state",
                          "paused " + std::string(state.bPaused ? "1" : "0") + "\npause-reason " +
                              Escape(state.pauseReason) + "\nfailures " + std::to_string(state.nFailures) + "\nnext " +
                              std::to_string(state.nextTry) + "\n",
                          error);
}

void COutbox::Resume()
{
    OutboxState state = GetState();
    // Already at its start, so the file is not written again.
    if (!state.bPaused && state.nextTry == 0 && state.nFailures == 0)
        return;
    SaveState(OutboxState{});
}

// ---- the verdict and the runs ----

OutboxVerdict VerdictOf(const Outcome& outcome)
{
    if (outcome.Sent())
        return OutboxVerdict::SENT;
    // Trouble with the login or the settings would meet every message alike, so the whole Outbox
    // pauses and no single message is blamed.
    if (outcome.step == Outcome::LOGIN || outcome.nExitStatus == EXIT_CONFIG || outcome.nExitStatus == EXIT_NOPERM)
        return OutboxVerdict::PAUSE;
    if (outcome.step == Outcome::CONNECT) {
        // No STARTTLS, no login method we speak, a login refused for good: trying
        // again changes nothing until the settings do.
        bool bLogin5xx = outcome.nFailure == SMTP_FAILURE_LOGIN && outcome.nReplyCode / 100 == 5;
        return outcome.nFailure == SMTP_FAILURE_UNSUPPORTED || bLogin5xx ? OutboxVerdict::PAUSE : OutboxVerdict::KEEP;
    }
    if (outcome.step == Outcome::MESSAGE) {
        // A reply of 550 to the message itself is final and moves it to Unsent, while 451 falls
        // through to KEEP.
        bool b5xx = outcome.nFailure == SMTP_FAILURE_REPLY && outcome.nReplyCode / 100 == 5;
        if (b5xx || outcome.nFailure == SMTP_FAILURE_MESSAGE || outcome.nFailure == SMTP_FAILURE_UNSUPPORTED)
            return OutboxVerdict::UNSENT;
    }
    // Whatever is not clearly final ends here: a doubtful case costs another try, not the message.
    return OutboxVerdict::KEEP;
}

namespace {

// The seconds to wait after so many failed runs: 60 for one, 240 for three, 3600 from seven on,
// each before the random spread.
std::time_t Delay(int nFailures)
{
    std::time_t delay = FIRST_DELAY;
    for (int i = 1; i < nFailures && delay < LAST_DELAY; ++i)
        delay *= 2;
    // Doubling can pass the limit: 1920 becomes 3840, which is cut to 3600.
    delay = std::min(delay, LAST_DELAY);
    // Up to a fifth either way, so that many Outboxes do not come back at once.
    unsigned char r[2] = {};
    platform::GetRandomBytes(r, sizeof r);
    unsigned spread = (static_cast<unsigned>(r[0]) << 8 | r[1]) % 4001;  // 0 .. 4000
    // The factor runs from 0.8 to 1.2, so 60 seconds become 48 to 72. It is applied after the cap,
    // so the longest wait is 72 minutes.
    return delay * (8000 + static_cast<std::time_t>(spread)) / 10000;
}

std::string FirstRecipient(const OutboxEntry& entry)
{
    return entry.recipients.empty() ? std::string() : entry.recipients[0].address;
}

}  // namespace

// One run's connection and what has become of it. Messages go through Take one after another over
// the same connection, which is opened only when a message needs it. Once the run has stopped, the
// remaining messages are no longer sent but noted with the reason for the stop.
class COutboxRun {
public:
    COutboxRun(COutbox& outbox, const ServerSettings& settings, const CLoginSecret* secret)
        : m_outbox(outbox), m_delivery(settings, secret)
    {
    }
    ~COutboxRun() { m_delivery.Close(); }
    void Close(Outcome& quit) { m_delivery.Close(&quit); }

    OutboxResult Take(CPreparedMessage& m);
    bool Stopped() const { return m_bStopped; }
    const Outcome& StopReason() const { return m_stop; }
    bool Paused() const { return m_bPaused; }

private:
    void Remove(CPreparedMessage& m);
    void MoveToUnsent(CPreparedMessage& m, OutboxNote note);
    OutboxResult Judge(CPreparedMessage& m, OutboxNote& note, const Outcome& outcome, OutboxResult result);

    COutbox& m_outbox;
    CDelivery m_delivery;
    // Counts every attempt to connect in this run; Take allows three.
    int m_nOpens = 0;
    bool m_bStopped = false;  // no connection: the rest is only noted
    // Set only together with m_bStopped; RunOutbox turns it into the saved pause. A stop without
    // it just means trying again later.
    bool m_bPaused = false;
    // Why the run stopped; it means something only while m_bStopped is true.
    Outcome m_stop;
};

// The rename out of queue/ comes first, since it is a single step: if the process ends right after
// it, the message is not found and sent again, and the rest in tmp/ is cleared later. A message
// never committed is simply removed, as it has no place in queue/.
void COutboxRun::Remove(CPreparedMessage& m)
{
    int e = 0;
    const std::string queue = m_outbox.Dir("queue");
    const std::string gone = m_outbox.Dir("tmp") + "/" + m.m_entry.id + ".sent";
    if (!m.m_bCommitted) {
        platform::RemoveFile(m.m_path, e);
    } else if (platform::RenameFile(m.m_path, gone, e)) {
        platform::FaultPoint("sent-renamed");
        platform::RemoveFile(gone, e);
        platform::RemoveFile(m.m_path + ".note", e);
        platform::SyncFolder(queue, e);
    } else {
        // It would go again: the log must say so.
        m_outbox.Log(m.m_entry.id + " was sent, but cannot be taken out of the Outbox (" +
                     platform::SystemErrorText(e) + "); it may be sent twice");
    }
    // Gives up the lock last, when the file has left queue/, so no other sender can claim it in
    // between.
    m.m_file.Close();
}

void COutboxRun::MoveToUnsent(CPreparedMessage& m, OutboxNote note)
{
    int e = 0;
    const std::string to = m_outbox.Dir("unsent") + "/" + m.m_entry.id;
    note.endOfData = 0;
    // Put in place before the message arrives, so that unsent/ does not show it without its
    // reason.
    WriteNote(to + ".note", note);
    if (!m.m_bCommitted) {
        // Written in tmp/: made durable where it is kept.
        m.m_file.Sync(e);
    }
    if (platform::RenameFile(m.m_path, to, e)) {
        platform::RemoveFile(m.m_path + ".note", e);
        platform::SyncFolder(m_outbox.Dir("unsent"), e);
        m.m_path = to;
        m.m_bCommitted = true;
    }
    m.m_file.Close();
}

// Turns the outcome of a try into what happens to the file, the note and the log. Take has already
// counted the try in note. PAUSE keeps the message just as KEEP does and also stops the rest of
// the run.
OutboxResult COutboxRun::Judge(CPreparedMessage& m, OutboxNote& note, const Outcome& outcome, OutboxResult result)
{
    result.outcome = outcome;
    const std::string notePath = m.m_path + ".note";
    switch (VerdictOf(outcome)) {
    case OutboxVerdict::SENT:
        result.what = OutboxResult::SENT;
        m_outbox.Log(m.m_entry.id + " sent (Message-ID " + m.m_entry.messageId + ")");
        Remove(m);
        return result;
    case OutboxVerdict::UNSENT:
        result.what = OutboxResult::UNSENT;
        result.reason = outcome.text;
        note.reason = outcome.text;
        note.nReplyCode = outcome.nReplyCode;
        m_outbox.Log(m.m_entry.id + " refused, moved to Unsent: " + outcome.text);
        MoveToUnsent(m, note);
        return result;
    case OutboxVerdict::PAUSE:
        m_bPaused = true;
        m_bStopped = true;
        m_stop = outcome;
        [[fallthrough]];
    case OutboxVerdict::KEEP:
        break;
    }
    result.what = OutboxResult::KEPT;
    result.reason = outcome.text;
    note.reason = outcome.text;
    note.nReplyCode = outcome.nReplyCode;
    // The note written below replaces the marked one that Take saved during the send, so the mark
    // stays on disk only if the process ends before that.
    note.endOfData = 0;
    // A message not yet committed has no note; if its caller keeps it, Commit writes one from the
    // reason.
    if (m.m_bCommitted)
        WriteNote(notePath, note);
    m_outbox.Log(m.m_entry.id + " not sent now, kept: " + outcome.text);
    return result;
}

// Checks the age, sees to the connection, sends, and leaves the rest to Judge. A message not yet
// committed has no note to read and no age to check.
OutboxResult COutboxRun::Take(CPreparedMessage& m)
{
    const std::time_t now = std::time(nullptr);
    OutboxResult result;
    result.id = m.m_entry.id;
    result.subject = m.m_entry.subject;
    result.recipient = FirstRecipient(m.m_entry);
    const std::string notePath = m.m_path + ".note";
    OutboxNote note = m.m_bCommitted ? ReadNote(notePath) : OutboxNote{};

    const int days = COutbox::MaxAgeDays();
    // Checked before connecting, so overdue messages move to Unsent even while the server cannot
    // be reached. With a limit of 5 days, a message goes once it is more than 432000 seconds old.
    if (m.m_bCommitted && now - m.m_entry.queued > static_cast<std::time_t>(days) * 24 * 60 * 60) {
        result.what = OutboxResult::UNSENT;
        result.reason = "Not sent within " + std::to_string(days) + " days" +
                        (note.reason.empty() ? std::string(".") : "; the last reason: " + note.reason);
        note.reason = result.reason;
        m_outbox.Log(m.m_entry.id + " too old, moved to Unsent: " + result.reason);
        MoveToUnsent(m, note);
        return result;
    }
    if (!m_bStopped && !m_delivery.IsOpen()) {
        // A connection lost on the way is made again, a few times at most.
        Outcome opened;
        // The first connection and two more are allowed; the fourth attempt gives up. Without the
        // limit, a server that hangs up after each message would be called again for every file in
        // the queue.
        if (++m_nOpens > 3 || !m_delivery.Open(opened)) {
            m_bStopped = true;
            m_stop = m_nOpens > 3 ? Outcome{Outcome::TEMPORARY, Outcome::CONNECT, "The connection was lost.", 0, "",
                                            EXIT_TEMPFAIL, SMTP_FAILURE_CLOSED}
                                  : opened;
            // Failing to connect may also mean a refused login, which only a change of settings
            // can cure.
            m_bPaused = VerdictOf(m_stop) == OutboxVerdict::PAUSE;
        }
    }
    // Counted even when the run has stopped and the message is only noted.
    note.nAttempts += 1;
    note.lastTry = now;
    if (m_bStopped)
        return Judge(m, note, m_stop, result);

    // The mark is found here when an earlier sender ended before Judge could rewrite the note.
    // Sending again may give the recipient two copies; not sending could lose the message.
    if (note.endOfData) {
        result.bMayBeTwice = true;
        m_outbox.Log(m.m_entry.id + " (Message-ID " + m.m_entry.messageId +
                     ") was cut off between the end of its data and the server's reply at " + Stamp(note.endOfData) +
                     "; it may have arrived already and is sent again, so it may arrive twice");
    }
    // The callback saves a marked copy and leaves note itself as it is, so Judge goes on from the
    // unmodified one. If the process ends before Judge has written, the next run reads the mark.
    Outcome outcome = m_delivery.Send(m.m_submission, [&] {
        if (!m.m_bCommitted)
            return;
        OutboxNote sending = note;
        sending.endOfData = std::time(nullptr);
        WriteNote(notePath, sending);
    });
    platform::FaultPoint("replied");
    return Judge(m, note, outcome, result);
}

// Sends first, if given, and then whatever is in queue/. bNow overrides both a pause and the
// waiting time; first overrides only the waiting time. The state is saved at the end, after the
// connection is closed.
OutboxRun RunOutbox(COutbox& outbox, const ServerSettings& settings, const CLoginSecret* secret, bool bNow,
                    CPreparedMessage* first)
{
    OutboxRun run;
    const std::time_t now = std::time(nullptr);
    OutboxState state = outbox.GetState();
    // Reads the state back from its file, so the result shows what the next run will go by. With
    // nothing waiting there is no next try, shown as 0.
    auto finish = [&]() {
        run.nWaiting = outbox.CountWaiting();
        OutboxState after = outbox.GetState();
        run.bPaused = after.bPaused;
        run.pauseReason = after.pauseReason;
        run.nextTry = run.nWaiting ? after.nextTry : 0;
        return run;
    };
    // During a pause first is reported as kept, but its file is not touched; committing it remains
    // the caller's task.
    if (!bNow && state.bPaused) {
        if (first)
            run.messages.push_back(OutboxResult{OutboxResult::KEPT, first->Entry().id, first->Entry().subject,
                                                FirstRecipient(first->Entry()), state.pauseReason, false, {}});
        run.nKept = first ? 1 : 0;
        return finish();
    }
    if (!bNow && !first && now < state.nextTry)
        return finish();

    // What a sender that died left in tmp/, and notes half replaced.
    for (const char* folder : {"tmp", "queue", "unsent"}) {
        const std::string dir = outbox.Root() + "/" + folder;
        for (const std::string& name : platform::FolderEntries(dir)) {
            // In tmp/ anything; elsewhere half-replaced notes, and notes whose message is gone.
            bool bOrphanNote = name.size() > 5 && name.compare(name.size() - 5, 5, ".note") == 0 &&
                               platform::FileModified(dir + "/" + name.substr(0, name.size() - 5)) == 0;
            bool bLeftOver = std::string(folder) == "tmp" || name.find(".new-") != std::string::npos || bOrphanNote;
            // Anything younger than an hour is left alone, since its sender may still be at work:
            // Commit and SendAgain, for instance, put the note in queue/ before the message.
            std::string path = dir + "/" + name;
            if (!bLeftOver || now - platform::FileModified(path) < STALE)
                continue;
            platform::CSpoolFile file;
            int e = 0;
            // Age alone does not prove the sender gone; one still writing a long message holds the
            // lock, and its file is passed over.
            if (file.Open(path, e) && file.TryLock()) {
                platform::RemoveFile(path, e);
                outbox.Log("removed " + std::string(folder) + "/" + name + ", left by a sender that stopped");
            }
        }
    }

    run.bTried = true;
    COutboxRun sender(outbox, settings, secret);
    auto count = [&](const OutboxResult& r) {
        run.messages.push_back(r);
        (r.what == OutboxResult::SENT     ? run.nSent
         : r.what == OutboxResult::KEPT   ? run.nKept
         : r.what == OutboxResult::UNSENT ? run.nUnsent
         : r.what == OutboxResult::ASIDE  ? run.nAside
                                          : run.nBusy) += 1;
    };
    if (first)
        count(sender.Take(*first));
    const std::string queue = outbox.Root() + "/queue";
    for (const std::string& name : platform::FolderEntries(queue)) {
        // If first is already committed it also stands in this folder, and must not be taken twice
        // in one run.
        if (!IsMessageName(name) || (first && name == first->Entry().id))
            continue;
        CPreparedMessage m;
        if (!COutboxRunner::Claim(queue + "/" + name, m)) {
            // The claim failed but the file is there, so another sender has it. If it is gone,
            // that sender has finished with it and there is nothing to report.
            if (platform::FileModified(queue + "/" + name) != 0)
                count(OutboxResult{OutboxResult::BUSY, name, "", "", "being sent by another sender", false, {}});
            continue;
        }
        std::string why;
        // Load does not set the id, and Take builds file names and log lines from it.
        m.m_entry.id = name;
        // A file that fails the full check is moved aside, neither sent nor deleted: the next run
        // does not stumble over it again, and it can still be looked at.
        if (!COutboxRunner::Load(m, true, why)) {
            int e = 0;
            std::string aside = outbox.Root() + "/aside/" + name;
            platform::MakeFolders(outbox.Root() + "/aside", e);
            platform::RenameFile(queue + "/" + name, aside, e);
            platform::RemoveFile(queue + "/" + name + ".note", e);
            platform::SyncFolder(queue, e);
            outbox.Log("moved queue/" + name + " aside to " + aside + ": " + why + "; it was not sent");
            count(OutboxResult{OutboxResult::ASIDE, name, "", "", "The file " + aside + " was moved aside: " + why + ".",
                               false, {}});
            continue;
        }
        count(sender.Take(m));
    }

    sender.Close(run.quit);
    // Read afresh, because another sender may have changed the state while this run was busy.
    OutboxState after = outbox.GetState();
    if (sender.Paused()) {
        after.bPaused = true;
        after.pauseReason = sender.StopReason().text;
        outbox.Log("paused: " + after.pauseReason);
    } else if (run.nKept > 0 || run.nBusy > 0) {
        // Something is still waiting but nothing calls for a pause, so an earlier pause that bNow
        // overrode is lifted. Only kept messages raise the failure count; busy ones just set a new
        // time. With two failures before and a message kept now, the count is 3 and the wait 240
        // seconds give or take 48.
        after.bPaused = false;
        after.pauseReason.clear();
        after.nFailures = run.nKept > 0 ? after.nFailures + 1 : after.nFailures;
        after.nextTry = std::time(nullptr) + Delay(std::max(1, after.nFailures));
    } else {
        // Nothing was kept or busy, so pause, failures and waiting time all go back to the start.
        // Messages moved to Unsent do not count as waiting.
        after = OutboxState{};
    }
    outbox.SaveState(after);
    return finish();
}

// Sends a prepared message over a connection of its own and leaves queue, notes, state and log
// untouched. The file stays uncommitted: the caller can still Commit it after a failure, or else
// Discard removes it.
Outcome DeliverPrepared(COutbox& outbox, CPreparedMessage& prepared, const ServerSettings& settings,
                        const CLoginSecret* secret)
{
    (void)outbox;
    CDelivery delivery(settings, secret);
    Outcome outcome;
    if (!delivery.Open(outcome))
        return outcome;
    outcome = delivery.Send(prepared.AsSubmission());
    // After a failed send the outcome is not handed to Close, so the caller gets the reason for
    // that failure.
    if (outcome.step == Outcome::NONE)
        delivery.Close(&outcome);
    return outcome;
}
