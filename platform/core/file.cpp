/*
 * Wraps a Linux file descriptor kept in m_hFile, where a negative value means that none is open.
 * Open, OpenRegular and OpenTemporary first close what was held and store the new descriptor only
 * once their checks pass, so a failed open leaves the object closed. Read, Write and Seek share
 * the descriptor's kernel offset; ReadAt, GetLength and GetIdentity leave it alone. Failures come
 * back as FALSE or -1, and the methods that take a CFileException also leave the errno value in
 * it.
 */
#include "platform/file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The exception object is optional, so a null pointer means that the caller wants the return value
// alone.
void SetError(CFileException* pError, int e)
{
    if (pError)
        pError->m_lOsError = e;
}
}  // namespace

std::string CFileException::GetErrorMessage() const { return std::strerror(m_lOsError); }

CFile::~CFile() { Close(); }

BOOL CFile::Open(const char* lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    Close();
    // The low two bits of the flags carry the access mode, and reading is the one accepted. A null
    // or empty name gives ENOENT; a usable name with another mode gives EINVAL.
    if (!lpszFileName || !*lpszFileName || (nOpenFlags & 0x3) != modeRead) {
        SetError(pError, lpszFileName && *lpszFileName ? EINVAL : ENOENT);
        return FALSE;
    }
    int fd = ::open(lpszFileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(pError, errno);
        return FALSE;
    }
    // A directory opens for reading on Linux; the reader wants a file.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // Stored before the close, which may change errno. As st starts zeroed, a failed fstat
        // does not look like a directory and errno is reported.
        SetError(pError, S_ISDIR(st.st_mode) ? EISDIR : errno);
        ::close(fd);
        return FALSE;
    }
    m_hFile = fd;
    return TRUE;
}

namespace {
CFileIdentity IdentityOf(const struct stat& st)
{
    CFileIdentity id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = static_cast<ULONGLONG>(st.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    id.mtimeNs = static_cast<LONGLONG>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.ctimeNs = static_cast<LONGLONG>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    id.bRegular = S_ISREG(st.st_mode);
    return id;
}
}  // namespace

// The type is tested on the open descriptor, so the answer is about the very file that will be
// read, even if the name has come to mean another one.
BOOL CFile::OpenRegular(const char* lpszFileName, CFileException* pError)
{
    Close();
    if (!lpszFileName || !*lpszFileName) {
        SetError(pError, ENOENT);
        return FALSE;
    }
    // O_NONBLOCK: a FIFO put in the file's place would otherwise hold the open.
    int fd = ::open(lpszFileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        SetError(pError, errno);
        return FALSE;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetError(pError, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        ::close(fd);
        return FALSE;
    }
    // Reads of a regular file block as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_hFile = fd;
    return TRUE;
}

BOOL CFile::GetIdentity(CFileIdentity& id) const
{
    struct stat st {};
    if (m_hFile < 0 || ::fstat(m_hFile, &st) != 0)
        return FALSE;
    id = IdentityOf(st);
    return TRUE;
}

// Works from the name and leaves m_hFile out of it. As with stat, a symbolic link gives the
// identity of its target.
BOOL CFile::GetIdentity(const char* lpszFileName, CFileIdentity& id, CFileException* pError)
{
    struct stat st {};
    if (!lpszFileName || ::stat(lpszFileName, &st) != 0) {
        SetError(pError, lpszFileName ? errno : ENOENT);
        return FALSE;
    }
    id = IdentityOf(st);
    return TRUE;
}

BOOL CFile::OpenTemporary(CFileException* pError)
{
    Close();
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors can mean that O_TMPFILE itself is not supported. Others, such as a missing
    // folder or no permission, are reported without a second try.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string path = folder + "/wendlow-XXXXXX";
        // mkostemp writes the chosen name over the X's in path, and the unlink needs that name.
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(path.c_str());
    }
    if (fd < 0) {
        SetError(pError, errno);
        return FALSE;
    }
    m_hFile = fd;
    return TRUE;
}

// Repeats short writes until all of nCount is out. After a failure the result is -1 even if
// earlier rounds wrote something, and the offset has then moved.
LONGLONG CFile::Write(const void* lpBuf, ULONGLONG nCount, CFileException* pError)
{
    const char* p = static_cast<const char*>(lpBuf);
    ULONGLONG done = 0;
    while (done < nCount) {
        // A closed file is made to look like a failed write, so both go through the same error
        // path.
        ssize_t n = m_hFile < 0 ? (errno = EBADF, -1) : ::write(m_hFile, p + done, static_cast<size_t>(nCount - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetError(pError, errno);
            return -1;
        }
        done += static_cast<ULONGLONG>(n);
    }
    return static_cast<LONGLONG>(done);
}

LONGLONG CFile::Read(void* lpBuf, ULONGLONG nCount, CFileException* pError)
{
    if (m_hFile < 0) {
        SetError(pError, EBADF);
        return -1;
    }
    // What one read gives: a pipe or a terminal hands over what it has, and the
    // caller sees it without waiting for a buffer's worth more.
    for (;;) {
        ssize_t n = ::read(m_hFile, lpBuf, static_cast<size_t>(nCount));
        if (n >= 0)
            return static_cast<LONGLONG>(n);
        if (errno != EINTR) {
            SetError(pError, errno);
            return -1;
        }
    }
}

// pread takes its own position, so calls can be mixed with Read and Seek without disturbing them.
// Fewer bytes than asked may come back, and none at the end of the file.
LONGLONG CFile::ReadAt(void* lpBuf, ULONGLONG nCount, ULONGLONG nPosition, CFileException* pError) const
{
    if (m_hFile < 0) {
        SetError(pError, EBADF);
        return -1;
    }
    for (;;) {
        ssize_t n = ::pread(m_hFile, lpBuf, static_cast<size_t>(nCount), static_cast<off_t>(nPosition));
        if (n >= 0)
            return static_cast<LONGLONG>(n);
        if (errno != EINTR) {
            SetError(pError, errno);
            return -1;
        }
    }
}

LONGLONG CFile::GetLength() const
{
    struct stat st {};
    if (m_hFile < 0 || ::fstat(m_hFile, &st) != 0)
        return -1;
    return static_cast<LONGLONG>(st.st_size);
}

LONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom)
{
    if (m_hFile < 0)
        return -1;
    // Any value other than current or end counts from the start.
    int whence = nFrom == current ? SEEK_CUR : nFrom == end ? SEEK_END : SEEK_SET;
    return static_cast<LONGLONG>(::lseek(m_hFile, static_cast<off_t>(lOff), whence));
}

void CFile::Close()
{
    if (m_hFile >= 0)
        ::close(m_hFile);
    // Without this reset a second Close, such as the destructor's, could close a number the system
    // has since given to another file.
    m_hFile = -1;
}
