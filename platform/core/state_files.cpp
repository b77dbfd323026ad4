/*
 * Stores state files in folders below the user's state home, passing reasons for failure through
 * an optional CFileException. Folder makes and returns a folder path, and WriteFileAtomically puts
 * a complete file in such a folder by way of a hidden temporary. NamesIn leaves hidden names out,
 * so an unfinished write does not show up in its list. CFileLock holds an exclusive lock for as
 * long as it keeps its descriptor open.
 */
#include "platform/state_files.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/spool.h"

namespace platform::state {
namespace {

// Callers that do not need the reason pass null.
void SetError(CFileException* pError, int e)
{
    if (pError)
        pError->m_lOsError = e;
}

// Each missing folder of the path, made in turn.
bool MakeFolders(const std::string& path)
{
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST above may have come from a plain file, so the whole path is checked to be a folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SyncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as failure, otherwise the loop might never end.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Returns an empty string on failure. An empty sub gives the "wendlow" folder itself, without a
// trailing slash.
std::string Folder(const std::string& sub, CFileException* pError)
{
    // The Outbox's rule for the base, so that drafts always sit beside it.
    std::string base = platform::StateHome();
    // StateHome checks XDG_STATE_HOME for a leading slash but not HOME, so a relative base can
    // still arrive and is refused here.
    if (base.empty() || base[0] != '/') {
        SetError(pError, ENOENT);
        return {};
    }
    std::string folder = base + "/wendlow" + (sub.empty() ? "" : "/" + sub);
    if (!MakeFolders(folder)) {
        SetError(pError, errno ? errno : ENOTDIR);
        return {};
    }
    return folder;
}

// The order matters: data is written and synced before the rename, so the final name shows either
// the old content or all of the new. A failure before the rename leaves the old file as it was.
BOOL WriteFileAtomically(const std::string& folder, const std::string& name, const std::string& bytes,
                         CFileException* pError)
{
    // Hidden, so that readers of the folder never take it for a finished file.
    std::string temp = folder + "/." + name + "." + std::to_string(::getpid()) + ".new";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetError(pError, errno);
        return FALSE;
    }
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // Saved at once, because close and unlink below may overwrite errno.
    int e = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), (folder + "/" + name).c_str()) != 0) {
        e = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        SetError(pError, e ? e : EIO);
        return FALSE;
    }
    // Makes the rename itself last through a crash. The new file is already in place by now, so
    // the outcome does not change the result.
    SyncFolder(folder);
    return TRUE;
}

// A failed read returns FALSE with the part read so far left in bytes; only reaching the end gives
// TRUE.
BOOL ReadWholeFile(const std::string& path, std::string& bytes, CFileException* pError)
{
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead | CFile::typeBinary, pError))
        return FALSE;
    bytes.clear();
    char buffer[16384];
    for (;;) {
        LONGLONG n = file.Read(buffer, sizeof buffer, pError);
        if (n < 0)
            return FALSE;
        if (n == 0)
            return TRUE;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::vector<std::string> NamesIn(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // The length test also keeps the subtraction below from wrapping. With the suffix ".txt",
        // "a.txt" passes, while a name no longer than the suffix is dropped.
        if (name.empty() || name[0] == '.' || name.size() <= suffix.size())
            continue;
        if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Follows symbolic links, and returns -1 on failure so that a real time of 0 stays distinct.
long long ModifiedTime(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_mtime);
}

// A file that is already gone counts as removed, so repeating the call does no harm.
BOOL RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

CFileLock& CFileLock::operator=(CFileLock&& other) noexcept
{
    if (this != &other) {
        Unlock();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

// Any lock held before is given up first, even if the new one then cannot be had. The lock file is
// created when missing and stays on disk after Unlock.
BOOL CFileLock::TryLock(const std::string& path)
{
    Unlock();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return FALSE;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return FALSE;
    }
    m_fd = fd;
    return TRUE;
}

// Closing the descriptor releases the flock, so no separate unlock call is made.
void CFileLock::Unlock()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace platform::state
