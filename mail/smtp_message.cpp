#include "mail/smtp_message.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mail/address_list.h"
#include "mail/ascii.h"
#include "mail/attachment.h"
#include "platform/mime_types.h"
#include "mail/header_text.h"

namespace {

const char* const ERR_NO_RECIPIENTS = "No Recipients";
const char* const ERR_LINE_BREAK = "Line breaks and NUL characters are not allowed in addresses, names or the subject.";
const char* const ERR_RECIPIENT_PATH =
    "The recipient's address may not hold \"<\", \">\", control characters or blanks (except in a quoted local part).";
const char* const ERR_EMPTY_RECIPIENT = "A recipient's address is empty.";
const char* const ERR_SENDER_LINE_BREAK = "Line breaks and NUL characters are not allowed in the sender's address or name.";
const char* const ERR_ATTACHMENT = "An attached file is no longer there or can no longer be read.";
const char* const ERR_RETURN_PATH =
    "The return address may not hold \"<\", \">\", control characters or blanks (except in a quoted local part).";

// An address stands between "<" and ">" in MAIL and RCPT: a bracket, a control
// character or a blank would end the path early and turn the rest into ESMTP
// parameters. A blank may stand only in a quoted local part ("ann example"@host).
bool FitsInPath(const std::string& address)
{
    std::size_t quotedEnd = 0;
    if (!address.empty() && address[0] == '"') {
        for (std::size_t i = 1; i < address.size(); ++i) {
            if (address[i] == '\\') {
                ++i;
            } else if (address[i] == '"') {
                if (i + 1 < address.size() && address[i + 1] == '@')
                    quotedEnd = i;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < address.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(address[i]);
        if (c == '<' || c == '>' || c < 0x20 || c == 0x7f || (c == ' ' && i >= quotedEnd))
            return false;
    }
    return true;
}

// A CR, LF or NUL would end a header line or an SMTP command early.
bool BreaksLine(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

}  // namespace

const char* EnvelopeFault(const Submission& submission)
{
    if (submission.recipients.empty())
        return ERR_NO_RECIPIENTS;
    bool bBreak = BreaksLine(submission.returnPath);
    for (const Recipient& r : submission.recipients)
        bBreak = bBreak || BreaksLine(r.address);
    if (bBreak)
        return ERR_LINE_BREAK;
    if (!FitsInPath(submission.returnPath))
        return ERR_RETURN_PATH;
    for (const Recipient& r : submission.recipients) {
        // No server may be handed "RCPT TO:<>": an accepting one delivers to nobody.
        if (r.address.empty())
            return ERR_EMPTY_RECIPIENT;
        if (!FitsInPath(r.address))
            return ERR_RECIPIENT_PATH;
    }
    return nullptr;
}

namespace {

using FieldList = std::vector<CHeaderField>;

const CHeaderField* FindField(const FieldList& fields, const std::string& name)
{
    for (const CHeaderField& f : fields)
        if (HeaderNameIs(f.strName, name))
            return &f;
    return nullptr;
}

void AddField(FieldList& fields, const std::string& name, const std::string& value)
{
    fields.push_back(CHeaderField{name, name + ": " + value + "\r\n"});
}

bool HasHighBytes(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
}

// A message without MIME's header gets the composer's rules: encoded words for a
// subject or a display name beyond ASCII. (A group list is left as it came.)
void EncodeFieldsForScan(FieldList& fields)
{
    for (CHeaderField& f : fields) {
        std::string value = f.Value();
        if (!HasHighBytes(value))
            continue;
        if (HeaderNameIs(f.strName, "Subject")) {
            f.strRaw = FormatSubjectField(value);
            continue;
        }
        bool bAddresses = HeaderNameIs(f.strName, "From") || HeaderNameIs(f.strName, "To") ||
                          HeaderNameIs(f.strName, "Cc") || HeaderNameIs(f.strName, "Reply-To") ||
                          HeaderNameIs(f.strName, "Sender");
        if (!bAddresses)
            continue;
        bool bGroup = false;
        std::vector<std::pair<std::string, std::string>> list;
        for (const CMailbox& m : ParseMailboxes(value, &bGroup))
            list.emplace_back(m.strAddress, m.strName);
        if (!bGroup && !list.empty())
            f.strRaw = FormatAddressField(f.strName, list);
    }
}

// A passed-on message whose own header says its body is 8-bit: BODY=8BITMIME where
// the server takes it; where its EHLO shows it does not, a single part is made
// quoted-printable, which every server carries. A multipart body keeps its parts'
// own encodings as they came.
void SettleEightBit(FieldList& fields, const SmtpCapabilities& caps, MessageForm& form)
{
    auto cte = std::find_if(fields.begin(), fields.end(),
                            [](const CHeaderField& f) { return HeaderNameIs(f.strName, "Content-Transfer-Encoding"); });
    if (cte == fields.end() || AsciiLower(TrimAddress(cte->Value())) != "8bit")
        return;
    if (caps.b8BitMime) {
        form.bEightBit = true;
        return;
    }
    // After HELO the server's ways are unknown: the message goes as it came.
    if (!caps.bExtended)
        return;
    const CHeaderField* type = FindField(fields, "Content-Type");
    std::string kind = type ? AsciiLower(TrimAddress(type->Value())) : "";
    if (kind.rfind("multipart/", 0) == 0 || kind.rfind("message/", 0) == 0)
        return;
    cte->strRaw = cte->strName + ": quoted-printable\r\n";
    form.bodyMode = CBodyEncoder::QUOTED_PRINTABLE;
}

const char* ComposePassedOn(const Submission& s, const SmtpCapabilities& caps, std::time_t now, MessageForm& form)
{
    if (const char* fault = EnvelopeFault(s))
        return fault;
    if (BreaksLine(s.fromAddress) || BreaksLine(s.fromName))
        return ERR_SENDER_LINE_BREAK;
    FieldList fields = s.fields;
    std::erase_if(fields, [](const CHeaderField& f) {
        return HeaderNameIs(f.strName, "Bcc") || HeaderNameIs(f.strName, "Resent-Bcc");
    });
    // Without any address for it, a From is better left to the server than made up.
    if (!FindField(fields, "From") && !s.fromAddress.empty()) {
        if (s.fromName.empty())
            AddField(fields, "From", s.fromAddress);
        else
            fields.push_back(CHeaderField{"From", FormatAddressField("From", {{s.fromAddress, s.fromName}})});
    }
    if (!FindField(fields, "Date"))
        AddField(fields, "Date", FormatMailDate(now));
    if (!FindField(fields, "Message-ID"))
        AddField(fields, "Message-ID", MakeMessageId(s.fromAddress));
    form.bEmptyLineAfterBody = false;
    form.date = now;
    if (const CBodyScanner* scan = s.body ? s.body->Scan() : nullptr) {
        EncodeFieldsForScan(fields);
        form.bodyMode = scan->NeedsQuotedPrintable() ? CBodyEncoder::QUOTED_PRINTABLE : CBodyEncoder::PLAIN;
        for (const auto& [name, value] : MimeFieldsFor(*scan))
            AddField(fields, name, value);
    } else {
        SettleEightBit(fields, caps, form);
    }
    form.header.clear();
    for (const CHeaderField& f : fields)
        form.header += f.strRaw;
    form.header += "\r\n";
    return nullptr;
}

const char* ComposeComposed(const Submission& s, std::time_t now, MessageForm& form);
const char* ComposeParts(const Submission& s, const CBodyScanner& scan, MessageForm& form);

}  // namespace

const char* ComposeMessage(const Submission& s, const SmtpCapabilities& caps, std::time_t now, MessageForm& out)
{
    // Nothing of a refused message is kept.
    MessageForm form;
    const char* fault = s.form == Submission::Form::PASSED_ON ? ComposePassedOn(s, caps, now, form)
                                                               : ComposeComposed(s, now, form);
    if (!fault)
        out = std::move(form);
    return fault;
}

namespace {

const char* ComposeComposed(const Submission& s, std::time_t now, MessageForm& form)
{
    bool bBreak = BreaksLine(s.subject);
    for (const Recipient& r : s.recipients)
        bBreak = bBreak || BreaksLine(r.name);
    if (bBreak && !s.recipients.empty())
        return ERR_LINE_BREAK;
    if (const char* fault = EnvelopeFault(s))
        return fault;
    if (BreaksLine(s.fromAddress))
        return ERR_LINE_BREAK;

    std::vector<std::pair<std::string, std::string>> to, cc;
    for (const Recipient& r : s.recipients) {
        if (r.kind == RecipientKind::TO)
            to.emplace_back(r.address, r.name);
        else if (r.kind == RecipientKind::CC)
            cc.emplace_back(r.address, r.name);
    }
    CBodyScanner empty;
    empty.Finish();
    const CBodyScanner* scan = s.body && s.body->Scan() ? s.body->Scan() : &empty;
    form.bodyMode = scan->NeedsQuotedPrintable() ? CBodyEncoder::QUOTED_PRINTABLE : CBodyEncoder::PLAIN;
    form.date = now;
    std::string addressed;
    if (!to.empty())
        addressed += FormatToField(to);
    if (!cc.empty())
        addressed += FormatAddressField("Cc", cc);
    if (addressed.empty())  // Bcc only
        addressed = "To: undisclosed-recipients:;\r\n";
    form.header = "Date: " + FormatMailDate(now) + "\r\nMessage-ID: " + MakeMessageId(s.fromAddress) +
                  "\r\nFrom: " + s.fromAddress + "\r\n" + addressed + FormatSubjectField(s.subject) +
                  "X-Mailer: <" + SMTP_MAILER + ">\r\n";
    if (!s.attachments.empty())
        return ComposeParts(s, *scan, form);
    for (const auto& [name, value] : MimeFieldsFor(*scan))
        form.header += name + ": " + value + "\r\n";
    form.header += "\r\n";
    return nullptr;
}

// A boundary no text part holds: base64 and quoted-printable never write "=_", and
// a plain text would need these random digits on a line of its own.
std::string MakeBoundary()
{
    std::random_device random;
    char digits[40];
    std::snprintf(digits, sizeof digits, "=_wendlow_%08x%08x%08x", random(), random(), random());
    return digits;
}

const char* ComposeParts(const Submission& s, const CBodyScanner& scan, MessageForm& form)
{
    form.boundary = MakeBoundary();
    form.header += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + form.boundary + "\"\r\n\r\n";
    for (const auto& [name, value] : MimeFieldsFor(scan))
        if (name != "MIME-Version")
            form.textPartHeader += name + ": " + value + "\r\n";
    if (form.textPartHeader.empty())
        form.textPartHeader = "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n";
    form.textPartHeader += "\r\n";
    const std::string delimiter = "\r\n--" + form.boundary + "\r\n";
    form.nPartsSize = delimiter.size() - 2 + form.textPartHeader.size();
    for (const Attachment& a : s.attachments) {
        MessagePart part;
        part.path = a.path;
        CFile file;
        if (!file.OpenRegular(a.path.c_str()) || !file.GetIdentity(part.identity))
            return ERR_ATTACHMENT;
        std::string name = AttachmentName(a);
        part.header = AttachmentPartHeader(name, platform::MimeTypeForFileName(name));
        form.nPartsSize += delimiter.size() + part.header.size() + Base64WireSize(part.identity.size);
        form.parts.push_back(std::move(part));
    }
    form.nPartsSize += delimiter.size() + 2;  // the close delimiter's "--"
    return nullptr;
}

}  // namespace

unsigned long long MailDataSize(const Submission& s, const MessageForm& form)
{
    return form.header.size() + 5 + (s.body ? s.body->Size() : 0) + form.nPartsSize;
}

namespace {

BodySource::Read EncodeText(BodySource* body, const MessageForm& form,
                            const std::function<bool(const char*, std::size_t)>& sink);

}  // namespace

BodySource::Read EncodeMailBody(BodySource* body, const MessageForm& form,
                                const std::function<bool(const char*, std::size_t)>& sink, std::string* pFailure)
{
    if (form.boundary.empty())
        return EncodeText(body, form, sink);
    bool bSinking = true;
    auto send = [&](const std::string& text) { bSinking = bSinking && sink(text.data(), text.size()); };
    send("--" + form.boundary + "\r\n" + form.textPartHeader);
    BodySource::Read read = EncodeText(body, form, [&](const char* p, std::size_t n) {
        bSinking = bSinking && sink(p, n);
        return bSinking;
    });
    if (read == BodySource::Read::FAILED)
        return read;
    const std::string delimiter = "\r\n--" + form.boundary + "\r\n";
    for (const MessagePart& part : form.parts) {
        send(delimiter + part.header);
        std::string failure;
        if (bSinking && !SendAttachmentFile(part.path, part.identity, [&](const char* p, std::size_t n) {
                bSinking = bSinking && sink(p, n);
                return bSinking;
            }, failure)) {
            if (pFailure)
                *pFailure = failure;
            return BodySource::Read::FAILED;
        }
    }
    send("\r\n--" + form.boundary + "--\r\n");
    return BodySource::Read::END;
}

namespace {

BodySource::Read EncodeText(BodySource* body, const MessageForm& form,
                            const std::function<bool(const char*, std::size_t)>& sink)
{
    // One buffer for every piece, so a large body is never held twice.
    CBodyEncoder encoder(form.bodyMode);
    // Sized for the body and left uninitialised, so a short body touches only the
    // pages it writes (an empty one needs room for its empty line).
    const unsigned long long nSize = body ? body->Size() : 0;
    const std::size_t nPiece = static_cast<std::size_t>(std::clamp<unsigned long long>(nSize, 4096, SMTP_BODY_PIECE));
    auto wire = std::make_unique_for_overwrite<char[]>(encoder.MaxOutput(nPiece) + encoder.MaxOutput(0) + 2);
    // The next piece is fetched before the last one goes, so that the last line's
    // end goes with it.
    std::string piece, next;
    BodySource::Read state = BodySource::Read::END;
    bool bSinking = true;
    auto fetch = [&](std::string& into) {
        into.clear();
        // Once nothing more goes out, reading on would be wasted.
        if (!body || !bSinking)
            return false;
        state = body->Next(into);
        return state == BodySource::Read::MORE;
    };
    bool bMore = fetch(piece);
    bool bAny = false;
    for (;;) {
        if (state == BodySource::Read::FAILED)
            return state;
        bAny = bAny || !piece.empty();
        std::size_t at = 0;
        bool bLast = false;
        do {
            std::size_t take = std::min(nPiece, piece.size() - at);
            std::size_t n = encoder.Encode(piece.data() + at, take, wire.get());
            at += take;
            if (at == piece.size() && bMore) {
                bMore = fetch(next);
                if (state == BodySource::Read::FAILED)
                    return state;
                bLast = !bMore && next.empty();
            } else if (at == piece.size()) {
                bLast = true;
            }
            // The last line's end goes with the last piece; in the composed form an
            // empty body is one empty line.
            if (bLast) {
                n += encoder.Finish(wire.get() + n);
                if (!bAny && form.bEmptyLineAfterBody) {
                    wire[n++] = '\r';
                    wire[n++] = '\n';
                }
            }
            bSinking = sink(wire.get(), n) && bSinking;
        } while (at < piece.size());
        if (bLast)
            return BodySource::Read::END;
        piece.swap(next);
    }
}

}  // namespace

BodySource::Read EncodeFinishedBody(BodySource* body, const MessageForm& form,
                                    const std::function<bool(const char*, std::size_t)>& sink)
{
    // The encoder doubles the dot that begins a line; one dot at each line's start
    // is taken out again, which undoes exactly that.
    bool bLineStart = true;
    std::string out;
    BodySource::Read read = EncodeMailBody(body, form, [&](const char* p, std::size_t n) {
        out.clear();
        const char* end = p + n;
        while (p < end) {
            if (bLineStart && *p == '.')
                ++p;
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* stop = nl ? nl + 1 : end;
            out.append(p, stop);
            bLineStart = nl != nullptr;
            p = stop;
        }
        return sink(out.data(), out.size());
    });
    if (read == BodySource::Read::END && form.bEmptyLineAfterBody && !sink("\r\n", 2))
        return BodySource::Read::END;
    return read;
}

std::string FormatMailDate(std::time_t t)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm* p = std::localtime(&t);
    if (!p)
        return {};
    std::tm tm = *p;
    // %z is digits in every locale; the names come from the tables above.
    char zone[16] = {};
    if (std::strftime(zone, sizeof zone, "%z", &tm) == 0 || zone[0] == '\0')
        std::strcpy(zone, "-0000");
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %s", days[tm.tm_wday % 7], tm.tm_mday,
                  months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, zone);
    return text;
}
