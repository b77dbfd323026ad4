// A message body read while it goes out, so that memory does not grow with it.
#pragma once

#include <cstddef>
#include <string>

#include "mail/body_filter.h"
#include "platform/file.h"

class CBodySource {
public:
    virtual ~CBodySource() = default;
    // Up to n bytes of the body into p: how many (0 once it has ended), or -1 when it
    // cannot go out after all. The session then ends the connection before the end
    // mark, so that the server delivers nothing.
    virtual long long Read(char* p, std::size_t n) = 0;
    // The body's length in bytes, before line ends and dots are settled.
    virtual ULONGLONG GetSize() const = 0;
};

// The body file of a command-line send, the appended text after it. Check reads it
// once before any connection, so that a missing or unreadable file or a NUL byte
// stops the send before it starts, and scans it for the header; Read reads it again
// for the wire. A file that cannot be read twice (a pipe, a FIFO, a terminal) is kept
// from the first read, since the header must know the whole body.
class CBodyFileSource : public CBodySource {
public:
    enum Problem { PROBLEM_NONE, PROBLEM_UNREADABLE, PROBLEM_NUL };

    CBodyFileSource(std::string strPath, std::string strAppended);

    BOOL Check();
    const CBodyScanner& GetScan() const { return m_scan; }
    // What went wrong, in Check or in a Read; the system's reason for PROBLEM_UNREADABLE.
    Problem GetProblem() const { return m_problem; }
    const CFileException& GetError() const { return m_error; }

    long long Read(char* p, std::size_t n) override;
    ULONGLONG GetSize() const override { return m_nSize; }

private:
    // One read of the file, with the NUL check; false (and the problem set) on failure.
    bool ReadFile(char* p, std::size_t n, long long& got);

    std::string m_strPath;
    std::string m_strAppended;
    CFile m_file;
    CFileException m_error;
    Problem m_problem = PROBLEM_NONE;
    CBodyScanner m_scan;
    ULONGLONG m_nSize = 0;
    bool m_bKept = false;       // the body was kept from the first read
    std::string m_strKept;
    std::size_t m_nAppendedAt = 0;  // the file has ended: how much of the appended text went
    bool m_bFileDone = false;
    std::size_t m_nKeptAt = 0;
};
