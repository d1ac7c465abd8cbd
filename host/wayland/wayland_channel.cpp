#include "wayland_channel.h"

#include "host/datagram.h"

namespace host::wayland {

bool makeChannel(int ends[2]) {
    return makeDatagramPair(ends);
}

bool sendMessage(int fd, const KeeperMessage& message) {
    return sendDatagram(fd, &message, sizeof message);
}

std::optional<KeeperMessage> receiveMessage(int fd, bool& closed) {
    KeeperMessage message;
    if (receiveDatagram(fd, &message, sizeof message, closed)) return message;
    return std::nullopt;
}

}  // namespace host::wayland
