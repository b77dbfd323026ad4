/*
 * Starts the programs under test and their helpers and collects what they produce. The Run
 * functions and JudgeMail end in RunProgram, which gathers output and exit status until the child
 * is done; SmtpSink instead keeps a Python server running for as long as the object lives. Both
 * start children through Spawn, which builds the environment. Files go into the test's temporary
 * folder under names with a running number, so that repeated calls do not share them.
 */
#include "tests/support/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/spawn.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace e2e {
namespace {

// Read afresh for each child, so variables a test has set with setenv reach the programs it starts
// afterwards.
std::vector<std::string> ChildEnvironment()
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        // No display: console mode, whatever the test runner has.
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        env.push_back(v);
    }
    return env;
}

// Entries in more replace inherited variables and are added after the filter, so a DISPLAY given
// here does reach the child.
pid_t Spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, int stderrFd,
            const std::vector<std::string>& more = {})
{
    std::vector<std::string> env = ChildEnvironment();
    for (const std::string& m : more) {
        // The "=" stays in the prefix: "DISPLAY=:99" gives "DISPLAY=", which does not match a
        // longer name such as "DISPLAY_X=". Entries must have the form NAME=value, since an empty
        // prefix matches every variable.
        std::string name = m.substr(0, m.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(m);
    }
    return testenv::SpawnChild(argv, env, stdinFd, stdoutFd, stderrFd);
}

}  // namespace

Result RunWendlow(const std::vector<std::string>& args, int stdinFd, const std::string& display)
{
    std::vector<std::string> argv = {WENDLOW_BINARY_DIR "/app/wendlow"};
    argv.insert(argv.end(), args.begin(), args.end());
    // With an empty display nothing is put back, and the program runs without one.
    return RunProgram(argv, stdinFd, display.empty() ? std::vector<std::string>{} : std::vector{"DISPLAY=" + display});
}

// Gives the program a pseudo-terminal as standard input, with the typed text already waiting in
// it. Its output still goes through RunProgram's pipes, not to the terminal.
Result RunWendlowOnTerminal(const std::vector<std::string>& args, const std::string& typed)
{
    Result r;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        r.err = std::string("no pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0)
            close(master);
        return r;
    }
    // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal.
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Written before the program starts, so the text must fit the terminal's input queue; a short
    // write counts as a failure.
    if (terminal < 0 || write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
        r.err = std::string("no pseudo-terminal: ") + std::strerror(errno);
    } else {
        r = RunWendlow(args, terminal);
    }
    if (terminal >= 0)
        close(terminal);
    // Closed only after the run: without its master side the terminal would be hung up under the
    // program.
    close(master);
    return r;
}

// The input goes through a file, not a pipe, so nobody has to feed it while the output is being
// read.
Result RunSendmail(const std::vector<std::string>& args, const std::string& input)
{
    static int count = 0;
    std::string path = testenv::TempDir() + "/sendmail-input-" + std::to_string(++count);
    testenv::WriteFile(path, input);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::string> argv = {WENDLOW_BINARY_DIR "/app/wendlow-sendmail"};
    argv.insert(argv.end(), args.begin(), args.end());
    Result r = RunProgram(argv, fd);
    close(fd);
    return r;
}

// Reads both pipes side by side: a child blocked on a full stderr pipe would never finish if
// stdout were read to its end first. For the same reason it is waited for only after the reading.
Result RunProgram(const std::vector<std::string>& argv, int stdinFd, const std::vector<std::string>& env)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return {};
    pid_t pid = Spawn(argv, stdinFd, out[1], err[1], env);
    // The child has its own copies. While this process held a write end, read would not report the
    // end of the output.
    close(out[1]);
    close(err[1]);
    Result r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open = 2;
    while (pid > 0 && open > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                // End of output, or a read error. poll skips negative descriptors, and the loop
                // ends once both are closed.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    // A child killed by a signal has no exit code, so r.status keeps its initial value.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

Result JudgeMail(const std::string& message, const std::string& name, const std::string& address,
                 const std::string& subject, const std::string& body, const std::string& charset)
{
    // Hex carries newlines, NULs and bytes outside UTF-8 unchanged through the command line. The
    // bytes are taken as unsigned so that 0xC3 gives indexes 12 and 3, "c3", not a negative one.
    auto hex = [](const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    static int count = 0;
    std::string path = testenv::TempDir() + "/delivered-" + std::to_string(++count) + ".eml";
    testenv::WriteFile(path, message);
    return RunProgram({WENDLOW_SYSTEM_PYTHON, WENDLOW_TEST_DATA "/support/judge_mail.py", path, hex(name), hex(address),
                       hex(subject), hex(body), charset});
}

// Reads the dynamic loader's debug logs, all files in logDir. A library is listed once for each
// line that initialises it, so duplicates can occur, and the order of the files is unspecified.
std::vector<std::string> LibrariesLoaded(const std::string& logDir)
{
    std::vector<std::string> libraries;
    for (const auto& f : std::filesystem::directory_iterator(logDir)) {
        std::istringstream log(testenv::ReadFile(f.path().string()));
        for (std::string line; std::getline(log, line);) {
            std::size_t at = line.find("calling init: ");
            // 14 is the length of "calling init: "; a path such as /usr/lib/libQt6Core.so.6 is cut
            // to libQt6Core.so.6.
            if (at != std::string::npos)
                libraries.push_back(std::filesystem::path(line.substr(at + 14)).filename().string());
        }
    }
    return libraries;
}

bool IsGuiLibrary(const std::string& fileName)
{
    static const std::regex gui("libQt6(Gui|Widgets|XcbQpa|OpenGL)|libxcb|libX11|libGL|libEGL|libOpenGL|libfontconfig|"
                                "libfreetype|libharfbuzz|libwayland|libxkbcommon|libpng|wendlow-gui");
    return std::regex_search(fileName, gui);
}

bool IsQtLibrary(const std::string& fileName) { return fileName.rfind("libQt6", 0) == 0; }

// Returns once the sink has reported its port, so a test can connect at once.
SmtpSink::SmtpSink(const std::vector<std::string>& arguments)
{
    static int count = 0;
    m_folder = testenv::TempDir() + "/sink-" + std::to_string(++count);
    std::filesystem::create_directories(m_folder);
    std::vector<std::string> argv = {WENDLOW_SYSTEM_PYTHON, WENDLOW_TEST_DATA "/support/smtp_sink.py", m_folder};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    m_pid = Spawn(argv, -1, out[1], 2);
    close(out[1]);
    // It says its port once it listens.
    std::string line;
    char c;
    // Waits for a whole line; if the sink dies first, the pipe ends and so does the loop.
    while (m_pid > 0 && read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    if (line.rfind("PORT ", 0) == 0) {
        // "PORT 20543" gives 20543.
        m_port = std::stoi(line.substr(5));
        return;
    }
    // Not started: the test ends here, with the sink's reason.
    if (m_pid > 0) {
        // A constructor that throws gets no destructor call, so the child is collected here, once
        // it has ended.
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    throw std::runtime_error(line.rfind("ERROR ", 0) == 0 ? line.substr(6)
                                                          : "smtp_sink.py did not start (its output is above)");
}

SmtpSink::~SmtpSink()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status;
        waitpid(m_pid, &status, 0);
    }
}

// Counts up from msg-1.eml and stops at the first number that is missing.
std::vector<std::string> SmtpSink::Messages() const
{
    std::vector<std::string> out;
    for (int n = 1; std::filesystem::exists(m_folder + "/msg-" + std::to_string(n) + ".eml"); ++n)
        out.push_back(testenv::ReadFile(m_folder + "/msg-" + std::to_string(n) + ".eml"));
    return out;
}

std::string SmtpSink::Envelope(int n) const
{
    return testenv::ReadFile(m_folder + "/msg-" + std::to_string(n) + ".json");
}

std::string SmtpSink::Wire(int n) const
{
    const std::string path = m_folder + "/wire-" + std::to_string(n) + ".raw";
    // At most 2000 waits of 5 ms, about 10 seconds; after that the read is tried anyway.
    for (int i = 0; i < 2000 && !std::filesystem::exists(path); ++i)
        usleep(5000);  // the recorder renames the file once the connection has ended
    return testenv::ReadFile(path);
}

bool SmtpSink::Connected(int n) const
{
    const std::string base = m_folder + "/wire-" + std::to_string(n);
    // ".part" is looked for first: if the file is renamed between the two checks, the second one
    // still finds it.
    return std::filesystem::exists(base + ".part") || std::filesystem::exists(base + ".raw");
}

}  // namespace e2e
