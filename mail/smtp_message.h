// A submission as an SMTP session carries it: the envelope that MAIL and RCPT name,
// the header, and the body's wire form. Everything a message derives from what the
// user gave is made here, once, for every front end. Nothing here touches the
// connection.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "mail/body_encoder.h"
#include "mail/smtp_capabilities.h"
#include "mail/submission.h"
#include "platform/file.h"

// The body goes out in pieces of this many bytes: large enough that a large body
// costs few system calls, small enough that a piece, its wire form and the piece
// read ahead stay in a core's cache, and that the first ones touch few new pages.
constexpr std::size_t SMTP_BODY_PIECE = 256 * 1024;

// The X-Mailer field's name for the program.
constexpr const char* SMTP_MAILER = "Wendlow";

// An attached file's part: its header, and the file as it was when the message was
// made, which it must still be when it is read.
struct MessagePart {
    std::string header;
    std::string path;
    CFileIdentity identity;
};

// What the message derives from a submission, with the server's capabilities.
struct MessageForm {
    std::string header;  // the header section with the empty line that ends it
    CBodyEncoder::Mode bodyMode = CBodyEncoder::PLAIN;
    // TRUE: the message data ends with one empty line after the body, an empty body
    // being one empty line too (a composed message). FALSE: it ends right after the
    // body's last line (a message passed on as it came).
    bool bEmptyLineAfterBody = true;
    bool bEightBit = false;  // MAIL carries BODY=8BITMIME
    std::time_t date{};      // when the header was made
    // With attachments the message is multipart/mixed: the text part first, under
    // textPartHeader, then each file. Empty boundary: the single-part form.
    std::string boundary;
    std::string textPartHeader;
    std::vector<MessagePart> parts;
    unsigned long long nPartsSize = 0;  // wire bytes of the parts beyond the text's own
};

// Why the submission cannot go into MAIL and RCPT, or nullptr when it can: at least
// one recipient, and a sender and recipients that fit between "<" and ">".
const char* EnvelopeFault(const Submission& submission);

// Checks the envelope and the header's texts, then makes the form: the header
// (dated now), the body's encoding. Returns why it cannot, or nullptr.
const char* ComposeMessage(const Submission& submission, const SmtpCapabilities& caps, std::time_t now,
                           MessageForm& form);

// What DATA would carry: header, body with its added dots, end mark.
unsigned long long MailDataSize(const Submission& submission, const MessageForm& form);

// The body's wire form, handed to sink a piece at a time; in the composed form an
// empty body is one empty line. Once sink returns false the body is read no further.
// FAILED when the body's source or an attached file failed (the caller must not end
// the data then); an attached file's failure is said in *pFailure.
BodySource::Read EncodeMailBody(BodySource* body, const MessageForm& form,
                                const std::function<bool(const char*, std::size_t)>& sink,
                                std::string* pFailure = nullptr);

// The body in the final form a kept message holds: EncodeMailBody's bytes without
// the dots added for the wire's transparency, and with the empty line that ends a
// composed message's data. Sent again as a passed-on message whose body needs no
// encoding, the wire carries the same bytes as the first send would have.
BodySource::Read EncodeFinishedBody(BodySource* body, const MessageForm& form,
                                    const std::function<bool(const char*, std::size_t)>& sink);

// The header's date: RFC 5322's form in English with a numeric zone, whatever the
// locale ("Mon, 05 Jul 1999 14:03:22 +0100").
std::string FormatMailDate(std::time_t t);
