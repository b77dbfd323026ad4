#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "platform/console.h"

namespace platform {

namespace {

bool XDisplayOpens()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    xcb_connection_t* c = xcb_connect(display, nullptr);
    bool ok = c && xcb_connection_has_error(c) == 0;
    if (c)
        xcb_disconnect(c);
    return ok;
}

// The compositor's socket, found as libwayland-client finds it; a plain connect
// spares loading the Wayland libraries in a process that may stay a console one.
bool WaylandDisplayOpens()
{
    // A compositor that started us may hand over a connected socket instead.
    if (const char* fd = std::getenv("WAYLAND_SOCKET"); fd && *fd) {
        struct stat st {};
        return fstat(std::atoi(fd), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name)
        return false;
    std::string path = name;
    if (name[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime)
            return false;
        path = std::string(runtime) + "/" + name;
    }
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    bool ok = connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

}  // namespace

bool DisplayAvailable()
{
    // Each takes well under a millisecond; without either, a GUI application would
    // abort the process. Which of the two Qt then uses is its own choice.
    return XDisplayOpens() || WaylandDisplayOpens();
}

}  // namespace platform
