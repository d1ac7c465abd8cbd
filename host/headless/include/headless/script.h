// Scripted input for the headless machine: one event per line, at a virtual
// time in milliseconds since the start.
//
//   120 key Escape            press and release; modifiers alt+ ctrl+ shift+
//   200 type Secret 42        the rest of the line, one key stroke a character
//   300 move 320 240          the pointer to screen coordinates
//   310 click 10 10 [right]   a button down and up there (left by default)
//   320 doubleclick 10 10     down, up, down, up there, at once
//   330 press 10 10 [right]   a button down there, held for moves (drags)
//   340 release 50 10         the held button up there
//   400 screenshot shot.png   the screen as it is at that time
//
// `#` starts a comment anywhere on a line; blank lines are skipped; times
// never decrease; a button is released only while pressed, and pressed or
// clicked only while up; a line is at most 64 KiB; a leading UTF-8
// byte-order mark is skipped. The whole script is parsed before the run
// starts, so a mistake on the last line costs nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/host.h"

namespace host {

struct ScriptEvent {
    enum class Kind : uint8_t { Key, Type, Move, Click, DoubleClick, Press, Release, Screenshot };
    Kind kind = Kind::Key;
    uint32_t at = 0;  // milliseconds since the start
    int line = 0;     // where it came from, for messages
    uint32_t keysym = 0;
    uint8_t modifiers = 0;
    std::string text;  // Type: the characters; Screenshot: the file
    int x = 0, y = 0;
    Button button = Button::Left;
};

// The longest line a script may have, in bytes.
inline constexpr std::size_t kLongestScriptLine = std::size_t{64} << 10;
// The longest script, in bytes: a file or stream that goes on beyond it is
// refused as soon as it does.
inline constexpr std::size_t kLongestScript = std::size_t{64} << 20;

struct ScriptError {
    int line = 0;
    std::string message;
};

// Parses a whole script for a screen of this size (pointer coordinates must
// lie on it). On error, the first mistake with its line number.
std::variant<std::vector<ScriptEvent>, ScriptError> parseScript(std::string_view text, int width,
                                                                int height);

// A screenshot the run must take.
struct ScheduledShot {
    uint32_t at = 0;
    std::string path;
};

// What a script becomes on the machine: the input events as the X11 host
// would deliver them for the same keys and pointer, and the screenshots.
struct ScriptPlan {
    // No text is typed here.
    static constexpr uint32_t kNotTyped = UINT32_MAX;
    struct Timed {
        uint32_t at;
        InputEvent event;
        // A text typed at `at`, by its index in `texts` (then `event` means
        // nothing): it becomes its key strokes only when it is due, so that a
        // long line costs its own bytes, not a few events a character.
        uint32_t typed = kNotTyped;
    };
    std::vector<Timed> events;  // in time order
    std::vector<std::string> texts;
    std::vector<ScheduledShot> shots;
};

// The key strokes that type `text` on a US keyboard, as the X11 host would
// deliver them; characters no key types are left out.
std::vector<InputEvent> typedStrokes(std::string_view text);

// Expands parsed events: a key with modifiers presses the modifier keys
// first and releases them last; a typed text is kept whole (see
// typedStrokes); a click, a press or a release moves the pointer first when it is
// elsewhere. The pointer starts at (pointerX, pointerY).
ScriptPlan planScript(const std::vector<ScriptEvent>& events, int pointerX, int pointerY);

}  // namespace host
