// The socket pair a lock's keeper and its saver child talk over, on every
// machine with a keeper: datagrams of one fixed size (SOCK_SEQPACKET), so a
// short read can only be a broken peer. Each machine has its own messages.
#pragma once

#include <cstddef>

namespace host {

// A connected pair, both ends close-on-exec and non-blocking; false when the
// system has none to give.
bool makeDatagramPair(int ends[2]);

// Sends one datagram without blocking and without SIGPIPE; false when the
// peer is gone or cannot take more (the sender never waits for a peer that
// does not read).
bool sendDatagram(int fd, const void* data, std::size_t size);

// Reads the next datagram into `data` when one is ready: true then. `closed`
// turns true once the peer is gone, or sent something not `size` long.
bool receiveDatagram(int fd, void* data, std::size_t size, bool& closed);

}  // namespace host
