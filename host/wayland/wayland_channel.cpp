#include "wayland_channel.h"

#include <sys/socket.h>

#include <cerrno>

namespace host::wayland {

bool makeChannel(int ends[2]) {
    return socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) == 0;
}

bool sendMessage(int fd, const KeeperMessage& message) {
    if (fd < 0) return false;
    ssize_t sent;
    do {
        sent = send(fd, &message, sizeof message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof message);
}

std::optional<KeeperMessage> receiveMessage(int fd, bool& closed) {
    if (fd < 0) {
        closed = true;
        return std::nullopt;
    }
    KeeperMessage message;
    ssize_t got;
    // A peer that went with messages of ours unread makes the next read fail
    // with ECONNRESET before what it sent last is read: that is read after.
    int resets = 0;
    do {
        got = recv(fd, &message, sizeof message, MSG_DONTWAIT);
    } while (got < 0 && (errno == EINTR || (errno == ECONNRESET && resets++ == 0)));
    if (got == static_cast<ssize_t>(sizeof message)) return message;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    closed = true;
    return std::nullopt;
}

}  // namespace host::wayland
