// The body on its way to the wire, in pieces of any size: the filter that writes
// what goes out (the scan that decides how is CBodyScanner, mail/body_scanner.h).
#pragma once

#include <cstddef>
#include <string>

// Writes the body as the message data carries it: every line end (CR LF, bare LF,
// bare CR) made CR LF, one more "." before every line that begins with one (RFC 5321
// section 4.5.2), and, in quoted-printable mode, the encoding of RFC 2045 section 6.7
// (lines of at most 76 characters, "=" and blanks before a line end encoded). A piece
// may end anywhere: inside a CR LF, before a line's dot, inside a character.
// Finish ends the last line, so the output of a body that has any bytes ends in CR LF.
class CBodyEncoder {
public:
    enum Mode { PLAIN, QUOTED_PRINTABLE };

    explicit CBodyEncoder(Mode mode = PLAIN) : m_mode(mode) {}

    // The most bytes one Encode of n bytes can write (Finish writes at most
    // MaxOutput(0)): size the caller's buffer once, reuse it for every piece.
    std::size_t MaxOutput(std::size_t n) const;
    // Encodes n bytes into out, which has room for MaxOutput(n) (all of it may be
    // written to, beyond what is kept); returns the bytes kept.
    std::size_t Encode(const char* p, std::size_t n, char* out);
    std::size_t Finish(char* out);

    // The same, appending to a string (tests, small bodies).
    void Append(std::string& out, const char* p, std::size_t n);
    void Finish(std::string& out);

private:
    std::size_t EncodePlain(const char* p, const char* end, char* out);
    std::size_t EncodeQuoted(const char* p, const char* end, char* out);

    Mode m_mode;
    bool m_bAny = false;         // some byte has come
    bool m_bLineStart = true;    // the next byte begins a line
    bool m_bPendingCR = false;   // the last piece ended in CR: the next settles it
    char m_pendingBlank = 0;     // quoted-printable: a blank that ended the last piece
    unsigned m_nColumn = 0;      // quoted-printable: characters on the encoded line
};
