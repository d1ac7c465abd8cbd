// What the keeper and its saver child say to each other, over a socket pair of
// datagrams (SOCK_SEQPACKET): one fixed-size message a datagram, so a short
// read can only be a broken peer. Input goes as the server gave it (key codes
// and modifier state, root coordinates): the child's own connection knows
// the keyboard map.
#pragma once

#include <cstdint>
#include <optional>

namespace host::x11 {

struct ChannelMessage {
    enum Kind : uint32_t {
        // keeper to child
        DrawInto = 1,  // draw into `window` from now on
        Key,           // `down`, `code` (key code), `state`
        Button,        // `down`, `code` (button), `state`, `x`, `y`
        Motion,        // the pointer moved to `x`, `y`
        // child to keeper
        PointerShown,  // `down`: 1 to show the pointer, 0 to hide it
        Ended,         // the saver ended by itself with status `code`
    };
    uint32_t kind = 0;
    uint32_t window = 0;
    uint32_t code = 0;
    uint32_t state = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t down = 0;
};

// A connected pair, both ends close-on-exec and non-blocking; false when the
// system has none to give.
bool makeChannel(int ends[2]);

// Sends one message without blocking and without SIGPIPE; false when the
// peer is gone or cannot take more (a peer that does not read loses input,
// the sender never waits for it).
bool sendMessage(int fd, const ChannelMessage& message);

// The next message, if one is ready. `closed` turns true once the peer is
// gone (or sent something that is no message).
std::optional<ChannelMessage> receiveMessage(int fd, bool& closed);

}  // namespace host::x11
