// The sendmail interface's message: read whole from a byte stream (standard input),
// as cron, mailx and git send-email hand it over.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

// One header field: its name, and its lines as they came, each ended by CR LF.
struct CHeaderField {
    std::string strName;
    std::string strRaw;
    // The value with the folding undone (RFC 5322 section 2.2.3), leading blanks trimmed.
    std::string Value() const;
};

// Reads one message: the header section first, with every line end (LF, CR LF or a
// lone CR) made CR LF, then the body in pieces as it came (the session's encoder
// settles its line ends). Reading stops at the end of the input, or at a line holding
// only "." when bDotEnds. Memory stays bounded: the header may hold MAX_HEADER bytes.
class CMessageReader {
public:
    static constexpr std::size_t MAX_HEADER = 1024 * 1024;

    // Reads like read(2): up to n bytes, 0 at the end, negative on an error.
    using Source = std::function<long long(char* p, std::size_t n)>;

    CMessageReader(Source source, bool bDotEnds);

    // The fields up to the empty line. A line that is neither a field nor the
    // continuation of one ends the header there, and starts the body.
    BOOL ReadHeader();
    // Appends the next stretch of the body, at most about maxBytes; FALSE once the
    // body is over (nothing appended).
    BOOL ReadBody(std::string& out, std::size_t maxBytes);
    // A read of the source failed (the input is then taken to end there).
    bool Failed() const { return m_bFailed; }
    int GetError() const { return m_nError; }  // the errno of the failed read
    // The header section passed MAX_HEADER bytes (ReadHeader then fails).
    bool HeaderTooLong() const { return m_bHeaderTooLong; }
    // A NUL byte has come (no plain text holds one, and SMTP may not carry it).
    bool HasNul() const { return m_bNul; }

    std::vector<CHeaderField> m_fields;
    const CHeaderField* Find(const std::string& name) const;  // the first, or nullptr
    void Remove(const std::string& name);                     // every one
    void Add(const std::string& name, const std::string& value);
    // The fields and the empty line that ends the header.
    std::string HeaderText() const;

private:
    // The next header line without its end into line; FALSE at the end of the input.
    BOOL NextLine(std::string& line);
    bool Fill();

    Source m_source;
    bool m_bDotEnds;
    bool m_bFailed = false;
    int m_nError = 0;
    bool m_bNul = false;
    bool m_bHeaderTooLong = false;
    bool m_bLineStart = true;  // the body's next byte begins a line
    bool m_bDotHeld = false;   // a dot began the line; what follows decides
    bool m_bEof = false;
    bool m_bDone = false;  // the input ended (or a lone dot did)
    std::vector<char> m_buf;
    std::size_t m_pos = 0;
    std::size_t m_len = 0;
    std::string m_firstBodyLine;  // the line that ended a header that was not RFC 5322
    bool m_bHaveFirstBodyLine = false;
};

// ASCII letters compared without case, as header names are.
bool HeaderNameIs(const std::string& a, const std::string& b);
