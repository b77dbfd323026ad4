/*
 * Keeps a body in two places, in the order its bytes came: Add fills memory to its limit, then a
 * scratch file that the first overflow creates. After Rewind, Next gives back the memory part
 * first, then the file.
 */
#include "mail/body_spool.h"

#include <algorithm>

BOOL CBodySpool::Add(const char* p, std::size_t n)
{
    // The room left, never below zero: with a limit of 10 and 8 bytes held, a 5-byte piece puts 2
    // here and 3 in the file.
    std::size_t keep = std::min(n, m_nInMemory - std::min(m_nInMemory, m_memory.size()));
    m_memory.append(p, keep);
    if (keep == n)
        return TRUE;
    if (!m_bFile) {
        if (!m_file.OpenTemporary(&m_error)) {
            m_bFailed = true;
            return FALSE;
        }
        m_bFile = true;
    }
    if (m_file.Write(p + keep, n - keep, &m_error) < 0) {
        m_bFailed = true;
        return FALSE;
    }
    return TRUE;
}

BOOL CBodySpool::Rewind()
{
    m_nMemoryRead = 0;
    if (m_bFile && m_file.Seek(0, CFile::begin) != 0) {
        m_bFailed = true;
        return FALSE;
    }
    return !m_bFailed;
}

BOOL CBodySpool::Next(std::string& out, std::size_t nMax)
{
    if (m_nMemoryRead < m_memory.size()) {
        std::size_t take = std::min(nMax, m_memory.size() - m_nMemoryRead);
        out.append(m_memory, m_nMemoryRead, take);
        m_nMemoryRead += take;
        return TRUE;
    }
    if (!m_bFile || m_bFailed)
        return FALSE;
    std::size_t old = out.size();
    out.resize(old + nMax);
    LONGLONG n = m_file.Read(out.data() + old, nMax, &m_error);
    // A failed read counts as zero bytes, which returns out to its old length.
    out.resize(old + static_cast<std::size_t>(std::max<LONGLONG>(n, 0)));
    m_bFailed = n < 0;
    return n > 0;
}
