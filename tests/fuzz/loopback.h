// A listening socket on 127.0.0.1 for the fuzz targets' peers; the program ends when
// none can be made, since no input could then be tried.
#pragma once

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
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
