#include "core/channel.h"

#include <sys/socket.h>

#include <cerrno>

namespace host {

bool makeDatagramPair(FdPair& ends) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return false;
    ends.first.reset(fds[0]);
    ends.second.reset(fds[1]);
    return true;
}

bool sendDatagram(int fd, const void* data, std::size_t size) {
    if (fd < 0) return false;
    ssize_t sent;
    do {
        sent = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(size);
}

bool receiveDatagram(int fd, void* data, std::size_t size, bool& closed) {
    if (fd < 0) {
        closed = true;
        return false;
    }
    ssize_t got;
    // A peer that went with datagrams of ours unread makes the next read
    // fail with ECONNRESET before what it sent last is read: that is read
    // after.
    int resets = 0;
    do {
        got = recv(fd, data, size, MSG_DONTWAIT);
    } while (got < 0 && (errno == EINTR || (errno == ECONNRESET && resets++ == 0)));
    if (got == static_cast<ssize_t>(size)) return true;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // The end of the stream (0), an error, or a datagram of another size.
    closed = true;
    return false;
}

}  // namespace host
