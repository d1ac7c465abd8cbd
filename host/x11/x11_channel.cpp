/*
 * Passes ChannelMessage structs as raw bytes through the datagram helpers, so both ends need the
 * same struct layout.
 */
#include "x11_channel.h"

#include "host/datagram.h"

namespace host::x11 {

bool makeChannel(int ends[2]) {
    return makeDatagramPair(ends);
}

bool sendMessage(int fd, const ChannelMessage& message) {
    return sendDatagram(fd, &message, sizeof message);
}

std::optional<ChannelMessage> receiveMessage(int fd, bool& closed) {
    ChannelMessage message;
    if (receiveDatagram(fd, &message, sizeof message, closed)) return message;
    // Nothing ready or peer gone: only closed tells the caller which.
    return std::nullopt;
}

}  // namespace host::x11
