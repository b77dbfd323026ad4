// Files the program keeps for itself between runs (drafts), under
// $XDG_STATE_HOME/wendlow/ (default ~/.local/state/wendlow/). A file is replaced
// whole or not at all, and a lock held on it goes with the process that held it.
#pragma once

#include <string>
#include <vector>

#include "platform/file.h"

namespace platform::state {

// $XDG_STATE_HOME/wendlow/<sub>, made with mode 0700 where missing; empty (with the
// reason in pError) when it cannot be made.
std::string Folder(const std::string& sub, CFileException* pError = nullptr);

// folder/name holds bytes afterwards, or what it held before: the bytes go to a new
// file beside it, are synced, renamed over it, and the folder is synced.
BOOL WriteFileAtomically(const std::string& folder, const std::string& name, const std::string& bytes,
                         CFileException* pError = nullptr);
BOOL ReadWholeFile(const std::string& path, std::string& bytes, CFileException* pError = nullptr);
// Names in the folder that end in suffix (hidden ones left out), in no set order.
std::vector<std::string> NamesIn(const std::string& folder, const std::string& suffix);
// Seconds since the epoch of the file's last change; -1 when it is missing.
long long ModifiedTime(const std::string& path);
BOOL RemoveFile(const std::string& path);

// An exclusive lock (flock) on a file, made when missing. The kernel lets go of it
// when the process ends, however it ends, so a lock nobody holds marks a file whose
// owner has gone.
class CFileLock {
public:
    CFileLock() = default;
    ~CFileLock() { Unlock(); }
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;
    CFileLock(CFileLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CFileLock& operator=(CFileLock&& other) noexcept;

    // TRUE once held; FALSE when another holds it or the file cannot be made.
    BOOL TryLock(const std::string& path);
    void Unlock();
    BOOL IsLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace platform::state
