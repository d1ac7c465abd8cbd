// What the X11 keeper and its saver child say to each other over their
// Channel (core/channel.h). Input goes as the server gave it (key codes and
// modifier state, root coordinates): the child's own connection knows the
// keyboard map.
#pragma once

#include <cstdint>

namespace host::x11 {

struct KeeperMessage {
    enum Kind : uint32_t {
        // keeper to child
        DrawInto = 1,  // draw into `window` from now on
        Key,           // `down`, `code` (key code), `state`
        Button,        // `down`, `code` (button), `state`, `x`, `y`
        Motion,        // the pointer moved to `x`, `y`
        // child to keeper
        PointerShown,  // `down`: 1 to show the pointer, 0 to hide it
        Ended,         // the saver ended by itself with status `code`
        Heartbeat,     // alive (core/heartbeat.h): sent once a second from the wait loop
    };
    uint32_t kind = 0;
    uint32_t window = 0;
    uint32_t code = 0;
    uint32_t state = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t down = 0;
};

}  // namespace host::x11
