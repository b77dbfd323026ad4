// The body on its way to the wire, in pieces of any size: one scan that decides how
// it must go out, and one filter that writes what goes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads the body once, piece by piece, and tells what its header must say: whether
// it can go out as it is (short lines of ASCII) or needs quoted-printable, and
// which character set names its bytes. Bounded state, whatever the body's size.
class CBodyScanner {
public:
    void Feed(const char* p, std::size_t n);
    // The body has ended: a character cut short at the end is not UTF-8.
    void Finish();
    // Takes in the scan of the bytes that follow these, made apart by a scanner of its
    // own: they must begin right after a line end (CR or LF) of these, where no line
    // and no character runs on, so that stretches of a body can be scanned at once.
    void Join(const CBodyScanner& next);

    // A byte above 127 or a line longer than RFC 5322's 998 characters.
    bool NeedsQuotedPrintable() const { return m_bEightBit || m_bLongLine; }
    bool HasEightBit() const { return m_bEightBit; }
    bool HasLongLine() const { return m_bLongLine; }
    // Valid UTF-8 (no overlong form, surrogate or value past U+10FFFF); after Finish.
    bool IsUtf8() const { return m_bUtf8 && m_nNeed == 0; }
    bool HasNul() const { return m_bNul; }

private:
    void FeedEightBit(const unsigned char* p, const unsigned char* end);

    bool m_bEightBit = false;
    bool m_bLongLine = false;
    bool m_bUtf8 = true;
    bool m_bNul = false;
    std::size_t m_nLine = 0;       // characters of the line so far
    int m_nNeed = 0;               // continuation bytes the current character still needs
    unsigned char m_lo = 0x80;     // range of the next continuation byte
    unsigned char m_hi = 0xBF;
};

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
