// Console mode, and the windowed module's application object.
//
// Without a display no window can exist: message boxes then write their text to
// standard error, and questions are asked on the terminal. The decision is made once,
// before any Qt GUI object exists, because a GUI application without a display
// aborts the process.
#pragma once

#include <cstddef>
#include <string>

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

// The argument vector Qt's application object is given: the program name only, so
// that no argument of ours is taken for a Qt option. Kept for the life of the
// process, as Qt keeps references to it.
int& QtArgc();
char** QtArgv();

// How the windowed module ends its application object (every window goes with it).
using EndWindowedApplication = void (*)();

// Holds the windowed module's application object for the life of the process when a
// display is available and the module loads; otherwise console mode is set, and the
// program has no application object (a console start is quicker and smaller
// without; the keyring module makes one when it needs Qt's events).
class ApplicationHost {
public:
    // bConsoleOnly: no display is even looked for (a program that never opens a window).
    explicit ApplicationHost(const char* argv0, bool bConsoleOnly = false);
    ~ApplicationHost();
    ApplicationHost(const ApplicationHost&) = delete;
    ApplicationHost& operator=(const ApplicationHost&) = delete;

private:
    EndWindowedApplication m_end = nullptr;
};

// In the windowed module: the QApplication, with the windowed layer set up on it; the
// module keeps it until the returned function ends it.
EndWindowedApplication CreateWindowedApplication(int& argc, char** argv);

}  // namespace platform
