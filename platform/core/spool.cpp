/*
 * Wraps POSIX file calls for files and folders named by path, reporting most failures as an errno
 * value in an int& instead of throwing. CSpoolFile owns one descriptor, with -1 for none, and lets
 * go of the one it holds before it takes another. ReadSmallFile and ReplaceFile are built on it,
 * while the folder, rename and remove functions work on paths alone. StateHome picks the base
 * folder for saved state, and FaultPoint can kill the process at a named step.
 */
#include "platform/spool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

CSpoolFile& CSpoolFile::operator=(CSpoolFile&& other) noexcept
{
    // Without this test, moving an object onto itself would close its own descriptor and leave it
    // empty.
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool CSpoolFile::Create(const std::string& path, int& error)
{
    Close();
    // O_EXCL makes the call fail with EEXIST when the name is taken, so true means that this call
    // made the file. The mode lets only its owner read or write it.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    error = m_fd < 0 ? errno : 0;
    return m_fd >= 0;
}

bool CSpoolFile::Open(const std::string& path, int& error)
{
    Close();
    // O_NONBLOCK keeps the open of a FIFO from hanging until a writer comes; the type check below
    // then turns it away. O_NOFOLLOW refuses a symbolic link as the last component.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    // The check uses the descriptor, not the path, so it judges the very object that was opened.
    // m_fd is set only after it passes, so a failed Open leaves the object closed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    error = 0;
    return true;
}

// A single write may take only part of the data. If 4096 of 10000 bytes go out, the loop carries
// on 4096 bytes further with 5904 left. error is set only on failure.
bool CSpoolFile::Write(const void* p, std::size_t n, int& error)
{
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = ::write(m_fd, c, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        c += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool CSpoolFile::Sync(int& error)
{
    if (::fsync(m_fd) == 0)
        return true;
    error = errno;
    return false;
}

// Never waits: a lock held elsewhere gives false at once, as does any other error except an
// interrupted call, which is tried again.
bool CSpoolFile::TryLock()
{
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// True while path still names the open file itself. Inode and device must both match, since inode
// numbers repeat across file systems; lstat keeps a link to the file from counting as the file.
bool CSpoolFile::StillAt(const std::string& path) const
{
    struct stat mine {}, there {};
    if (m_fd < 0 || ::fstat(m_fd, &mine) != 0 || ::lstat(path.c_str(), &there) != 0)
        return false;
    return mine.st_ino == there.st_ino && mine.st_dev == there.st_dev && mine.st_nlink > 0;
}

// pread leaves the descriptor's own offset alone, so reads here do not disturb Write. Returns 0 at
// the end of the file and -1 with errno set on failure.
long long CSpoolFile::ReadAt(void* p, std::size_t n, unsigned long long position) const
{
    for (;;) {
        ssize_t r = ::pread(m_fd, p, n, static_cast<off_t>(position));
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

long long CSpoolFile::Size() const
{
    struct stat st {};
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

void CSpoolFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool MakeFolders(const std::string& path, int& error)
{
    error = 0;
    // Starting at 1 skips the leading slash. For "/a/b" the prefixes tried are "/a" at 2 and
    // "/a/b" at 4, the end of the path counting as a separator.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = errno;
            return false;
        }
    }
    // mkdir also reports EEXIST when a plain file has the name, so the finished path must still
    // prove to be a folder. An empty path fails here too.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = ENOTDIR;
        return false;
    }
    return true;
}

// A file's own fsync need not save its directory entry; syncing the folder makes a new, renamed or
// removed name last through a crash.
bool SyncFolder(const std::string& path, int& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    error = ok ? 0 : errno;
    ::close(fd);
    return ok;
}

bool RenameFile(const std::string& from, const std::string& to, int& error)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    error = errno;
    return false;
}

bool RemoveFile(const std::string& path, int& error)
{
    if (::unlink(path.c_str()) == 0)
        return true;
    error = errno;
    return false;
}

std::vector<std::string> FolderEntries(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    // readdir gives no particular order, so sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::time_t FileModified(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Reads until ReadAt returns 0. If the open fails, bytes is untouched; if a later read fails, it
// holds what was read so far.
bool ReadSmallFile(const std::string& path, std::string& bytes)
{
    CSpoolFile file;
    int error = 0;
    if (!file.Open(path, error))
        return false;
    bytes.clear();
    char buf[4096];
    for (unsigned long long at = 0;;) {
        long long n = file.ReadAt(buf, sizeof buf, at);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buf, static_cast<std::size_t>(n));
        at += static_cast<unsigned long long>(n);
    }
}

bool ReplaceFile(const std::string& path, const std::string& bytes, int& error)
{
    static std::atomic<unsigned> s_count{0};
    // Process id and counter keep concurrent calls apart, as in "x.new-120-1" and "x.new-120-2".
    // The temporary stays in the target's folder because rename cannot cross file systems.
    std::string temporary = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count);
    CSpoolFile file;
    if (!file.Create(temporary, error))
        return false;
    bool ok = file.Write(bytes.data(), bytes.size(), error);
    file.Close();
    if (ok && RenameFile(temporary, path, error))
        return true;
    // The cleanup gets its own error variable so that the caller still sees why the write or
    // rename failed.
    int ignored = 0;
    RemoveFile(temporary, ignored);
    return false;
}

bool AppendToFile(const std::string& path, const std::string& bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // One write in append mode puts the bytes at the current end of the file; a short write counts
    // as failure and is not continued.
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
}

std::string SystemErrorText(int error) { return std::strerror(error); }

std::string StateHome()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute path counts; a relative one would follow the working folder.
    if (state && state[0] == '/')
        return state;
    const char* home = std::getenv("HOME");
    std::string base = home && *home ? home : "";
    if (base.empty()) {
        // The user database is asked only when HOME is unset or empty.
        if (const passwd* pw = ::getpwuid(::getuid()))
            base = pw->pw_dir ? pw->pw_dir : "";
    }
    return base + "/.local/state";
}

// The variable holds a name, optionally with "@" and a number: "name@3" kills the process on the
// third pass through that point, a bare "name" on the first. Passes through other points are not
// counted. SIGKILL cannot be caught, so no handlers or destructors run.
void FaultPoint(const char* name)
{
    static const char* const wanted = std::getenv("WENDLOW_FAULT_POINT");
    if (!wanted || !*wanted)
        return;
    static std::atomic<int> passes{0};
    const char* at = std::strchr(wanted, '@');
    std::size_t n = at ? static_cast<std::size_t>(at - wanted) : std::strlen(wanted);
    if (std::strlen(name) != n || std::strncmp(wanted, name, n) != 0)
        return;
    int nth = at ? std::atoi(at + 1) : 1;
    if (++passes >= nth)
        ::raise(SIGKILL);
}

}  // namespace platform
