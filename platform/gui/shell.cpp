/*
 * Opens files, starts programs and answers file-association queries from the desktop's own
 * configuration files. A query through RegQueryClassesRootValue goes in two steps: an extension
 * yields a desktop entry id, and that id followed by "\shell\open\command" yields a command line
 * with "%1" for the address. Both steps read the files anew each time, so a changed default is
 * seen at once. ShellOpen leaves the choice of handler to xdg-open, while StartProgram runs the
 * given arguments directly; both go through Spawn, and a child left running is handed to
 * ReapLater.
 */
#include "platform/shell.h"

#include <QMimeDatabase>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/wait.h"

extern char** environ;

namespace platform {
namespace {

// A variable that is set but empty counts as unset.
std::string Env(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string Home() { return Env("HOME", "/"); }

// Empty pieces are dropped, so "/a::/b:" gives "/a" and "/b".
std::vector<std::string> SplitPaths(const std::string& list)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string ConfigHome() { return Env("XDG_CONFIG_HOME", Home() + "/.config"); }
std::string DataHome() { return Env("XDG_DATA_HOME", Home() + "/.local/share"); }
std::vector<std::string> ConfigDirs() { return SplitPaths(Env("XDG_CONFIG_DIRS", "/etc/xdg")); }
std::vector<std::string> DataDirs() { return SplitPaths(Env("XDG_DATA_DIRS", "/usr/local/share:/usr/share")); }

// Changes ASCII letters only, so the locale has no say and UTF-8 bytes pass through untouched.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// One group's keys of a desktop-entry style file; localised keys are skipped.
std::vector<std::pair<std::string, std::string>> ReadGroup(const std::string& path, const std::string& group)
{
    // Pairs keep the file's order, duplicates included. A file that cannot be opened gives an
    // empty list, so callers can try paths without checking them first.
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream f(path);
    std::string line;
    bool in = false;
    while (std::getline(f, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            in = line == "[" + group + "]";
            continue;
        }
        std::size_t eq = line.find('=');
        if (!in || eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        std::string value = line.substr(eq + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        if (key.find('[') == std::string::npos)
            out.emplace_back(key, value);
    }
    return out;
}

// The first of several equal keys wins; a missing file, group or key gives the same empty string
// as an empty value.
std::string GroupValue(const std::string& path, const std::string& group, const std::string& key)
{
    for (const auto& [k, v] : ReadGroup(path, group))
        if (k == key)
            return v;
    return {};
}

bool Exists(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// The file of a desktop entry id: applications/<id>, or a sub-folder for each "-".
std::string DesktopFile(const std::string& id)
{
    // The user's own folder comes first, so an entry there overrides a system entry with the same
    // id.
    std::vector<std::string> dirs{DataHome()};
    for (const auto& d : DataDirs())
        dirs.push_back(d);
    for (const auto& d : dirs) {
        std::string base = d + "/applications/";
        if (Exists(base + id))
            return base + id;
        std::string rel = id;
        // Replacements add up from the left: "a-b-c.desktop" is tried as "a/b-c.desktop", then as
        // "a/b/c.desktop".
        for (std::size_t i = rel.find('-'); i != std::string::npos; i = rel.find('-', i + 1)) {
            rel[i] = '/';
            if (Exists(base + rel))
                return base + rel;
        }
    }
    return {};
}

// Only the first file found for the id is asked, so a user's entry with Hidden=true also masks a
// system entry behind it.
bool Installed(const std::string& id)
{
    std::string file = DesktopFile(id);
    return !file.empty() && GroupValue(file, "Desktop Entry", "Hidden") != "true";
}

std::string FirstInstalled(const std::string& list)
{
    std::size_t start = 0;
    // Ids are parted by semicolons and may end with one: "x.desktop;y.desktop;" gives two
    // candidates, and those not installed are passed over.
    while (start < list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string id = list.substr(start, end - start);
        if (!id.empty() && Installed(id))
            return id;
        start = end + 1;
    }
    return {};
}

// The application lists in order of precedence: the desktop's own lists first.
std::vector<std::string> MimeAppsLists()
{
    std::vector<std::string> desktops;
    for (const auto& d : SplitPaths(Env("XDG_CURRENT_DESKTOP", "")))
        desktops.push_back(Lower(d));
    std::vector<std::string> dirs{ConfigHome()};
    for (const auto& d : ConfigDirs())
        dirs.push_back(d);
    // Below the data folders the lists lie in "applications"; they come after all the
    // configuration folders and so have less weight.
    dirs.push_back(DataHome() + "/applications");
    for (const auto& d : DataDirs())
        dirs.push_back(d + "/applications");
    std::vector<std::string> out;
    for (const auto& d : dirs) {
        // With GNOME as the current desktop, each folder gives gnome-mimeapps.list before its
        // mimeapps.list.
        for (const auto& desk : desktops)
            out.push_back(d + "/" + desk + "-mimeapps.list");
        out.push_back(d + "/mimeapps.list");
    }
    return out;
}

std::string DefaultApplication(const std::string& mimeType)
{
    auto lists = MimeAppsLists();
    // The group is the outer loop, so a default in the last list still beats an added association
    // in the first.
    for (const char* group : {"Default Applications", "Added Associations"})
        for (const auto& file : lists) {
            std::string id = FirstInstalled(GroupValue(file, group, mimeType));
            if (!id.empty())
                return id;
        }
    // When no list names an installed application, the caches of what installed entries say they
    // can open are the last resort.
    std::vector<std::string> dirs{DataHome()};
    for (const auto& d : DataDirs())
        dirs.push_back(d);
    for (const auto& d : dirs) {
        std::string id = FirstInstalled(GroupValue(d + "/applications/mimeinfo.cache", "MIME Cache", mimeType));
        if (!id.empty())
            return id;
    }
    return {};
}

std::string MimeTypeOfExtension(const std::string& ext)
{
    std::string e = Lower(ext);
    if (e == ".htm" || e == ".html")
        return "text/html";
    // Matches by name alone, so no such file need exist. The database's default type means the
    // extension is unknown and is returned as empty.
    QMimeType t = QMimeDatabase().mimeTypeForFile(QString::fromStdString("file" + e), QMimeDatabase::MatchExtension);
    return t.isDefault() ? std::string() : t.name().toStdString();
}

// Exec as the registry would hold it: string escapes undone, the address's field
// code as "%1", the other field codes gone.
std::string CommandTemplate(const std::string& exec)
{
    // Escapes are undone in a first pass, so the second sees plain field codes: "app\s%u" becomes
    // "app %u" and then "app "%1"".
    std::string plain;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
            char c = exec[++i];
            plain += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else
            plain += exec[i];
    }
    std::string out;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // A percent sign at the very end has no code after it and is kept.
        if (plain[i] != '%' || i + 1 >= plain.size()) {
            out += plain[i];
            continue;
        }
        // The code letter is consumed here, so codes not matched below, such as %i, vanish, though
        // the spaces around them stay.
        char code = plain[++i];
        if (code == '%')
            out += '%';
        else if (code == 'u' || code == 'U' || code == 'f' || code == 'F')
            out += "\"%1\"";
    }
    return out;
}

UINT LoaderCode(int err, const std::string& program)
{
    switch (err) {
    case ENOENT: {
        // Tells a missing folder from a missing file: for "/opt/x/app" the folder "/opt/x" is
        // tested. A bare name, or a file directly under the root, has no folder to test.
        std::size_t slash = program.rfind('/');
        if (slash != std::string::npos && slash > 0 && ::access(program.substr(0, slash).c_str(), F_OK) != 0)
            return SE_ERR_PNF;
        return SE_ERR_FNF;
    }
    case ENOTDIR: return SE_ERR_PNF;
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    case ENOEXEC: return ERROR_BAD_FORMAT;
    case ENOMEM:
    case E2BIG:
    case EAGAIN: return SE_ERR_OOM;
    default: return SE_ERR_FNF;
    }
}

// Starts a detached program: its own session, input from /dev/null. 0 or errno.
int Spawn(const std::vector<std::string>& args, pid_t* pid)
{
    // The pointers lead into the strings of args, which must stay unchanged until the spawn call
    // returns. args must not be empty, since argv[0] names the program.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // The error number is the return value, not errno. A name without a slash is looked up in
    // PATH.
    int err = posix_spawnp(pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return err;
}

// Collects the exit of a child that is left to run on its own.
void ReapLater(pid_t pid)
{
    // Without a wait the ended child would remain a zombie for as long as this process lives. The
    // thread is detached, so the caller does not block, and a wait broken by a signal is repeated.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

UINT ShellOpen(const std::string& file, int, int nWaitMs)
{
    pid_t pid = 0;
    int err = Spawn({"xdg-open", file}, &pid);
    if (err != 0)
        return err == ENOENT ? SE_ERR_FNF : LoaderCode(err, "xdg-open");
    int status = 0;
    if (!WaitForChild(pid, nWaitMs, &status)) {
        ReapLater(pid);  // still busy: its handler is running
        return LAUNCH_OK;
    }
    // A child ended by a signal has no exit code to read.
    if (!WIFEXITED(status))
        return SE_ERR_NOASSOC;
    switch (WEXITSTATUS(status)) {
    case 0: return LAUNCH_OK;
    case 1:  // the address was refused as it stands
    case 2: return SE_ERR_FNF;  // a file that does not exist
    default: return SE_ERR_NOASSOC;  // 3 no tool for it, 4 the tool failed
    }
}

LONG RegQueryClassesRootValue(const std::string& keyPath, std::string& value)
{
    static const std::string command = "\\shell\\open\\command";
    // Only a bare extension such as ".pdf" takes this branch; the value returned is a desktop
    // entry id, ready for the second query.
    if (!keyPath.empty() && keyPath[0] == '.' && keyPath.find('\\') == std::string::npos) {
        std::string type = MimeTypeOfExtension(keyPath);
        std::string id = type.empty() ? std::string() : DefaultApplication(type);
        if (id.empty())
            return ERROR_FILE_NOT_FOUND;
        value = id;
        return ERROR_SUCCESS;
    }
    // The suffix is matched in any case, but the id before it keeps its own, as file names are
    // case-sensitive. The key must be longer than the suffix, so the id is never empty.
    if (keyPath.size() > command.size() && Lower(keyPath.substr(keyPath.size() - command.size())) == command) {
        std::string file = DesktopFile(keyPath.substr(0, keyPath.size() - command.size()));
        if (file.empty() || GroupValue(file, "Desktop Entry", "Hidden") == "true")
            return ERROR_FILE_NOT_FOUND;
        std::string exec = GroupValue(file, "Desktop Entry", "Exec");
        if (exec.empty())
            return ERROR_FILE_NOT_FOUND;
        value = CommandTemplate(exec);
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

UINT StartProgram(const std::vector<std::string>& args, int)
{
    if (args.empty() || args[0].empty())
        return SE_ERR_FNF;
    pid_t pid = 0;
    int err = Spawn(args, &pid);
    if (err != 0)
        return LoaderCode(err, args[0]);
    // Success means only that the program started; its exit status is collected and dropped.
    ReapLater(pid);
    return LAUNCH_OK;
}

}  // namespace platform
