// The body file of a command-line send, read while it goes out, so that memory
// does not grow with it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "mail/body_scanner.h"
#include "mail/body_spool.h"
#include "mail/submission.h"
#include "platform/file.h"

// The file, then the appended text. Check reads it once before any connection, so
// that a missing or unreadable file or a NUL byte stops the send before it starts,
// and scans it for the header; NextPiece reads it again for the wire. A file that
// cannot be read twice (a pipe, a FIFO, a terminal) is kept from the first read,
// since the header must know the whole body: its first piece in memory, the rest in
// an unnamed scratch file.
class CBodyFileSource : public BodySource {
public:
    // PROBLEM_SPOOL: the scratch file for a body read once could not be made,
    // written or read back.
    enum Problem { PROBLEM_NONE, PROBLEM_UNREADABLE, PROBLEM_NUL, PROBLEM_SPOOL };

    CBodyFileSource(std::string strPath, std::string strAppended);

    BOOL Check();
    const CBodyScanner& GetScan() const { return m_scan; }
    // What went wrong, in Check or on the way, and the system's reason for
    // PROBLEM_UNREADABLE and PROBLEM_SPOOL.
    Problem GetProblem() const { return m_problem; }
    std::string GetReason() const { return m_problem == PROBLEM_SPOOL ? m_spool.GetError() : m_error.GetErrorMessage(); }

    // The next piece of the body into piece (COutgoingMail::m_bodySource): TRUE, or
    // FALSE at the end and when the file fails on the way (GetProblem says).
    BOOL NextPiece(std::string& piece);
    ULONGLONG GetSize() const { return m_nSize; }

    // As a submission's body: the text, as the command line shows it, names the file.
    Read Next(std::string& piece) override { return NextPiece(piece) ? Read::MORE : m_problem == PROBLEM_NONE ? Read::END : Read::FAILED; }
    std::string FailureText() const override;
    int FailureExitStatus() const override;
    const CBodyScanner* Scan() const override { return &m_scan; }
    unsigned long long Size() const override { return m_nSize; }

    // Scans every regular file that is not empty in this many stretches (1: in one
    // go); 0, the default, leaves it to the file's length and the machine's cores.
    static unsigned s_nStretchesForTesting;

private:
    // A long regular file is scanned in stretches at once: true when that gave the
    // answer (the scan, or the problem), false when the file must be read in one go.
    bool ScanInStretches();
    // After the first read: the appended text scanned too, the file ready to be read again.
    BOOL Checked();
    // The next piece for the wire, read into piece: NUL or a failed read is a problem.
    static Problem ReadPiece(CFile& file, std::string& piece, std::size_t n, CFileException& error);
    std::size_t PieceWanted() const;
    // A file longer than a piece is read a piece ahead on a thread of its own (the
    // first while the session connects), while the last piece goes out: the piece it
    // read, its problem.
    Problem TakeReadAhead(std::string& piece);
    void AskReadAhead();
    void ReadAhead(std::stop_token stop);
    // One read of the file; false (and the problem set) on failure.
    bool ReadFile(char* p, std::size_t n, long long& got);

    std::string m_strPath;
    std::string m_strAppended;
    CFile m_file;
    CFileException m_error;
    Problem m_problem = PROBLEM_NONE;
    CBodyScanner m_scan;
    ULONGLONG m_nSize = 0;
    ULONGLONG m_nFileLeft = 0;  // of the file, as the check found it
    bool m_bKept = false;  // the body was kept from the first read
    CBodySpool m_spool;
    bool m_bFileDone = false;

    std::mutex m_aheadMutex;
    std::condition_variable_any m_aheadDone;  // a piece was asked for, or read
    bool m_bAheadWanted = false;
    std::size_t m_nAheadWanted = 0;
    std::string m_strAhead;
    Problem m_aheadProblem = PROBLEM_NONE;
    CFileException m_aheadError;
    std::jthread m_reader;  // last: stopped and joined first
};
