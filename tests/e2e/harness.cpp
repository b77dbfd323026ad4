/*
 * Drives the desktop tests from outside the program: it runs child processes, sends input and
 * takes screenshots through command-line tools, and reads the X server's window tree over an xcb
 * connection of its own. Process underlies the rest, since Capture, Xdotool, Screenshot and
 * TrayHost start their commands through it, and each child's output is collected in a log file.
 * What other processes do shows up at its own pace, so waits go through WaitFor, which polls a
 * condition until it holds or time runs out.
 */
#include "tests/e2e/harness.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

#include "tests/support/spawn.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace e2e {
namespace {

// Keyed by variable name so that an extra entry replaces the inherited one: HOME=/a from environ
// and HOME=/b from extra leave just HOME=/b.
std::vector<std::string> Environment(const std::vector<std::string>& extra)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        env[v.substr(0, v.find('='))] = v;
    }
    for (const auto& v : extra)
        env[v.substr(0, v.find('='))] = v;
    std::vector<std::string> out;
    for (auto& [k, v] : env)
        out.push_back(v);
    return out;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int outFd)
{
    return testenv::SpawnChild(argv, Environment(extraEnv), -1, outFd, outFd);
}

}  // namespace

// The condition is tested before the clock, so it runs at least once even with a timeout of 0. A
// condition that blocks can overrun the timeout.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// ---- processes ----

Process::Process(std::vector<std::string> argv, std::vector<std::string> extraEnv)
{
    static int count = 0;
    // The pid keeps the logs of parallel test programs apart, the counter those of one program.
    m_log = testenv::TempDir() + "/process-" + std::to_string(getpid()) + "-" + std::to_string(++count) + ".log";
    int fd = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_pid = Spawn(std::move(argv), extraEnv, fd);
    close(fd);
}

// WaitExit after the kill also reaps the child, so no zombie is left behind.
Process::~Process()
{
    if (Running()) {
        Signal(SIGKILL);
        WaitExit(5000);
    }
}

// Not a plain query: the call that finds the child ended also reaps it and stores its status.
// m_reaped then prevents another waitpid on a pid the system may have given to a new process.
bool Process::Running()
{
    if (m_pid <= 0 || m_reaped)
        return false;
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == 0)
        return true;
    m_reaped = true;
    // Death by a signal has no exit code and is stored as -1, the value WaitExit also returns on a
    // timeout.
    m_status = r == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

int Process::WaitExit(int timeoutMs)
{
    if (!WaitFor([this] { return !Running(); }, timeoutMs))
        return -1;
    return m_status;
}

void Process::Signal(int sig)
{
    // An ended child is reaped here and gets no signal; one not yet reaped still holds its pid, so
    // kill cannot hit a stranger.
    if (Running())
        kill(m_pid, sig);
}

std::string Process::Output() const { return testenv::ReadFile(m_log); }

std::string Capture(const std::vector<std::string>& argv)
{
    // A command still running after 20 seconds is killed when p goes out of scope, after its
    // output so far has been read.
    Process p(argv);
    p.WaitExit(20000);
    return p.Output();
}

std::string Xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Capture(argv);
}

std::string ShotsDir() { return WENDLOW_BINARY_DIR "/tests/e2e/shots"; }

void Screenshot(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    Capture({"import", "-window", "root", path});
}

// ---- the X server ----

struct Screen::Impl {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    std::map<std::string, xcb_atom_t> atoms;

    xcb_atom_t Atom(const std::string& name)
    {
        auto it = atoms.find(name);
        if (it != atoms.end())
            return it->second;
        xcb_atom_t a = XCB_ATOM_NONE;
        if (auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr)) {
            a = r->atom;
            std::free(r);
        }
        return atoms[name] = a;
    }
    std::string Property(xcb_window_t w, xcb_atom_t prop)
    {
        std::string value;
        // The length counts 4-byte units, so at most 4096 bytes are read. A property that is not
        // set gives an empty string.
        auto cookie = xcb_get_property(c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
        if (auto* r = xcb_get_property_reply(c, cookie, nullptr)) {
            int len = xcb_get_property_value_length(r);
            value.assign(static_cast<const char*>(xcb_get_property_value(r)), static_cast<std::size_t>(len));
            std::free(r);
        }
        return value;
    }
    std::string Instance(xcb_window_t w)
    {
        // WM_CLASS holds two NUL-terminated strings, instance then class: "a\0B\0" gives "a".
        std::string cls = Property(w, XCB_ATOM_WM_CLASS);
        return cls.substr(0, cls.find('\0'));
    }
    std::string Title(xcb_window_t w)
    {
        std::string t = Property(w, Atom("_NET_WM_NAME"));
        return t.empty() ? Property(w, XCB_ATOM_WM_NAME) : t;
    }
    std::vector<xcb_window_t> Children(xcb_window_t w)
    {
        std::vector<xcb_window_t> out;
        if (auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)) {
            xcb_window_t* kids = xcb_query_tree_children(r);
            out.assign(kids, kids + xcb_query_tree_children_length(r));
            std::free(r);
        }
        return out;
    }
    bool Viewable(xcb_window_t w, bool* overrideRedirect = nullptr)
    {
        bool viewable = false;
        if (auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr)) {
            viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
            if (overrideRedirect)
                *overrideRedirect = a->override_redirect;
            std::free(a);
        }
        return viewable;
    }
    // Direct children of the starting window have depth 0 and are passed over, though searched
    // further. From DockedIcons, root > top > k > icon finds the icon at depth 1, while a client
    // directly inside a window manager's frame is not counted.
    void Below(xcb_window_t w, int depth, const std::string& instance, std::vector<Window>& out)
    {
        for (xcb_window_t k : Children(w)) {
            if (depth > 0 && Instance(k) == instance && Viewable(k))
                out.push_back(k);
            Below(k, depth + 1, instance, out);
        }
    }
};

Screen::Screen() : m_impl(new Impl)
{
    int screen = 0;
    m_impl->c = xcb_connect(nullptr, &screen);
    // Even a failed connection is an object that must be disconnected, so the destructor does so
    // in either case.
    if (xcb_connection_has_error(m_impl->c))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_impl->c));
    m_impl->root = it.data->root;
}

Screen::~Screen()
{
    xcb_disconnect(m_impl->c);
    delete m_impl;
}

bool Screen::TrayOwned()
{
    xcb_window_t owner = 0;
    auto cookie = xcb_get_selection_owner(m_impl->c, m_impl->Atom("_NET_SYSTEM_TRAY_S0"));
    if (auto* r = xcb_get_selection_owner_reply(m_impl->c, cookie, nullptr)) {
        owner = r->owner;
        std::free(r);
    }
    return owner != 0;
}

std::vector<Window> Screen::DockedIcons(const std::string& instance)
{
    // Docked means reparented below some other window (the host's), not a child of the root.
    std::vector<Window> out;
    for (xcb_window_t top : m_impl->Children(m_impl->root))
        m_impl->Below(top, 0, instance, out);
    return out;
}

// Looks at the root's direct children only and needs the exact title; a window reparented into a
// frame is not found by its own title.
std::vector<Window> Screen::TopLevels(const std::string& title, bool viewableOnly)
{
    std::vector<Window> out;
    for (xcb_window_t w : m_impl->Children(m_impl->root))
        if ((!viewableOnly || m_impl->Viewable(w)) && m_impl->Title(w) == title)
            out.push_back(w);
    return out;
}

std::vector<Window> Screen::Popups(const std::string& instance)
{
    std::vector<Window> out;
    for (xcb_window_t w : m_impl->Children(m_impl->root)) {
        bool overrideRedirect = false;
        // Viewable has to come first, as it fills in overrideRedirect; without a reply the flag
        // stays false.
        if (m_impl->Viewable(w, &overrideRedirect) && overrideRedirect && m_impl->Instance(w) == instance)
            out.push_back(w);
    }
    return out;
}

Geometry Screen::GeometryOf(Window w)
{
    Geometry g;
    if (auto* r = xcb_get_geometry_reply(m_impl->c, xcb_get_geometry(m_impl->c, w), nullptr)) {
        g.width = r->width;
        g.height = r->height;
        std::free(r);
    }
    // xcb_get_geometry gives a position relative to the parent, so the window's own origin is
    // translated to the root instead: an icon at 4 in a tray at 1800 gives x = 1804.
    auto cookie = xcb_translate_coordinates(m_impl->c, w, m_impl->root, 0, 0);
    if (auto* t = xcb_translate_coordinates_reply(m_impl->c, cookie, nullptr)) {
        g.x = t->dst_x;
        g.y = t->dst_y;
        std::free(t);
    }
    return g;
}

bool Screen::KeptAbove(Window w)
{
    std::string state = m_impl->Property(w, m_impl->Atom("_NET_WM_STATE"));
    xcb_atom_t above = m_impl->Atom("_NET_WM_STATE_ABOVE");
    // The property is an array of 32-bit atoms: 12 bytes are read at 0, 4 and 8. They are copied
    // out with memcpy because the string's bytes need not be aligned for an atom.
    for (std::size_t i = 0; i + sizeof(xcb_atom_t) <= state.size(); i += sizeof(xcb_atom_t)) {
        xcb_atom_t a;
        std::memcpy(&a, state.data() + i, sizeof a);
        if (a == above)
            return true;
    }
    return false;
}

// ---- the tray host ----

bool TrayHost::Start()
{
    Stop();
    m_process = new Process({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                             "--transparent", "true", "--alpha", "0", "--tint", "0x4a6984"});
    Screen screen;
    // The wait also ends when the tray program exits early; the second Running() turns that into a
    // failure.
    return WaitFor([&] { return screen.TrayOwned() || !m_process->Running(); }) && m_process->Running();
}

void TrayHost::Stop()
{
    if (!m_process)
        return;
    m_process->Signal(SIGTERM);
    m_process->WaitExit();
    delete m_process;
    m_process = nullptr;
    Screen screen;
    // The selection may outlive the process briefly; a Start right afterwards could otherwise take
    // the old owner for the new tray.
    WaitFor([&] { return !screen.TrayOwned(); });
}

// ---- the program ----

std::vector<std::string> WendlowCommand(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {WENDLOW_BINARY_DIR "/app/wendlow"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

namespace {
std::string ProfilePath() { return testenv::ConfigHome() + "/Corvane/Wendlow.conf"; }
}  // namespace

void WriteOptions(const std::string& lines)
{
    std::filesystem::create_directories(testenv::ConfigHome() + "/Corvane");
    // The text goes under [Options] but may open further sections itself. A final newline is added
    // only where missing, and empty() is tested first because back() needs a character.
    testenv::WriteFile(ProfilePath(), "[Options]\n" + lines + (lines.empty() || lines.back() == '\n' ? "" : "\n"));
}

std::string ProfileText() { return testenv::ReadFile(ProfilePath()); }

}  // namespace e2e
