// SPDX-License-Identifier: GPL-3.0-or-later
#include "operating/UdpAudioSender.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "operating/Pcm16.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace quendal::operating {

#ifdef _WIN32
namespace {
using NativeSocket = SOCKET;
const NativeSocket kNoSocket = INVALID_SOCKET;
int LastSocketError() {
    return WSAGetLastError();
}
// Winsock codes are Windows system codes, so system_category knows their texts; the POSIX version
// below looks up errno values in generic_category.
std::string SocketMessage(int code) {
    return std::system_category().message(code);
}
void CloseNative(NativeSocket s) {
    closesocket(s);
}
bool MakeNonBlocking(NativeSocket s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}
// Winsock is started once for the process and left running.
bool StartSockets(std::string& error) {
    // The static initializer runs once even when several threads arrive together, and its result
    // is kept: after a failed start, later calls report the same code without trying again.
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) {
        error = "Windows sockets could not be started: " + SocketMessage(started);
        return false;
    }
    return true;
}
}  // namespace
#else
namespace {
using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;
int LastSocketError() {
    return errno;
}
std::string SocketMessage(int code) {
    return std::generic_category().message(code);
}
void CloseNative(NativeSocket s) {
    ::close(s);
}
bool MakeNonBlocking(NativeSocket s) {
    const int flags = ::fcntl(s, F_GETFL, 0);
    // F_SETFL replaces the status flags as a whole, so the present ones are read and kept.
    // FD_CLOEXEC stops programs started through exec from inheriting the socket.
    return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(s, F_SETFD, FD_CLOEXEC) == 0;
}
bool StartSockets(std::string&) {
    return true;
}
}  // namespace
#endif

// Has room for an IPv4 or an IPv6 address; defined here so that the header needs no socket
// headers.
struct UdpAudioSender::Destination {
    sockaddr_storage address{};
    socklen_t length = 0;
};

namespace {
NativeSocket Native(std::intptr_t s) {
    return static_cast<NativeSocket>(s);
}
}  // namespace

UdpAudioSender::UdpAudioSender() : destination_(std::make_unique<Destination>()) {}

UdpAudioSender::~UdpAudioSender() {
    Close();
}

bool UdpAudioSender::Open(const std::string& host, int port, std::string& error) {
    // Write() uses the socket and the address without a lock, so it must be shut out before they
    // are replaced. After a failed Open() the sender therefore stays closed.
    Close();
    if (port < 1 || port > 65535) {
        error = "The port must be 1..65535, not " + std::to_string(port);
        return false;
    }
    if (!StartSockets(error)) {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0 || found == nullptr) {
        error = "Cannot find the host \"" + host + "\" for UDP audio: " + gai_strerror(status);
        return false;
    }
    // Decoders mostly listen on IPv4: take an IPv4 address when the name has one.
    const addrinfo* chosen = found;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            chosen = entry;
            break;
        }
    }
    const NativeSocket s = ::socket(chosen->ai_family, SOCK_DGRAM, IPPROTO_UDP);
    if (s == kNoSocket) {
        error = "Cannot make a UDP socket: " + SocketMessage(LastSocketError());
        ::freeaddrinfo(found);
        return false;
    }
    if (!MakeNonBlocking(s)) {
        // The error code is read before CloseNative(), which could overwrite it.
        error = "Cannot make the UDP socket non-blocking: " + SocketMessage(LastSocketError());
        CloseNative(s);
        ::freeaddrinfo(found);
        return false;
    }
    // The chosen entry is part of the list, so it is copied before the list is freed.
    std::memcpy(&destination_->address, chosen->ai_addr, chosen->ai_addrlen);
    destination_->length = static_cast<socklen_t>(chosen->ai_addrlen);
    ::freeaddrinfo(found);

    socket_ = static_cast<std::intptr_t>(s);
    pendingSamples_ = 0;
    sent_ = 0;
    dropped_ = 0;
    lastErrno_ = 0;
    // Set last: a Write() that sees true also sees the socket, address and counters stored above.
    open_.store(true);
    return true;
}

void UdpAudioSender::Close() {
    // Only the caller that turns true into false goes on, so a repeated Close() cannot close the
    // socket twice.
    if (!open_.exchange(false)) {
        return;
    }
    // A Write() that saw the sender open finishes first; none starts sending after.
    while (writersInside_.load() != 0) {
        std::this_thread::yield();
    }
    // With no writer inside, this thread may use the buffer. 100 samples left over go out as a
    // short datagram of 200 bytes, which needs the socket still open.
    if (pendingSamples_ > 0) {
        SendPending();
    }
    CloseNative(Native(socket_));
    socket_ = -1;
}

void UdpAudioSender::Write(const float* samples, std::size_t count) {
    // Counted in before open_ is read, while Close() clears open_ before it reads the count. So
    // either Close() waits for this call or this call sees the sender closed; the reverse order
    // would let the socket close during a send.
    writersInside_.fetch_add(1);
    if (open_.load()) {
        for (std::size_t i = 0; i < count; ++i) {
            // Samples left over wait for the next call: 700 samples from an empty buffer send one
            // datagram and leave 220.
            PutLittleEndian16(pending_ + 2 * pendingSamples_, ToPcm16(samples[i]));
            if (++pendingSamples_ == kSamplesPerDatagram) {
                SendPending();
            }
        }
    }
    writersInside_.fetch_sub(1);
}

void UdpAudioSender::SendPending() {
    const auto bytes = static_cast<int>(pendingSamples_ * 2);
    // Emptied whatever sendto() returns, so a refused datagram is lost, not retried, and the next
    // sample starts at byte 0.
    pendingSamples_ = 0;
#ifdef _WIN32
    const int result =
        ::sendto(Native(socket_), reinterpret_cast<const char*>(pending_), bytes, 0,
                 reinterpret_cast<const sockaddr*>(&destination_->address), destination_->length);
#else
    const ssize_t result =
        ::sendto(Native(socket_), pending_, static_cast<std::size_t>(bytes), MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&destination_->address), destination_->length);
#endif
    if (result == bytes) {
        sent_.fetch_add(1, std::memory_order_relaxed);
    } else {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        // A short send sets no error code, so EMSGSIZE stands in for it.
        lastErrno_.store(result < 0 ? LastSocketError() : EMSGSIZE, std::memory_order_relaxed);
    }
}

std::string UdpAudioSender::LastSendError() const {
    const int code = lastErrno_.load();
    return code == 0 ? std::string() : SocketMessage(code);
}

}  // namespace quendal::operating
