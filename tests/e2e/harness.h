// The desktop end-to-end tests stand on: child processes, a real tray host
// (trayer), what the X server shows, xdotool input and screenshots. Runs inside
// xsession.sh, which gives each test program its own X server and session bus.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// Checks the condition until it holds or the time is up; true when it held.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

// A child process; killed when the object goes.
class Process {
public:
    // extraEnv: "NAME=value" entries added to (or replacing in) this process's environment.
    explicit Process(std::vector<std::string> argv, std::vector<std::string> extraEnv = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Running();
    // The exit status; -1 when it is still running after the time, or died of a signal.
    int WaitExit(int timeoutMs = 10000);
    void Signal(int sig);
    pid_t Pid() const { return m_pid; }
    // What it wrote to standard output and standard error.
    std::string Output() const;

private:
    pid_t m_pid = -1;
    int m_status = -1;
    bool m_reaped = false;
    std::string m_log;
};

// Runs a command to its end and returns its standard output.
std::string Capture(const std::vector<std::string>& argv);
// xdotool with these arguments; its standard output.
std::string Xdotool(const std::vector<std::string>& args);
// The whole screen into a PNG file; the folder is made when missing.
void Screenshot(const std::string& path);
// Where tests keep their screenshots: build/tests/e2e/shots.
std::string ShotsDir();

using Window = std::uint32_t;
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// What the X server shows, asked over a connection of the test's own.
class Screen {
public:
    Screen();
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Someone owns the XEmbed tray selection of screen 0.
    bool TrayOwned();
    // Viewable windows of the program (WM_CLASS instance) docked into a tray host.
    std::vector<Window> DockedIcons(const std::string& instance = "wendlow");
    // Top-level windows with this title (viewable ones only, unless told otherwise).
    std::vector<Window> TopLevels(const std::string& title, bool viewableOnly = true);
    // Viewable popups (override-redirect top-level windows) of the program.
    std::vector<Window> Popups(const std::string& instance = "wendlow");
    Geometry GeometryOf(Window w);
    // The window asks to be kept above others (_NET_WM_STATE_ABOVE).
    bool KeptAbove(Window w);

private:
    struct Impl;
    Impl* m_impl;
};

// trayer, a real XEmbed tray host at the top right of the screen. A missing trayer
// fails the test: a tray test never passes without its host.
class TrayHost {
public:
    TrayHost() = default;
    ~TrayHost() { Stop(); }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;
    // Starts it and waits until it owns the tray selection; false when it did not.
    bool Start();
    // Stops it and waits until the selection is free.
    void Stop();

private:
    Process* m_process = nullptr;
};

// The program under test, with the test program's HOME and profile.
std::vector<std::string> WendlowCommand(const std::vector<std::string>& args = {});
// Replaces the profile with these lines of its [Options] section ("POS=...").
void WriteOptions(const std::string& lines);
std::string ProfileText();

}  // namespace e2e
