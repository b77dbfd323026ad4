#include "platform/profile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/profile_file.h"
#include "platform/module.h"
#include "platform/msgbox.h"
#include "platform/profile_writer.h"
#include "platform/wait.h"

namespace platform::profile {
namespace {

// Function-local, so that the application object, a global itself, may set them
// before this file's globals would be made. The program names them.
std::string& CompanyName()
{
    static std::string name;
    return name;
}
std::string& ApplicationName()
{
    static std::string name;
    return name;
}

// The changes of the live Batch, made in the file when the outermost one ends.
std::vector<Change> g_pending;
int g_batchDepth = 0;
WriteObserver g_observer = nullptr;
const Writer* g_linkedWriter = nullptr;

void Observe(const std::string& section, const std::string& key)
{
    if (g_observer)
        g_observer(section, key);
}

// A section "A\B" is the group "A/B".
std::string GroupOf(const std::string& section)
{
    std::string g = section;
    std::replace(g.begin(), g.end(), '\\', '/');
    g.erase(0, g.find_first_not_of('/'));
    g.erase(g.find_last_not_of('/') + 1);
    return g;
}

std::string KeyOf(const std::string& section, const std::string& key)
{
    std::string g = GroupOf(section);
    return g.empty() ? key : g + "/" + key;
}

Text KeyText(const std::string& key) { return NormalizedKey(FromUtf8(key)); }

// The folders QSettings keeps its files in and its way of naming them.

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
std::vector<std::string> StoreFiles()
{
    const std::string app = "/" + CompanyName() + "/" + ApplicationName() + ".conf";
    const std::string org = "/" + CompanyName() + ".conf";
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
    if (!ApplicationName().empty())
        files.push_back(CleanAbsolute(user + app));
    files.push_back(CleanAbsolute(user + org));
    if (!ApplicationName().empty())
        for (const std::string& dir : system)
            files.push_back(CleanAbsolute(dir + app));
    for (const std::string& dir : system)
        files.push_back(CleanAbsolute(dir + org));
    return files;
}

// A file's keys, kept while the file is the same: the same inode and device, size,
// modification and change time. A save by QSettings (or most editors) puts a new file
// in place, and any write in place changes the change time.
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

void ApplyChange(const Change& c, FileKeys& keys)
{
    const Text key = KeyText(c.key);
    switch (c.kind) {
    case Change::SetString:
        keys[key] = {FileValue::String, {FromUtf8(c.text)}};
        break;
    case Change::SetInt:
        keys[key] = {FileValue::String, {FromUtf8(std::to_string(c.number))}};
        break;
    case Change::Remove: {
        // A key and everything below it, in the user's file only (what the other
        // files hold still shows through, as with QSettings).
        if (key.empty()) {
            keys.clear();
            break;
        }
        const Text below = key + u'/';
        keys.erase(key);
        for (auto it = keys.lower_bound(below); it != keys.end() && it->first.compare(0, below.size(), below) == 0;)
            it = keys.erase(it);
        break;
    }
    }
}

// The files as read now, the user's file with the live Batch's changes made.
class View {
public:
    View()
    {
        for (const std::string& path : StoreFiles())
            m_files.push_back(&KeysOf(path));
        if (!g_pending.empty() && !m_files.empty()) {
            m_own = *m_files.front();
            for (const Change& c : g_pending)
                ApplyChange(c, m_own);
            m_files.front() = &m_own;
        }
    }

    const FileValue* Find(const std::string& key) const
    {
        // QSettings has no value for an empty key, whatever a file holds.
        const Text k = KeyText(key);
        if (k.empty())
            return nullptr;
        for (const FileKeys* file : m_files) {
            auto it = file->find(k);
            if (it != file->end())
                return &it->second;
        }
        return nullptr;
    }

    // The names right below group, as QSettings' childGroups or childKeys give them.
    std::vector<std::string> Children(const std::string& group, bool groups) const
    {
        Text prefix = KeyText(group);
        if (!prefix.empty())
            prefix += u'/';
        std::vector<Text> names;
        for (const FileKeys* file : m_files) {
            for (auto it = file->lower_bound(prefix); it != file->end() && it->first.compare(0, prefix.size(), prefix) == 0;
                 ++it) {
                Text rest = it->first.substr(prefix.size());
                std::size_t slash = rest.find(u'/');
                if (groups && slash != Text::npos)
                    names.push_back(rest.substr(0, slash));
                else if (!groups && slash == Text::npos)
                    names.push_back(rest);
            }
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::vector<std::string> out;
        for (const Text& name : names)
            out.push_back(ToUtf8(name));
        return out;
    }

private:
    std::vector<const FileKeys*> m_files;
    FileKeys m_own;
};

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

// Loaded at the first write, so that a start that only reads maps no Qt.
const Writer* LoadWriter(std::string& error)
{
    if (g_linkedWriter)
        return g_linkedWriter;
    static std::string why;
    static const Writer* writer = [] {
        using Entry = const Writer* (*)();
        auto entry = reinterpret_cast<Entry>(LoadProgramModule("wendlow-profile.so", "WendlowProfileWriter", why));
        return entry ? entry() : nullptr;
    }();
    if (!writer)
        error = why;
    return writer;
}

// Strings whose write failed, by key, for the rest of the run.
std::map<std::string, std::string>& Unsaved()
{
    static std::map<std::string, std::string> values;
    return values;
}

// A failed write is told once, at the end of the write or of its batch, whatever
// the number of values in it; the user's action goes on without it.
bool Commit(const std::vector<Change>& changes)
{
    std::string error;
    const Writer* writer = LoadWriter(error);
    if (!writer) {
        AfxMessageBox("Wendlow cannot save its settings: " + error +
                          ". Reinstall Wendlow; until then changed settings are not saved.",
                      MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    const std::string file = StorePath();
    ClearEmptyLock(file);
    if (writer->apply(CompanyName(), ApplicationName(), changes))
        return true;
    AfxMessageBox("Wendlow could not save its settings in " + file + ": " + WriteFailureReason(file) + ".",
                  MB_OK | MB_ICONEXCLAMATION);
    return false;
}

// Made now, or with the live Batch.
bool Write(Change change)
{
    if (g_batchDepth > 0) {
        g_pending.push_back(std::move(change));
        return true;
    }
    return Commit({std::move(change)});
}

}  // namespace

void SetCompany(const std::string& company) { CompanyName() = company; }
void SetApplication(const std::string& application) { ApplicationName() = application; }
std::string Company() { return CompanyName(); }
std::string Application() { return ApplicationName(); }

void UseLinkedWriter(const Writer* writer) { g_linkedWriter = writer; }

std::string GetString(const std::string& section, const std::string& key, const std::string& def)
{
    const std::string k = KeyOf(section, key);
    View view;
    const FileValue* v = view.Find(k);
    if (!v || v->kind == FileValue::Invalid) {
        auto unsaved = Unsaved().find(k);
        return unsaved != Unsaved().end() ? unsaved->second : def;
    }
    // A hand-written value with an unquoted comma reads back as a list, joined.
    return StringOf(*v);
}

int GetInt(const std::string& section, const std::string& key, int def)
{
    View view;
    const FileValue* v = view.Find(KeyOf(section, key));
    if (!v || v->kind == FileValue::Invalid)
        return def;
    // Trimmed, read as a 64-bit number, then as 32 bits, so 0xFFFFFFFF's 4294967295 comes back as -1.
    Text t = FromUtf8(NumberTextOf(*v));
    auto space = [](char16_t c) {
        return (c >= 9 && c <= 13) || c == ' ' || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
               c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
    };
    std::size_t b = 0, e = t.size();
    while (b < e && space(t[b]))
        ++b;
    while (e > b && space(t[e - 1]))
        --e;
    // Qt reads the number up to a NUL.
    e = std::min(e, t.find(u'\0', b));
    std::string digits;
    for (std::size_t i = b; i < e; ++i) {
        if (t[i] > 0x7F)
            return def;
        digits += static_cast<char>(t[i]);
    }
    if (digits.empty() || digits.find_first_not_of("+-0123456789") != std::string::npos ||
        digits.find_first_of("+-", 1) != std::string::npos || digits.find_first_of("0123456789") == std::string::npos)
        return def;
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(digits.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0')
        return def;
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(n)));
}

bool WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    Observe(section, key);
    const std::string k = KeyOf(section, key);
    if (g_batchDepth > 0)
        return Write({Change::SetString, k, value, 0});
    bool ok = Write({Change::SetString, k, value, 0});
    // An answer the file would not take (the Post Server's) still serves this run.
    if (ok)
        Unsaved().erase(k);
    else
        Unsaved()[k] = value;
    return ok;
}

bool WriteInt(const std::string& section, const std::string& key, int value)
{
    Observe(section, key);
    return Write({Change::SetInt, KeyOf(section, key), {}, value});
}

Batch::Batch() { ++g_batchDepth; }

Batch::~Batch()
{
    if (--g_batchDepth == 0) {
        std::vector<Change> changes;
        changes.swap(g_pending);
        if (!changes.empty())
            Commit(changes);
    }
}

void SetWriteObserverForTesting(WriteObserver observer) { g_observer = observer; }

std::string StorePath() { return StoreFiles().front(); }

bool KeyExists(const std::string& path)
{
    if (GroupOf(path).empty())
        return true;
    View view;
    return !view.Children(GroupOf(path), false).empty() || !view.Children(GroupOf(path), true).empty();
}

std::vector<std::string> SubKeys(const std::string& path) { return View().Children(GroupOf(path), true); }

std::vector<std::string> Values(const std::string& path) { return View().Children(GroupOf(path), false); }

bool RemoveKey(const std::string& path)
{
    const std::string group = GroupOf(path);
    if (!View().Children(group, true).empty())
        return false;
    return Write({Change::Remove, group, {}, 0});
}

bool RemoveValue(const std::string& path, const std::string& name)
{
    const std::string k = KeyOf(path, name);
    if (!View().Find(k))
        return false;
    return Write({Change::Remove, k, {}, 0});
}

}  // namespace platform::profile
