/*
 * Holds the console mode flag and the helpers for the standard streams. Questions go to stderr,
 * which keeps them out of piped output, and AskSecretOnTerminal is AskOnTerminal with the echo
 * switched off around it.
 */
#include "platform/console.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sys/auxv.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {
bool g_console = false;
}

bool IsConsoleMode() { return g_console; }
void SetConsoleMode(bool console) { g_console = console; }

std::string ExecutedPath()
{
    const char* path = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    return path ? path : "";
}

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool AskOnTerminal(const std::string& question, std::string& answer)
{
    std::fprintf(stderr, "%s ", question.c_str());
    std::fflush(stderr);
    std::string line;
    // At the end of input answer keeps its old value; a last line without a newline still counts.
    if (!std::getline(std::cin, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    answer = line;
    return true;
}

long long ReadStdin(char* p, std::size_t n)
{
    for (;;) {
        ssize_t r = ::read(STDIN_FILENO, p, n);
        // A read broken off by a signal is repeated. Zero means end of input, a negative result an
        // error.
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

bool AskSecretOnTerminal(const std::string& question, std::string& answer)
{
    termios saved{};
    // Fails when stdin is not a terminal; the question is then asked without touching any
    // settings.
    bool restore = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // The Enter key still shows, so later output starts on a new line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    bool ok = AskOnTerminal(question, answer);
    if (restore)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return ok;
}

void WriteStdout(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void WriteStderr(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
