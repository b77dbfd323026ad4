#include "platform/core/profile_save.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/module.h"
#include "platform/msgbox.h"
#include "platform/wait.h"

namespace platform::profile {
namespace {

// Loaded at the first write, so that a start that only reads maps no Qt.
LazyModule<const Writer*>& WriterModule()
{
    static LazyModule<const Writer*> module{"wendlow-profile.so", "WendlowProfileWriter"};
    return module;
}

// A writer killed between making its lock file and writing its process id into it
// leaves the lock empty, and Qt would wait such a lock out for 30 s. A live writer
// fills its lock at once, so one still empty a second after it was made is stale.
void ClearEmptyLock(const std::string& store)
{
    const std::string path = store + ".lock";
    struct stat st {};
    auto empty = [&] { return ::stat(path.c_str(), &st) == 0 && st.st_size == 0; };
    if (!empty())
        return;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long long age = (now.tv_sec - st.st_mtim.tv_sec) * 1000LL + (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
    if (age < 1000 && WaitUntil([&] { return !empty(); }, static_cast<int>(1000 - std::max(age, 0LL))))
        return;
    ::unlink(path.c_str());
}

// Why the file cannot be written: QSettings tells only that it could not. Tried as
// its own save would go (a new file beside it, then the file itself), so the answer
// holds for root as for a user.
std::string WriteFailureReason(const std::string& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    std::string probe = file.substr(0, file.rfind('/') + 1) + ".wendlow-probe-XXXXXX";
    int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return std::strerror(errno);
    int err = 0;
    // Room for a profile of some size; a full disk refuses it.
    const std::string bytes(64 * 1024, '\n');
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
        err = errno ? errno : ENOSPC;
    ::close(fd);
    ::unlink(probe.c_str());
    if (err == 0 && ::access(file.c_str(), F_OK) == 0) {
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            err = errno;
        else
            ::close(fd);
    }
    return err ? std::strerror(err) : "the file could not be written";
}

}  // namespace

void UseLinkedWriter(const Writer* writer) { WriterModule().UseLinked(writer); }

// A failed write is told once, at the end of the write or of its batch, whatever
// the number of values in it; the user's action goes on without it.
bool Save(const std::string& company, const std::string& application, const std::string& file,
          const std::vector<Change>& changes)
{
    std::string error;
    const Writer* writer = WriterModule().Get(error);
    if (!writer) {
        AfxMessageBox("Wendlow cannot save its settings: " + error +
                          ". Reinstall Wendlow; until then changed settings are not saved.",
                      MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    ClearEmptyLock(file);
    if (writer->apply(company, application, changes))
        return true;
    AfxMessageBox("Wendlow could not save its settings in " + file + ": " + WriteFailureReason(file) + ".",
                  MB_OK | MB_ICONEXCLAMATION);
    return false;
}

}  // namespace platform::profile
