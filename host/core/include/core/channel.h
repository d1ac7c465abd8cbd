// The socket pair a lock's keeper and its saver child talk over, on every
// display with a keeper: datagrams of one fixed size (SOCK_SEQPACKET), one
// message a datagram, so a short read can only be a broken peer. Each
// display has its own messages; the channel is the same.
#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>

#include "core/fd.h"

namespace host {

// A connected pair, both ends close-on-exec and non-blocking; false when the
// system has none to give.
bool makeDatagramPair(FdPair& ends);

// Sends one datagram without blocking and without SIGPIPE; false when the
// peer is gone or cannot take more (the sender never waits for a peer that
// does not read).
bool sendDatagram(int fd, const void* data, std::size_t size);

// Reads the next datagram into `data` when one is ready: true then. `closed`
// turns true once the peer is gone, or sent something not `size` long.
bool receiveDatagram(int fd, void* data, std::size_t size, bool& closed);

// One end of a channel of `Message`s, over a descriptor someone else owns.
template <typename Message>
class Channel {
    static_assert(std::is_trivially_copyable_v<Message>, "a message goes as its bytes");

  public:
    explicit Channel(int fd) : fd_(fd) {}

    // A peer that does not read loses what it is sent: the sender never
    // waits for it.
    bool send(const Message& message) const { return sendDatagram(fd_, &message, sizeof message); }
    // The next message, if one is ready. `closed` turns true once the peer
    // is gone (or sent something that is no message).
    std::optional<Message> receive(bool& closed) const {
        Message message;
        if (receiveDatagram(fd_, &message, sizeof message, closed)) return message;
        return std::nullopt;
    }

  private:
    int fd_;
};

}  // namespace host
