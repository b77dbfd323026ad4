#include "platform/core/profile_store.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::profile {
namespace {

// "/a//b/./c/../" as "/a/b"; relative paths are taken from the working folder.
std::string CleanAbsolute(const std::string& path)
{
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[PATH_MAX];
        full = std::string(::getcwd(cwd, sizeof cwd) ? cwd : "") + "/" + full;
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < full.size()) {
        std::size_t j = full.find('/', i);
        if (j == std::string::npos)
            j = full.size();
        std::string part = full.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string UserFolder()
{
    std::string home = Env("XDG_CONFIG_HOME");
    if (!home.empty())
        return home;
    std::string user = Env("HOME");
    return CleanAbsolute(user.empty() ? "/" : user) + "/.config";
}

// In the order QSettings reads them: the application's file and the company's in
// the user's folder, then the application's files of the system folders, then
// their company files.
}  // namespace

std::vector<std::string> StoreFiles(const std::string& company, const std::string& application)
{
    const std::string app = "/" + company + "/" + application + ".conf";
    const std::string org = "/" + company + ".conf";
    std::vector<std::string> system;
    std::string dirs = Env("XDG_CONFIG_DIRS");
    if (dirs.empty())
        dirs = "/etc/xdg";
    for (std::size_t i = 0; i <= dirs.size();) {
        std::size_t j = std::min(dirs.find(':', i), dirs.size());
        if (j > i)
            system.push_back(dirs.substr(i, j - i));
        i = j + 1;
    }
    std::vector<std::string> files;
    const std::string user = UserFolder();
    if (!application.empty())
        files.push_back(CleanAbsolute(user + app));
    files.push_back(CleanAbsolute(user + org));
    if (!application.empty())
        for (const std::string& dir : system)
            files.push_back(CleanAbsolute(dir + app));
    for (const std::string& dir : system)
        files.push_back(CleanAbsolute(dir + org));
    return files;
}

// A file's keys, kept while the file is the same: the same inode and device, size,
// modification and change time. A save by QSettings (or most editors) puts a new file
// in place, and any write in place changes the change time.
namespace {

struct CachedFile {
    struct stat id {};
    FileKeys keys;
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

const FileKeys& KeysOf(const std::string& path)
{
    // Entries stay (a missing file has none), so what a View holds stays valid.
    static std::map<std::string, CachedFile> cache;
    CachedFile& entry = cache[path];
    auto missing = [&]() -> const FileKeys& {
        entry = {};
        return entry.keys;
    };
    struct stat st {};
    // A missing or unreadable file, or a folder, has no keys.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return missing();
    if (SameFile(entry.id, st))
        return entry.keys;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return missing();
    }
    std::string data;
    char buf[16384];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            data.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    entry.id = st;
    entry.keys = ParseIni(data);
    return entry.keys;
}

}  // namespace platform::profile
