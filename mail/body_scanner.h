// The body's one scan before its header is written: how it must go out, in pieces
// of any size.
#pragma once

#include <cstddef>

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
