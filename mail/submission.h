// What a front end hands over to be sent: the envelope, the header fields the user
// gave, and the body. Plain data: nothing here knows a connection, and everything the
// message derives (Date, Message-ID, its MIME form, the header's bytes) is computed
// from it in one place (mail/smtp_message.h), the same for every front end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mail/body_scanner.h"
#include "mail/sendmail_input.h"

enum class RecipientKind { TO, CC, BCC };

struct Recipient {
    RecipientKind kind = RecipientKind::TO;
    std::string address;  // between "<" and ">" in RCPT
    std::string name;     // display name in To: or Cc:; may be empty
};

// The body, a piece at a time. A source answers for its own failure: Next says
// FAILED and FailureText why; the send then ends without its end mark, so the
// server keeps nothing.
class BodySource {
public:
    enum class Read { MORE, END, FAILED };
    virtual ~BodySource() = default;
    // Appends the next piece (any line ends) to piece: MORE while more may follow,
    // END once the body is over (piece may hold its last bytes), FAILED.
    virtual Read Next(std::string& piece) = 0;
    virtual std::string FailureText() const { return {}; }
    // The command line's exit status for that failure (sysexits: 65, 66 or 75).
    virtual int FailureExitStatus() const { return 65; }
    // The scan of the whole body, made before anything goes out, since the header
    // depends on it. Null for a message passed on as it came: it settled its own form.
    virtual const CBodyScanner* Scan() const = 0;
    // Bytes the body holds, for the limit a server announces with SIZE.
    virtual unsigned long long Size() const = 0;
};

// A body held in memory.
std::shared_ptr<BodySource> TextBody(std::string text);

// A file sent with a composed message, read from its path while the message goes
// out. name is what the reader sees; empty: the path's last part.
struct Attachment {
    std::string path;
    std::string name;
};

// Delivery status notification requests (RFC 3461), as the caller gave them; sent
// only when the server offers DSN.
struct DsnRequest {
    std::string notify;  // "NEVER" or a list of SUCCESS, FAILURE, DELAY
    std::string ret;     // "FULL" or "HDRS"
    std::string envid;
};

struct Submission {
    // COMPOSED: a header made here from the fields below (the composer, the command
    // line). PASSED_ON: the message's own header fields, completed where they lack
    // From, Date or Message-ID (wendlow-sendmail; a kept message sent again).
    enum class Form { COMPOSED, PASSED_ON };
    Form form = Form::COMPOSED;

    std::string returnPath;  // MAIL From
    // The From field: a composed message's is the bare address; a passed-on message
    // gets one from these only when it has none.
    std::string fromAddress;
    std::string fromName;
    std::vector<Recipient> recipients;  // RCPT in this order; Bcc in no header
    std::string subject;                 // COMPOSED
    std::vector<CHeaderField> fields;    // PASSED_ON, in their order
    std::shared_ptr<BodySource> body;    // null: an empty body
    std::vector<Attachment> attachments;  // COMPOSED: none keeps the single-part form
    DsnRequest dsn;

    // Blanks around an address are a typing slip, never part of it: trimmed here.
    void SetReturnPath(const std::string& address);
    void AddRecipient(RecipientKind kind, const std::string& address, const std::string& name = "");
};

// The address without the blanks (spaces, tabs) around it.
std::string TrimAddress(const std::string& address);
