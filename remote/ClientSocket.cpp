#include "remote/ClientSocket.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace quendal::remote {
namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif
constexpr std::size_t kReadChunkBytes = 4096;
// Taken in one turn of the event loop at most, so that one client cannot starve the others.
constexpr std::size_t kReadTurnBytes = 64 * 1024;
// Replies to one piece of input go out together, up to this much.
constexpr std::size_t kBatchBytes = 16 * 1024;
// Read and dropped at the close: input left unread would make the kernel reset the
// connection and throw away the replies still on their way.
constexpr std::size_t kDrainedAtCloseBytes = 64 * 1024;

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

void ClientSocket::LaterDeleter::operator()(QSocketNotifier* notifier) const {
    // It may be announcing right now: let it go once the event loop has it back.
    notifier->setEnabled(false);
    notifier->disconnect();
    notifier->deleteLater();
}

ClientSocket::ClientSocket(int descriptor, Handlers handlers)
    : descriptor_(descriptor), handlers_(std::move(handlers)) {
    ::fcntl(descriptor_, F_SETFL, ::fcntl(descriptor_, F_GETFL) | O_NONBLOCK);
    ::fcntl(descriptor_, F_SETFD, FD_CLOEXEC);
    const int on = 1;
    // Each reply goes out as it is written: clients wait for it before the next command.
    ::setsockopt(descriptor_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifndef MSG_NOSIGNAL
    ::setsockopt(descriptor_, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(descriptor_, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        peerAddress_.setAddress(reinterpret_cast<const sockaddr*>(&peer));
        peerPort_ = ntohs(peer.ss_family == AF_INET6
                              ? reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port
                              : reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
        bool mapped = false;
        const quint32 ipv4 = peerAddress_.toIPv4Address(&mapped);
        if (mapped && peerAddress_.protocol() == QAbstractSocket::IPv6Protocol) {
            peerAddress_.setAddress(ipv4);
        }
    }
    readNotifier_.reset(new QSocketNotifier(descriptor_, QSocketNotifier::Read));
    QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, readNotifier_.get(),
                     [this] { ReadNow(); });
    writeNotifier_.reset(new QSocketNotifier(descriptor_, QSocketNotifier::Write));
    writeNotifier_->setEnabled(false);
    QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated, writeNotifier_.get(),
                     [this] { WriteReady(); });
}

ClientSocket::~ClientSocket() {
    Close();
}

void ClientSocket::SetReading(bool reading) {
    reading_ = reading;
    UpdateNotifiers();
}

void ClientSocket::ReadNow() {
    char buffer[kReadChunkBytes];
    std::size_t taken = 0;
    // The handler may close the socket or stop the reading.
    while (IsOpen() && reading_ && !inputEnded_ && taken < kReadTurnBytes) {
        const ssize_t n = ::recv(descriptor_, buffer, sizeof buffer, 0);
        if (n > 0) {
            taken += static_cast<std::size_t>(n);
            batching_ = true;
            handlers_.received(std::string_view(buffer, static_cast<std::size_t>(n)));
            batching_ = false;
            if (IsOpen()) {
                WriteReady();
            }
        } else if (n == 0) {
            inputEnded_ = true;
            UpdateNotifiers();
            handlers_.inputEnded();
        } else if (errno == EINTR) {
            continue;
        } else if (WouldBlock(errno)) {
            return;
        } else {
            Close();
            handlers_.lost();
        }
    }
}

bool ClientSocket::Write(std::string_view bytes) {
    if (!IsOpen()) {
        return false;
    }
    // A reply is never split between sends while the kernel takes it, so a client that reads
    // once per command gets it whole.
    unsent_.append(bytes);
    return (batching_ && Unsent() < kBatchBytes) || SendUnsent();
}

bool ClientSocket::SendUnsent() {
    while (Unsent() > 0) {
        const ssize_t n = ::send(descriptor_, unsent_.data() + unsentStart_, Unsent(), kSendFlags);
        if (n > 0) {
            unsentStart_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && WouldBlock(errno)) {
            break;
        } else {
            Close();
            return false;
        }
    }
    if (Unsent() == 0) {
        unsent_.clear();
        unsentStart_ = 0;
    } else if (unsentStart_ > unsent_.size() / 2) {
        unsent_.erase(0, unsentStart_);
        unsentStart_ = 0;
    }
    UpdateNotifiers();
    return true;
}

void ClientSocket::WriteReady() {
    const std::size_t before = Unsent();
    if (!SendUnsent()) {
        handlers_.lost();
    } else if (Unsent() < before) {
        handlers_.wrote();
    }
}

void ClientSocket::UpdateNotifiers() {
    if (!IsOpen()) {
        return;
    }
    readNotifier_->setEnabled(reading_ && !inputEnded_);
    writeNotifier_->setEnabled(Unsent() > 0);
}

void ClientSocket::Close() {
    if (!IsOpen()) {
        return;
    }
    // No notifier may watch a descriptor that is closed.
    readNotifier_.reset();
    writeNotifier_.reset();
    ::shutdown(descriptor_, SHUT_WR);
    char discard[kReadChunkBytes];
    for (std::size_t drained = 0; drained < kDrainedAtCloseBytes;) {
        const ssize_t n = ::recv(descriptor_, discard, sizeof discard, MSG_DONTWAIT);
        if (n <= 0) {
            break;
        }
        drained += static_cast<std::size_t>(n);
    }
    ::close(descriptor_);
    descriptor_ = -1;
    unsent_.clear();
    unsentStart_ = 0;
}

}  // namespace quendal::remote
