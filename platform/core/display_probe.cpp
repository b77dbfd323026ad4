#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/console.h"

namespace platform {
namespace {

bool Accepts(const sockaddr* address, socklen_t length)
{
    int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, address, length) == 0;
    ::close(fd);
    return ok;
}

bool UnixAccepts(const std::string& path, bool abstract)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a NUL
    if (path.size() + offset >= sizeof a.sun_path)
        return false;
    std::memcpy(a.sun_path + offset, path.data(), path.size());
    return Accepts(reinterpret_cast<sockaddr*>(&a), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size()));
}

bool LoopbackAccepts(int port)
{
    sockaddr_in a4{};
    a4.sin_family = AF_INET;
    a4.sin_port = htons(static_cast<uint16_t>(port));
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(static_cast<uint16_t>(port));
    a6.sin6_addr = in6addr_loopback;
    return Accepts(reinterpret_cast<sockaddr*>(&a4), sizeof a4) || Accepts(reinterpret_cast<sockaddr*>(&a6), sizeof a6);
}

// FALSE only when DISPLAY names a local display and nothing listens where the X
// library would connect (its socket, then loopback TCP), so that the usual "no X
// server" case costs no X library at all. Anything else is left to the X library.
bool MightAnswer(const std::string& display)
{
    std::size_t colon = display.rfind(':');
    if (colon == std::string::npos || display.find('/') != std::string::npos ||
        (colon != 0 && display.compare(0, colon, "unix") != 0))
        return true;
    char* end = nullptr;
    long number = std::strtol(display.c_str() + colon + 1, &end, 10);
    if (end == display.c_str() + colon + 1 || number < 0 || number > 59535)
        return true;
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    return UnixAccepts(socket, true) || UnixAccepts(socket, false) || (colon == 0 && LoopbackAccepts(6000 + static_cast<int>(number)));
}

// libxcb is loaded only here and only when a server may be there; the windowed
// layer links it anyway.
bool XcbConnects(const char* display)
{
    void* xcb = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!xcb)
        return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
    bool ok = false;
    if (connect && hasError && disconnect) {
        // Failing here is what a GUI application would otherwise abort on. A busy
        // X server may reset a connection it has just accepted (Xvfb under load
        // does, during the set-up); a new connection is then answered.
        constexpr int kStreamError = 1;  // XCB_CONN_ERROR
        for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
            void* c = connect(display, nullptr);
            int error = c ? hasError(c) : kStreamError;
            ok = error == 0;
            if (c)
                disconnect(c);
            if (error != kStreamError)
                break;
        }
    }
    if (!ok)
        ::dlclose(xcb);
    return ok;
}

bool XDisplayOpens()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display && MightAnswer(display) && XcbConnects(display);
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
    return UnixAccepts(path, false);
}

}  // namespace

bool DisplayAvailable()
{
    // Each takes well under a millisecond; without either, a GUI application would
    // abort the process. Which of the two Qt then uses is its own choice.
    return XDisplayOpens() || WaylandDisplayOpens();
}

}  // namespace platform
