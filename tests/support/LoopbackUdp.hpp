// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A decoder's UDP socket on 127.0.0.1, on a port of the system's choosing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quendal::testing {

class LoopbackUdpSocket {
public:
    LoopbackUdpSocket() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is left at zero, so the system picks a free port and tests running side by side
        // cannot collide. A failed socket() or bind() throws nothing and shows only through
        // Bound().
        bound_ =
            fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Reads back the port that bind() was given. If socket() failed, the address stays as set
        // above and Port() returns 0.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackUdpSocket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor twice.
    LoopbackUdpSocket(const LoopbackUdpSocket&) = delete;
    LoopbackUdpSocket& operator=(const LoopbackUdpSocket&) = delete;

    bool Bound() const { return bound_; }
    int Port() const { return port_; }
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
    int port_ = 0;
    bool bound_ = false;
};

}  // namespace quendal::testing
