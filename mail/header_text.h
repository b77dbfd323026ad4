// Header fields of the message: text that every reader reads back as it was typed.
// ASCII names and subjects that need nothing keep their bytes as they are.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A new message identifier (RFC 5322 section 3.6.4): "<", 128 random bits as 32 hex
// digits, "@", the domain of the return address (the host's fully qualified name when
// it has none), ">".
std::string MakeMessageId(const std::string& strFrom);

// Text in double quotes, with a backslash before each quote and backslash in it
// (RFC 5322's quoted-string).
std::string QuotedString(const std::string& s);

// The To: field with its CR LF. Names made of atoms go before "<address>" as they
// are; other ASCII names as quoted-strings; names with bytes outside printable ASCII,
// or with text a reader would decode as an encoded-word ("=?...?="), as RFC 2047
// encoded-words, folded so that no line passes 78 characters.
std::string FormatToField(const std::vector<std::pair<std::string, std::string>>& recipients);  // {address, name}
// The same form under another field's name (Cc, From, Reply-To).
std::string FormatAddressField(const std::string& strField,
                               const std::vector<std::pair<std::string, std::string>>& recipients);

// The Subject: field with its CR LF. An ASCII subject stays as it is while the line
// is within RFC 5322's 998 characters, and is folded at blanks beyond; a subject
// with bytes above 127, one with text that reads as an encoded-word, or a long one
// without blanks to fold at, goes out as encoded-words.
std::string FormatSubjectField(const std::string& strSubject);

// Encoded-words (RFC 2047) for text: UTF-8 when it is valid UTF-8, else ISO-8859-1;
// "B" or "Q", whichever is shorter; whole characters in each word; the first word at
// most nFirst characters, the others at most 75.
std::vector<std::string> EncodeWords(const std::string& text, std::size_t nFirst = 75);

class CBodyScanner;

// What the body's scan asks of the header, as {name, value}: nothing for short lines
// of ASCII; otherwise MIME's lines (RFC 2045) for quoted-printable text in UTF-8, or
// ISO-8859-1 when the bytes are not UTF-8.
std::vector<std::pair<std::string, std::string>> MimeFieldsFor(const CBodyScanner& scan);
