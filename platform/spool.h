// Files kept as a mail transport keeps its queue: made with O_EXCL, made durable
// with fsync (the file, then its folder), moved with rename, claimed with flock so
// that the kernel releases the claim when its holder dies. Failures come back as
// false with the system's error number, never thrown.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

class CSpoolFile {
public:
    CSpoolFile() = default;
    ~CSpoolFile() { Close(); }
    CSpoolFile(const CSpoolFile&) = delete;
    CSpoolFile& operator=(const CSpoolFile&) = delete;
    CSpoolFile(CSpoolFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CSpoolFile& operator=(CSpoolFile&& other) noexcept;

    // A new file (mode 0600) that must not exist yet, open for writing and reading.
    bool Create(const std::string& path, int& error);
    // An existing regular file, for reading; a link is not followed.
    bool Open(const std::string& path, int& error);
    bool Write(const void* p, std::size_t n, int& error);
    bool Sync(int& error);
    // An exclusive claim, without waiting: false while another open file holds it.
    bool TryLock();
    // The file opened is still the one at path: nobody moved or removed it since.
    bool StillAt(const std::string& path) const;
    // Up to n bytes at position; how many were read, 0 at the end, -1 on an error.
    long long ReadAt(void* p, std::size_t n, unsigned long long position) const;
    long long Size() const;
    bool IsOpen() const { return m_fd >= 0; }
    void Close();

private:
    int m_fd = -1;
};

// The folder and those above it (new ones mode 0700).
bool MakeFolders(const std::string& path, int& error);
// The folder's entries made durable (after a rename or removal in it).
bool SyncFolder(const std::string& path, int& error);
bool RenameFile(const std::string& from, const std::string& to, int& error);
bool RemoveFile(const std::string& path, int& error);
// The names in a folder, without "." and "..", sorted; empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& path);
// The file's last change, or 0 when it is not there.
std::time_t FileModified(const std::string& path);
// The whole file into bytes (small files: notes, state); false when it cannot be read.
bool ReadSmallFile(const std::string& path, std::string& bytes);
// Replaces the file by bytes in one step (a new file renamed over it), without
// fsync: for what may be lost in a crash.
bool ReplaceFile(const std::string& path, const std::string& bytes, int& error);
// Appends one piece to a log file in one write.
bool AppendToFile(const std::string& path, const std::string& bytes);
// The system's text for an error number.
std::string SystemErrorText(int error);
// $XDG_STATE_HOME, else ~/.local/state.
std::string StateHome();

// For the tests of what a kill leaves: the process kills itself (SIGKILL) here when
// WENDLOW_FAULT_POINT names this point ("point" or "point@N" for its N-th pass).
void FaultPoint(const char* name);

}  // namespace platform
