// Files, for reading. Open does not create a missing file, and it refuses a
// directory; failures come back as FALSE (or -1) with the reason kept, never thrown.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;

// Why an operation on a file failed.
class CFileException {
public:
    int m_lOsError = 0;  // the system's error number
    // The system's text for the reason, for example "No such file or directory".
    std::string GetErrorMessage() const;
};

// What tells a file's content apart from a later one's: a file that still has these
// after it was read was not replaced or changed meanwhile.
struct CFileIdentity {
    ULONGLONG dev = 0, ino = 0, size = 0;
    LONGLONG mtimeNs = 0, ctimeNs = 0;
    bool bRegular = false;
    bool operator==(const CFileIdentity&) const = default;
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        shareDenyNone = 0x0040,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens an existing regular file for reading (the only mode the system uses).
    BOOL Open(const char* lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
    // Opens a regular file only, without waiting on a FIFO or taking a terminal:
    // anything else fails with EINVAL (a device, a pipe, a socket) or EISDIR.
    BOOL OpenRegular(const char* lpszFileName, CFileException* pError = nullptr);
    // The open file's identity; FALSE when it cannot be found.
    BOOL GetIdentity(CFileIdentity& id) const;
    // The identity of the file a path names now (symbolic links followed).
    static BOOL GetIdentity(const char* lpszFileName, CFileIdentity& id, CFileException* pError = nullptr);
    // A scratch file in $TMPDIR (else /tmp), open for writing and reading, that has no
    // name: it is gone once closed, even when the process is killed.
    BOOL OpenTemporary(CFileException* pError = nullptr);
    // Writes all nCount bytes; returns nCount, or -1.
    LONGLONG Write(const void* lpBuf, ULONGLONG nCount, CFileException* pError = nullptr);
    // Reads up to nCount bytes, as many as one system read gives (fewer is not the
    // end); returns how many were read (0 at the end) or -1.
    LONGLONG Read(void* lpBuf, ULONGLONG nCount, CFileException* pError = nullptr);
    // The same at nPosition, leaving the file's position alone; several threads may
    // read one file so at once.
    LONGLONG ReadAt(void* lpBuf, ULONGLONG nCount, ULONGLONG nPosition, CFileException* pError = nullptr) const;
    // The length of the file, or -1 when it cannot be found.
    LONGLONG GetLength() const;
    // Returns the new position, or -1.
    LONGLONG Seek(LONGLONG lOff, UINT nFrom);
    void Close();

private:
    int m_hFile = -1;
};
