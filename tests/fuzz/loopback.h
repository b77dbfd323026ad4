// A listening socket on 127.0.0.1 for the fuzz targets' peers; the program ends when
// none can be made, since no input could then be tried.
#pragma once

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

inline int ListenOnLoopback(int& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::perror("listen");
        std::abort();
    }
    port = ntohs(a.sin_port);
    return fd;
}

// A thread that takes the next connection on listener (within 5 s) and hands it to
// serve, closing it afterwards.
template <class Serve>
std::thread ServeOneConnection(int listener, Serve serve)
{
    return std::thread([listener, serve] {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return;
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        serve(fd);
        ::close(fd);
    });
}

// A line from the peer without its CR LF; false when the client went or stayed
// silent for 5 s.
inline bool ReadLine(int fd, std::string& buffer, std::string& line)
{
    for (;;) {
        std::size_t nl = buffer.find("\r\n");
        if (nl != std::string::npos) {
            line = buffer.substr(0, nl);
            buffer.erase(0, nl + 2);
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        char buf[65536];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        buffer.append(buf, static_cast<std::size_t>(n));
    }
}
