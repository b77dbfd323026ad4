#include "mail/body_source.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "mail/exit_status.h"
#include "mail/smtp_message.h"

namespace {

// Of a body that can be read only once, the start that stays in memory (a short
// pipe needs no scratch file).
constexpr std::size_t KEPT_IN_MEMORY = 1024 * 1024;

// A file this long or longer is scanned in stretches, one thread each; below, the
// threads would cost more than they save.
constexpr LONGLONG STRETCHES_FROM = 8LL << 20;
constexpr unsigned MAX_STRETCHES = 8;
// Small enough that what a read brings is still in the core's cache for the scan.
constexpr std::size_t STRETCH_READ = 64 * 1024;

// Part of the file for one thread: from just after the first line end (CR or LF) at
// or after its nominal start - 1 to just after the first one at or after its nominal
// end - 1 (or to the end of the file for the last), so that the stretches meet
// where one line ends and the next begins, and no line or character runs across.
struct CStretch {
    ULONGLONG nominalFrom = 0;
    ULONGLONG nominalTo = 0;  // 0: to the end of the file
    ULONGLONG from = 0;       // what was scanned
    ULONGLONG to = 0;
    CBodyScanner scan;
    CBodyFileSource::Problem problem = CBodyFileSource::PROBLEM_NONE;
    CFileException error;
};

const char* FindLineEnd(const char* p, const char* end)
{
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

// Another stretch's NUL or failed read sets stop: the answer is known.
void ScanStretch(const CFile& file, CStretch& s, std::atomic<bool>& stop)
{
    auto buf = std::make_unique_for_overwrite<char[]>(STRETCH_READ);
    bool bStarted = s.nominalFrom == 0;
    ULONGLONG pos = bStarted ? 0 : s.nominalFrom - 1;
    auto fail = [&](CBodyFileSource::Problem problem) {
        s.problem = problem;
        stop = true;
    };
    while (!stop) {
        LONGLONG got = file.ReadAt(buf.get(), STRETCH_READ, pos, &s.error);
        if (got < 0)
            return fail(CBodyFileSource::PROBLEM_UNREADABLE);
        if (got == 0) {
            // The end of the file: before this stretch began, or within it.
            s.to = pos;
            if (!bStarted)
                s.from = pos;
            return;
        }
        const char* p = buf.get();
        const char* end = p + got;
        if (!bStarted) {
            const char* e = FindLineEnd(p, end);
            // Skipped bytes are the stretch before's, but a NUL there is the body's all
            // the same (and a sparse file may hold nothing else).
            if (std::memchr(p, '\0', static_cast<std::size_t>(e - p)))
                return fail(CBodyFileSource::PROBLEM_NUL);
            if (e == end) {
                pos += static_cast<ULONGLONG>(got);
                continue;
            }
            p = e + 1;
            bStarted = true;
            s.from = pos + static_cast<ULONGLONG>(p - buf.get());
            if (s.nominalTo != 0 && s.from >= s.nominalTo) {
                // One line covers the whole stretch: the one before takes it.
                s.to = s.from;
                return;
            }
        }
        const char* stopAt = end;
        if (s.nominalTo != 0 && pos + static_cast<ULONGLONG>(got) >= s.nominalTo) {
            // The nominal end is in this read: on to the first line end from there.
            const char* last = buf.get() + static_cast<std::ptrdiff_t>(s.nominalTo - 1 - std::min(pos, s.nominalTo - 1));
            if (const char* e = FindLineEnd(std::max(p, last), end); e != end)
                stopAt = e + 1;
        }
        s.scan.Feed(p, static_cast<std::size_t>(stopAt - p));
        if (s.scan.HasNul())
            return fail(CBodyFileSource::PROBLEM_NUL);
        if (stopAt != end) {
            s.to = pos + static_cast<ULONGLONG>(stopAt - buf.get());
            return;
        }
        pos += static_cast<ULONGLONG>(got);
    }
}

}  // namespace

CBodyFileSource::CBodyFileSource(std::string strPath, std::string strAppended)
    : m_strPath(std::move(strPath)), m_strAppended(std::move(strAppended)), m_spool(KEPT_IN_MEMORY)
{
}

CBodyFileSource::Problem CBodyFileSource::ReadPiece(CFile& file, std::string& piece, std::size_t n,
                                                     CFileException& error)
{
    piece.resize(n);
    LONGLONG got = file.Read(piece.data(), n, &error);
    piece.resize(static_cast<std::size_t>(std::max<LONGLONG>(got, 0)));
    if (got < 0)
        return PROBLEM_UNREADABLE;
    return std::memchr(piece.data(), '\0', piece.size()) ? PROBLEM_NUL : PROBLEM_NONE;
}

bool CBodyFileSource::ReadFile(char* p, std::size_t n, long long& got)
{
    got = m_file.Read(p, n, &m_error);
    if (got < 0)
        m_problem = PROBLEM_UNREADABLE;
    return got >= 0;
}

BOOL CBodyFileSource::Check()
{
    if (!m_file.Open(m_strPath.c_str(), CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary, &m_error)) {
        m_problem = PROBLEM_UNREADABLE;
        return FALSE;
    }
    // Memory follows what was read, never the size the file claims (a sparse file or
    // a device claims anything).
    m_bKept = m_file.Seek(0, CFile::current) < 0;
    if (!m_bKept && ScanInStretches())
        return Checked();
    m_problem = PROBLEM_NONE;
    m_scan = CBodyScanner();
    m_nSize = 0;
    // Uninitialised: a short file touches only the pages it fills.
    auto piece = std::make_unique_for_overwrite<char[]>(SMTP_BODY_PIECE);
    for (long long got; ReadFile(piece.get(), SMTP_BODY_PIECE, got) && got > 0;) {
        // The scan finds NULs too; the first one ends the read (/dev/zero never ends
        // by itself).
        m_scan.Feed(piece.get(), static_cast<std::size_t>(got));
        if (m_scan.HasNul()) {
            m_problem = PROBLEM_NUL;
            break;
        }
        m_nSize += static_cast<ULONGLONG>(got);
        if (m_bKept && !m_spool.Add(piece.get(), static_cast<std::size_t>(got))) {
            m_problem = PROBLEM_SPOOL;
            break;
        }
    }
    return Checked();
}

unsigned CBodyFileSource::s_nStretchesForTesting = 0;

std::size_t CBodyFileSource::PieceWanted() const
{
    // No more than the check saw: the header was decided on that, and a file that
    // grows meanwhile (a log) would otherwise go out unscanned, a byte a read.
    return static_cast<std::size_t>(std::min<ULONGLONG>(SMTP_BODY_PIECE, m_nFileLeft));
}

CBodyFileSource::Problem CBodyFileSource::TakeReadAhead(std::string& piece)
{
    std::unique_lock lock(m_aheadMutex);
    m_aheadDone.wait(lock, [this] { return !m_bAheadWanted; });
    piece.swap(m_strAhead);
    m_error = m_aheadError;
    return m_aheadProblem;
}

void CBodyFileSource::AskReadAhead()
{
    {
        std::lock_guard lock(m_aheadMutex);
        m_nAheadWanted = PieceWanted();
        m_bAheadWanted = true;
    }
    m_aheadDone.notify_all();
}

void CBodyFileSource::ReadAhead(std::stop_token stop)
{
    std::unique_lock lock(m_aheadMutex);
    while (m_aheadDone.wait(lock, stop, [this] { return m_bAheadWanted; })) {
        // The buffer and the file are this thread's until the piece is taken.
        const std::size_t n = m_nAheadWanted;
        lock.unlock();
        Problem problem = ReadPiece(m_file, m_strAhead, n, m_aheadError);
        lock.lock();
        m_aheadProblem = problem;
        m_bAheadWanted = false;
        m_aheadDone.notify_all();
    }
}

bool CBodyFileSource::ScanInStretches()
{
    const LONGLONG nLength = m_file.GetLength();
    if (nLength < (s_nStretchesForTesting ? 1 : STRETCHES_FROM))
        return false;
    const unsigned nThreads =
        s_nStretchesForTesting ? s_nStretchesForTesting
                               : std::min({MAX_STRETCHES, std::max(1u, std::thread::hardware_concurrency()),
                                           static_cast<unsigned>(nLength / (STRETCHES_FROM / 2))});
    if (nThreads < 2)
        return false;
    std::vector<CStretch> stretches(nThreads);
    const auto nEach = static_cast<ULONGLONG>(nLength) / nThreads;
    for (unsigned i = 0; i < nThreads; ++i) {
        stretches[i].nominalFrom = i * nEach;
        stretches[i].nominalTo = i + 1 < nThreads ? (i + 1) * nEach : 0;
    }
    std::atomic<bool> stop{false};
    bool bAllStarted = true;
    {
        std::vector<std::jthread> threads;
        try {
            for (unsigned i = 1; i < nThreads; ++i)
                threads.emplace_back([&, i] { ScanStretch(m_file, stretches[i], stop); });
        } catch (const std::system_error&) {
            // No more threads to be had: the ones started stop, the file is read in one go.
            bAllStarted = false;
            stop = true;
        }
        if (bAllStarted)
            ScanStretch(m_file, stretches[0], stop);
    }
    if (!bAllStarted)
        return false;
    for (CStretch& s : stretches) {
        if (s.problem != PROBLEM_NONE) {
            m_problem = s.problem;
            m_error = s.error;
            return true;
        }
    }
    // Stretches that do not meet saw a file that changed meanwhile: read it again
    // in one go.
    for (unsigned i = 1; i < nThreads; ++i) {
        if (stretches[i].from != stretches[i - 1].to)
            return false;
    }
    for (const CStretch& s : stretches) {
        if (s.to > s.from)
            m_scan.Join(s.scan);
    }
    m_nSize = stretches.back().to;
    return true;
}

BOOL CBodyFileSource::Checked()
{
    m_nFileLeft = m_nSize;
    if (m_problem != PROBLEM_NONE)
        return FALSE;
    m_scan.Feed(m_strAppended.data(), m_strAppended.size());
    m_scan.Finish();
    m_nSize += m_strAppended.size();
    if (m_bKept) {
        m_file.Close();
        if (!m_spool.Rewind()) {
            m_problem = PROBLEM_SPOOL;
            return FALSE;
        }
    } else if (m_file.Seek(0, CFile::begin) != 0) {
        m_error.m_lOsError = errno;
        m_problem = PROBLEM_UNREADABLE;
        return FALSE;
    } else if (m_nFileLeft > SMTP_BODY_PIECE) {
        // The first piece is read while the session connects. Without a thread to be
        // had, each piece is read in its turn.
        try {
            m_reader = std::jthread([this](std::stop_token stop) { ReadAhead(stop); });
            AskReadAhead();
        } catch (const std::system_error&) {
        }
    }
    return TRUE;
}

BOOL CBodyFileSource::NextPiece(std::string& piece)
{
    if (m_problem != PROBLEM_NONE)
        return FALSE;
    if (!m_bFileDone) {
        if (m_bKept) {
            piece.clear();
            if (m_spool.Next(piece, SMTP_BODY_PIECE))
                return TRUE;
            if (m_spool.Failed()) {
                m_problem = PROBLEM_SPOOL;
                return FALSE;
            }
            m_bFileDone = true;
        } else {
            // A file that changed since it was checked fails here.
            m_problem = m_reader.joinable() ? TakeReadAhead(piece) : ReadPiece(m_file, piece, PieceWanted(), m_error);
            if (m_problem != PROBLEM_NONE)
                return FALSE;
            m_nFileLeft -= std::min<ULONGLONG>(m_nFileLeft, piece.size());
            if (!piece.empty()) {
                if (m_reader.joinable())
                    AskReadAhead();
                return TRUE;
            }
            m_bFileDone = true;
        }
    }
    piece.swap(m_strAppended);
    m_strAppended.clear();
    return !piece.empty();
}

std::string CBodyFileSource::FailureText() const
{
    switch (m_problem) {
    case PROBLEM_NUL:
        return "The message file \"" + m_strPath + "\" holds a NUL byte; only plain text can be sent.";
    case PROBLEM_SPOOL:
        // A pipe's body waits in a scratch file: the disk may be full.
        return "Cannot keep the message file \"" + m_strPath + "\" until it is sent: " + GetReason() + ".";
    case PROBLEM_UNREADABLE:
        return "Cannot read the message file \"" + m_strPath + "\": " + GetReason() + ".";
    default:
        return {};
    }
}

int CBodyFileSource::FailureExitStatus() const
{
    return m_problem == PROBLEM_NUL ? EXIT_DATAERR : m_problem == PROBLEM_SPOOL ? EXIT_TEMPFAIL : EXIT_NOINPUT;
}
