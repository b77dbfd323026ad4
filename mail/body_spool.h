// A body held back until the header before it is settled (it must be read whole to
// know whether it needs MIME's encoding, and standard input can be read only once).
// The first nInMemory bytes stay in memory; the rest goes to an unnamed scratch
// file, so that memory stays the same whatever the body's size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/file.h"

class CBodySpool {
public:
    explicit CBodySpool(std::size_t nInMemory) : m_nInMemory(nInMemory) {}

    // FALSE when the scratch file cannot be made or written (GetError says why).
    BOOL Add(const char* p, std::size_t n);
    // Reading back, from the start; Add may not follow.
    BOOL Rewind();
    // Appends the next stretch (at most about nMax bytes) to out; FALSE at the end or
    // on a failed read (Failed).
    BOOL Next(std::string& out, std::size_t nMax);

    bool Failed() const { return m_bFailed; }
    std::string GetError() const { return m_error.GetErrorMessage(); }
    bool InFile() const { return m_bFile; }
    bool Empty() const { return m_memory.empty(); }

private:
    std::size_t m_nInMemory;
    std::string m_memory;
    std::size_t m_nMemoryRead = 0;
    CFile m_file;
    bool m_bFile = false;
    bool m_bFailed = false;
    CFileException m_error;
};
