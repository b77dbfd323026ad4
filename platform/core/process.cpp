/*
 * Splits a command line into words and runs commands without a shell, so the words reach the
 * program exactly as given. FirstLineOfCommand collects the output through a pipe, under a
 * deadline, and hands back its first line if the command exits with status 0. StartCommand leaves
 * the output alone and waits only a limited time to catch an early failure. Both search PATH for
 * the program and pass on the environment.
 */
#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host.h"
#include "platform/socket.h"
#include "platform/wait.h"

extern char** environ;

namespace platform {
namespace {

// The words as exec takes them, ended by a null pointer; they must outlive it.
std::vector<char*> ArgvOf(const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (const auto& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

// Splits at spaces and tabs outside double quotes. The line a "b c" "" gives three words: a, then
// b c, then an empty one. An unclosed quote returns false, though words may already hold
// something.
bool SplitExecLine(const std::string& line, std::vector<std::string>& words)
{
    words.clear();
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            // Within quotes a backslash escapes a quote, backtick, dollar sign or backslash;
            // before other characters it stays as text. Outside quotes it is an ordinary
            // character.
            if (c == '\\' && i + 1 < line.size() && std::strchr("\"`$\\", line[i + 1]))
                word += line[++i];
            else if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == '"') {
            // Setting inWord at the opening quote is what lets "" count as an empty word.
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return !quoted;
}

bool FirstLineOfCommand(const std::vector<std::string>& words, std::string& line, std::string& error, int timeoutMs)
{
    if (words.empty() || words[0].empty()) {
        error = "the command is empty";
        return false;
    }
    int out[2];
    // Both ends close themselves in the child at exec, while the copy that dup2 makes as its
    // standard output stays open. The parent has to close its own write end after the spawn, or
    // the read would never see the end of the output.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv = ArgvOf(words);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // posix_spawnp returns the error number itself, so rc is used here and not errno.
    if (rc != 0) {
        ::close(out[0]);
        error = "\"" + words[0] + "\" cannot be started: " + std::strerror(rc);
        return false;
    }

    // All of the output is read, so that the command never blocks on a full pipe;
    // only the first line is kept.
    std::string text;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    for (;;) {
        // Rounded up, so that a last 0.4 ms still waits as 1 ms and does not count as expired.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        int r = left > 0 ? WaitForDescriptor(out[0], POLLIN, static_cast<int>(left)) : 0;
        if (r == 0) {
            timedOut = true;
            ::kill(pid, SIGTERM);
            break;
        }
        if (r < 0)
            break;
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n > 0) {
            // Once a newline has arrived, later pieces are read and dropped. The piece that
            // brought it may hold more lines, which are cut off below.
            if (text.find('\n') == std::string::npos)
                text.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || errno != EINTR)
            break;
    }
    ::close(out[0]);
    std::memset(buf, 0, sizeof buf);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::size_t end = text.find('\n');
    if (end == std::string::npos)
        end = text.size();
    // For "abc\r\n" the newline is at 4, and this step moves the end to 3.
    if (end > 0 && text[end - 1] == '\r')
        --end;
    if (timedOut)
        error = "\"" + words[0] + "\" did not finish in time";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        error = "\"" + words[0] + "\" failed" +
                (WIFEXITED(status) ? " with status " + std::to_string(WEXITSTATUS(status)) : std::string());
    else
        line.assign(text, 0, end);
    WipeSecret(text);
    // Success is read from error, so the caller must pass it in empty. On failure line keeps its
    // old value.
    return error.empty();
}

bool StartCommand(const std::vector<std::string>& words, std::string& error, int waitMs)
{
    if (words.empty() || words[0].empty()) {
        error = "the command is empty";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The command finds its input at an end at once and cannot take what is meant for this
    // program.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv = ArgvOf(words);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = "\"" + words[0] + "\" cannot be started: " + std::strerror(rc);
        return false;
    }
    int status = 0;
    // One still running has handed its work on; it is left to end on its own.
    if (!WaitForChild(pid, waitMs, &status))
        return true;
    // Ending by a signal counts as a failure too, as does any status other than 0.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    error = "\"" + words[0] + "\" failed";
    return false;
}

}  // namespace platform
