// The display probe that decides between windows and console mode, against a real
// listening socket where a Wayland compositor would have one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/console.h"
#include "tests/support/test_env.h"

namespace {

// Sets the display variables for one case and puts the old ones back.
class DisplayEnv {
public:
    explicit DisplayEnv(const std::map<std::string, std::string>& values)
    {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"}) {
            if (const char* v = std::getenv(name))
                m_saved[name] = v;
            unsetenv(name);
        }
        for (const auto& [name, value] : values)
            setenv(name.c_str(), value.c_str(), 1);
    }
    ~DisplayEnv()
    {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"})
            unsetenv(name);
        for (const auto& [name, value] : m_saved)
            setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::map<std::string, std::string> m_saved;
};

// A socket listening where a compositor's would.
class ListeningSocket {
public:
    explicit ListeningSocket(const std::string& path) : m_path(path)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        unlink(path.c_str());
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_fd, 4) != 0)
            ADD_FAILURE() << "cannot listen on " << path;
    }
    ~ListeningSocket()
    {
        close(m_fd);
        unlink(m_path.c_str());
    }
    int Fd() const { return m_fd; }

private:
    std::string m_path;
    int m_fd = -1;
};

TEST(DisplayProbe, AWaylandDisplayAloneIsADesktop)
{
    const std::string runtime = testenv::TempDir();
    ListeningSocket compositor(runtime + "/wayland-test");
    struct Case {
        std::map<std::string, std::string> env;
        bool desktop;
    } cases[] = {
        {{{"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_RUNTIME_DIR", runtime}}, true},
        {{{"WAYLAND_DISPLAY", runtime + "/wayland-test"}}, true},  // an absolute path needs no runtime folder
        {{{"WAYLAND_DISPLAY", "wayland-test"}}, false},            // a name without its folder
        {{{"WAYLAND_DISPLAY", "wayland-none"}, {"XDG_RUNTIME_DIR", runtime}}, false},  // nobody listens
        {{{"WAYLAND_DISPLAY", ""}, {"XDG_RUNTIME_DIR", runtime}}, false},
        {{{"WAYLAND_SOCKET", std::to_string(compositor.Fd())}}, true},  // handed over by a compositor
        {{{"WAYLAND_SOCKET", "987"}}, false},                           // no such descriptor
        {{{"DISPLAY", ":9876"}}, false},                                // no X server there
        {{}, false},
    };
    for (const auto& c : cases) {
        DisplayEnv env(c.env);
        std::string what;
        for (const auto& [name, value] : c.env)
            what += name + "=" + value + " ";
        EXPECT_EQ(platform::DisplayAvailable(), c.desktop) << what;
    }
}

}  // namespace
