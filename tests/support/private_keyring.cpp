#include "tests/support/private_keyring.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/keyring.h"
#include "tests/support/outside_program.h"
#include "tests/support/spawn.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace testenv {
namespace {

// The position here is also the index into m_saved, so saving and restoring must go through the
// same order.
const char* const kVars[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"};

// Copied afresh for each child, so the keyring daemon also gets the bus address that is set after
// the bus has started.
std::vector<std::string> Environment()
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    return env;
}

void Stop(pid_t pid)
{
    // kill with 0 or a negative number would signal a whole group of processes, so a child that
    // was not started is left out.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status;
    ::waitpid(pid, &status, 0);
}

}  // namespace

PrivateKeyring::PrivateKeyring()
{
    // Before anything is changed that the destructor, which would not run, undoes.
    RequireProgram("dbus-daemon");
    RequireProgram("gnome-keyring-daemon");
    for (int i = 0; i < 3; ++i)
        if (const char* v = std::getenv(kVars[i]))
            m_saved[i] = v;
    static int count = 0;
    const std::string dir = TempDir() + "/keyring-" + std::to_string(++count);
    std::filesystem::create_directories(dir + "/run");
    std::filesystem::create_directories(dir + "/data");
    ::chmod((dir + "/run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);

    // A bus that starts no services by itself, so that only our keyring answers.
    WriteFile(dir + "/bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:dir=" + dir + "/run</listen><auth>EXTERNAL</auth>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // The bus says its address on its first line of output.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    m_bus = SpawnChild({"dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork", "--print-address=1"},
                       Environment(), -1, out[1], 2);
    ::close(out[1]);
    std::string address;
    char c;
    while (m_bus > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
        address += c;
    ::close(out[0]);
    if (address.empty())
        return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // This process asks the keyring through the code linked in, not the program's module.
    platform::keyring::UseLinkedFunctions(WendlowKeyring());

    // --unlock takes the login keyring's password on standard input, up to its end.
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    m_keyring = SpawnChild({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                           Environment(), in[0], quiet, quiet);
    ::close(quiet);
    ::close(in[0]);
    (void)!::write(in[1], "test", 4);
    ::close(in[1]);

    // Ready once the service answers for a name it does not hold.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_keyring > 0 && std::chrono::steady_clock::now() < deadline) {
        std::string secret, error;
        if (platform::keyring::Read("Wendlow test", "nobody@nowhere", secret, error) ==
            platform::keyring::Result::NotFound) {
            m_ready = true;
            break;
        }
        ::usleep(20000);
    }
}

PrivateKeyring::~PrivateKeyring()
{
    // The keyring goes first, as it is a client of the bus.
    Stop(m_keyring);
    Stop(m_bus);
    for (int i = 0; i < 3; ++i) {
        // An empty saved value stands for a variable that was not set, so it is removed rather
        // than set to nothing.
        if (m_saved[i].empty())
            ::unsetenv(kVars[i]);
        else
            ::setenv(kVars[i], m_saved[i].c_str(), 1);
    }
}

}  // namespace testenv
