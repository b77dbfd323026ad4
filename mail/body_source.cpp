#include "mail/body_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "mail/smtp_message.h"

CBodyFileSource::CBodyFileSource(std::string strPath, std::string strAppended)
    : m_strPath(std::move(strPath)), m_strAppended(std::move(strAppended)), m_spool(SMTP_BODY_PIECE)
{
}

bool CBodyFileSource::ReadFile(char* p, std::size_t n, long long& got, bool bFindNul)
{
    got = m_file.Read(p, n, &m_error);
    if (got < 0) {
        m_problem = PROBLEM_UNREADABLE;
        return false;
    }
    if (bFindNul && std::memchr(p, '\0', static_cast<std::size_t>(got))) {
        m_problem = PROBLEM_NUL;
        return false;
    }
    return true;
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
    // Uninitialised: a short file touches only the pages it fills.
    auto piece = std::make_unique_for_overwrite<char[]>(SMTP_BODY_PIECE);
    for (long long got; ReadFile(piece.get(), SMTP_BODY_PIECE, got, false) && got > 0;) {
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
            // As much as the check found left, and a byte more to see the end.
            piece.resize(static_cast<std::size_t>(std::min<ULONGLONG>(SMTP_BODY_PIECE, m_nFileLeft + 1)));
            long long got = 0;
            // A file that changed since it was checked fails here.
            if (!ReadFile(piece.data(), piece.size(), got, true))
                return FALSE;
            piece.resize(static_cast<std::size_t>(got));
            m_nFileLeft -= std::min<ULONGLONG>(m_nFileLeft, static_cast<ULONGLONG>(got));
            if (got > 0)
                return TRUE;
            m_bFileDone = true;
        }
    }
    piece.swap(m_strAppended);
    m_strAppended.clear();
    return !piece.empty();
}
