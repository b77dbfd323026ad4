// Console mode and the process's Qt application object.
//
// Without a display no window can exist: message boxes then write their text to
// standard error, and questions are asked on the terminal. The decision is made once,
// before any Qt GUI object exists, because a GUI application without a display
// aborts the process.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class QCoreApplication;

namespace platform {

bool IsConsoleMode();
void SetConsoleMode(bool console);

// An X display (DISPLAY) or a Wayland display (WAYLAND_DISPLAY) can be opened.
bool DisplayAvailable();

// The path this process was started from, as given to exec (a link's own name, even
// when the starter put something else into argv[0]); empty when unknown.
std::string ExecutedPath();

bool StdinIsTerminal();
// Writes the question on standard error and reads one line from standard input,
// without its line end; false when the input has ended.
bool AskOnTerminal(const std::string& question, std::string& answer);
// One read of standard input: what is there (up to n bytes), 0 at its end, -1 on an
// error (errno says which).
long long ReadStdin(char* p, std::size_t n);
// The same with echo off, for a password; the line break the user typed is echoed.
bool AskSecretOnTerminal(const std::string& question, std::string& answer);
void WriteStdout(const std::string& text);
void WriteStderr(const std::string& text);

// Owns the Qt application object for the life of the process when a display is
// available and the windowed module loads; otherwise console mode is set, and there
// is no application object until EnsureEventLoop makes one (a console start is
// quicker and smaller without). Qt sees only the program name, so that no argument
// of ours is taken for a Qt option.
class ApplicationHost {
public:
    // bConsoleOnly: no display is even looked for (a program that never opens a window).
    explicit ApplicationHost(const char* argv0, bool bConsoleOnly = false);
    ~ApplicationHost();
    ApplicationHost(const ApplicationHost&) = delete;
    ApplicationHost& operator=(const ApplicationHost&) = delete;

private:
    std::unique_ptr<QCoreApplication> m_app;
};

// Something that waits on Qt's events (the keyring's D-Bus exchange) calls this first.
void EnsureEventLoop();

// In the windowed module: the QApplication, with the windowed layer set up on it.
QCoreApplication* CreateWindowedApplication(int& argc, char** argv);

}  // namespace platform
