// A message as an SMTP session carries it: the envelope that MAIL and RCPT name,
// the header, and the body's wire form. Nothing here touches the connection.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

#include "mail/outgoing_mail.h"

// The body goes out in pieces of this many bytes: large enough that a large body
// costs few system calls, small enough that a piece, its wire form and the piece
// read ahead stay in a core's cache, and that the first ones touch few new pages.
constexpr std::size_t SMTP_BODY_PIECE = 256 * 1024;

// Why the message cannot go into MAIL and RCPT, or nullptr when it can: at least
// one recipient, and a sender and recipients that fit between "<" and ">".
const char* EnvelopeFault(const COutgoingMail& mail);

// Checks the envelope and the header's texts, then writes mail.m_strHeader (the
// X-Mailer field naming strMailer) and picks the body's encoding. Returns why it
// cannot, or nullptr.
const char* ComposeMailHeader(COutgoingMail& mail, const std::string& strMailer);

// What DATA would carry: header, body with its added dots, end mark.
unsigned long long MailDataSize(const COutgoingMail& mail);

// The body's wire form, handed to sink a piece at a time; with bEmptyLineAfterBody
// (the composer's and the command line's form) an empty body is one empty line.
// Once sink returns false the body is read no further.
void EncodeMailBody(const COutgoingMail& mail, bool bEmptyLineAfterBody,
                    const std::function<bool(const char*, std::size_t)>& sink);

// The header's date: RFC 5322's form in English with a numeric zone, whatever the
// locale ("Mon, 05 Jul 1999 14:03:22 +0100").
std::string FormatMailDate(std::time_t t);
