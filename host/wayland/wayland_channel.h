// What the Wayland keeper and its saver child say to each other over their
// Channel (core/channel.h). Input goes already translated (the keeper has
// the keyboard's map); frames go through the shared memory, the messages
// only say which parts changed.
#pragma once

#include <cstdint>

namespace host::wayland {

struct KeeperMessage {
    enum Kind : uint32_t {
        // keeper to child
        Input = 1,   // an InputEvent: `event`, `key`, `character`, `modifiers`, `button`, `x`, `y`
        FrameShown,  // the last frame was taken: the memory may be drawn into again
        // child to keeper
        Damage,        // `x`, `y`, `right`, `bottom` of the memory changed
        Commit,        // the frame is complete: show it
        PointerShown,  // `value`: 1 to show the pointer, 0 to hide it
        Ended,         // the saver ended by itself with status `value`
        Heartbeat,     // alive (core/heartbeat.h): sent once a second from the wait loop
    };
    uint32_t kind = 0;
    uint32_t event = 0;
    uint32_t key = 0;
    uint32_t character = 0;
    uint32_t modifiers = 0;
    uint32_t button = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    uint32_t value = 0;
};

}  // namespace host::wayland
