#include "mail/smtp_message.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/header_text.h"

namespace {

const char* const ERR_NO_RECIPIENTS = "No Recipients";
const char* const ERR_LINE_BREAK = "Line breaks and NUL characters are not allowed in addresses, names or the subject.";
const char* const ERR_RECIPIENT_PATH =
    "The recipient's address may not hold \"<\", \">\", control characters or blanks (except in a quoted local part).";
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

const char* EnvelopeFault(const COutgoingMail& mail)
{
    if (mail.GetRecipientCount() <= 0)
        return ERR_NO_RECIPIENTS;
    bool bBreak = BreaksLine(mail.m_strFrom);
    for (const CRecipientEntry& r : mail.m_recipients)
        bBreak = bBreak || BreaksLine(r.m_strAddress);
    if (bBreak)
        return ERR_LINE_BREAK;
    if (!FitsInPath(mail.m_strFrom))
        return ERR_RETURN_PATH;
    for (const CRecipientEntry& r : mail.m_recipients) {
        if (!FitsInPath(r.m_strAddress))
            return ERR_RECIPIENT_PATH;
    }
    return nullptr;
}

const char* ComposeMailHeader(COutgoingMail& mail, const std::string& strMailer)
{
    bool bBreak = BreaksLine(mail.m_strSubject);
    for (const CRecipientEntry& r : mail.m_recipients)
        bBreak = bBreak || BreaksLine(r.m_strName);
    if (bBreak && mail.GetRecipientCount() > 0)
        return ERR_LINE_BREAK;
    if (const char* fault = EnvelopeFault(mail))
        return fault;

    std::vector<std::pair<std::string, std::string>> to;
    for (const CRecipientEntry& r : mail.m_recipients)
        to.emplace_back(r.m_strAddress, r.m_strName);
    CBodyScanner scan;
    if (mail.m_bodyScan) {
        scan = *mail.m_bodyScan;
    } else {
        scan.Feed(mail.m_strBody.data(), mail.m_strBody.size());
        scan.Finish();
    }
    mail.m_bodyMode = scan.NeedsQuotedPrintable() ? CBodyEncoder::QUOTED_PRINTABLE : CBodyEncoder::PLAIN;

    mail.m_timeDate = std::time(nullptr);
    mail.m_strHeader = "Date: " + FormatMailDate(mail.m_timeDate) + "\r\nMessage-ID: " + MakeMessageId(mail.m_strFrom) +
                       "\r\nFrom: " + mail.m_strFrom + "\r\n" + FormatToField(to) + FormatSubjectField(mail.m_strSubject) +
                       "X-Mailer: <" + strMailer + ">\r\n";
    for (const auto& [name, value] : MimeFieldsFor(scan))
        mail.m_strHeader += name + ": " + value + "\r\n";
    mail.m_strHeader += "\r\n";
    return nullptr;
}

unsigned long long MailDataSize(const COutgoingMail& mail)
{
    unsigned long long nBytes = mail.m_strHeader.size() + 5;
    const std::string& body = mail.m_strBody;
    if (mail.m_bodySource) {
        nBytes += mail.m_nBodySourceSize;
    } else {
        nBytes += body.size() + (!body.empty() && body[0] == '.');
        for (std::size_t i = body.find("\n."); i != std::string::npos; i = body.find("\n.", i + 2))
            ++nBytes;
    }
    return nBytes;
}

void EncodeMailBody(const COutgoingMail& mail, bool bEmptyLineAfterBody,
                    const std::function<bool(const char*, std::size_t)>& sink)
{
    // One buffer for every piece, so a large body is never held twice.
    CBodyEncoder encoder(mail.m_bodyMode);
    // Sized for the body and left uninitialised, so a short body touches only the
    // pages it writes (an empty one needs room for its empty line).
    const std::size_t nPiece = mail.m_bodySource ? SMTP_BODY_PIECE : std::min(SMTP_BODY_PIECE, mail.m_strBody.size());
    auto wire = std::make_unique_for_overwrite<char[]>(encoder.MaxOutput(nPiece) + encoder.MaxOutput(0) + 2);
    // The body is m_strBody, or what the sender's source hands over; the next piece
    // is fetched before the last one goes, so that the last line's end goes with it.
    std::string piece, next;
    const std::string* from = &mail.m_strBody;
    bool bMore = false;
    bool bSinking = true;
    auto fetch = [&](std::string& into) {
        into.clear();
        // Once nothing more goes out, reading on would be wasted.
        return mail.m_bodySource && bSinking && mail.m_bodySource(into);
    };
    if (mail.m_bodySource) {
        bMore = fetch(piece);
        from = &piece;
    }
    bool bAny = false;
    for (;;) {
        const std::string& body = *from;
        bAny = bAny || !body.empty();
        std::size_t at = 0;
        bool bLast = false;
        do {
            std::size_t take = std::min(nPiece, body.size() - at);
            std::size_t n = encoder.Encode(body.data() + at, take, wire.get());
            at += take;
            if (at == body.size() && bMore) {
                bMore = fetch(next);
                bLast = !bMore && next.empty();
            } else if (at == body.size()) {
                bLast = true;
            }
            // The last line's end goes with the last piece; in the classic form an
            // empty body is one empty line.
            if (bLast) {
                n += encoder.Finish(wire.get() + n);
                if (!bAny && bEmptyLineAfterBody) {
                    wire[n++] = '\r';
                    wire[n++] = '\n';
                }
            }
            bSinking = sink(wire.get(), n) && bSinking;
        } while (at < body.size());
        if (bLast)
            return;
        piece.swap(next);
    }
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
