#include "headless/script.h"

#include <gtest/gtest.h>

#include "core/keys.h"

namespace {

using host::InputEvent;
using host::ScriptError;
using host::ScriptEvent;

std::vector<ScriptEvent> parseGood(const std::string& text) {
    auto parsed = host::parseScript(text, 640, 480);
    if (auto* error = std::get_if<ScriptError>(&parsed)) {
        ADD_FAILURE() << text << ": line " << error->line << ": " << error->message;
        return {};
    }
    return std::get<std::vector<ScriptEvent>>(parsed);
}

TEST(Script, GoodLines) {
    struct Case {
        const char* line;
        ScriptEvent::Kind kind;
        uint32_t at;
        uint32_t keysym;
        uint8_t modifiers;
        const char* text;
        int x, y;
        host::Button button;
    } cases[] = {
        {"120 key Escape", ScriptEvent::Kind::Key, 120, 0xFF1B, 0, "", 0, 0, host::Button::Left},
        {"130 key alt+F4", ScriptEvent::Kind::Key, 130, 0xFFC1, host::kAlt, "", 0, 0,
         host::Button::Left},
        {"  5\tkey ctrl+shift+a  # both", ScriptEvent::Kind::Key, 5, 'a',
         host::kControl | host::kShift, "", 0, 0, host::Button::Left},
        {"0 key Alt+Ctrl+Delete", ScriptEvent::Kind::Key, 0, 0xFFFF, host::kAlt | host::kControl,
         "", 0, 0, host::Button::Left},
        {"200 type Secret 42        # the rest of the line", ScriptEvent::Kind::Type, 200, 0, 0,
         "Secret 42", 0, 0, host::Button::Left},
        {"300 move 320 240", ScriptEvent::Kind::Move, 300, 0, 0, "", 320, 240, host::Button::Left},
        {"310 click 10 10", ScriptEvent::Kind::Click, 310, 0, 0, "", 10, 10, host::Button::Left},
        {"311 click 639 479 right", ScriptEvent::Kind::Click, 311, 0, 0, "", 639, 479,
         host::Button::Right},
        {"312 click 0 0 middle", ScriptEvent::Kind::Click, 312, 0, 0, "", 0, 0,
         host::Button::Middle},
        {"313 doubleclick 7 8", ScriptEvent::Kind::DoubleClick, 313, 0, 0, "", 7, 8,
         host::Button::Left},
        {"314 press 9 10 right", ScriptEvent::Kind::Press, 314, 0, 0, "", 9, 10,
         host::Button::Right},
        {"400 screenshot shots/at 400.png", ScriptEvent::Kind::Screenshot, 400, 0, 0,
         "shots/at 400.png", 0, 0, host::Button::Left},
        {"7 key A", ScriptEvent::Kind::Key, 7, 'a', host::kShift, "", 0, 0, host::Button::Left},
        {"7 key ctrl+exclam", ScriptEvent::Kind::Key, 7, '1', host::kControl | host::kShift, "", 0,
         0, host::Button::Left},
        {"4294967295 key space", ScriptEvent::Kind::Key, 4294967295u, ' ', 0, "", 0, 0,
         host::Button::Left},
    };
    for (const Case& c : cases) {
        auto events = parseGood(c.line);
        ASSERT_EQ(events.size(), 1u) << c.line;
        const ScriptEvent& e = events[0];
        EXPECT_EQ(e.kind, c.kind) << c.line;
        EXPECT_EQ(e.at, c.at) << c.line;
        EXPECT_EQ(e.line, 1) << c.line;
        if (c.kind == ScriptEvent::Kind::Key) {
            EXPECT_EQ(e.keysym, c.keysym) << c.line;
            EXPECT_EQ(e.modifiers, c.modifiers) << c.line;
        }
        EXPECT_EQ(e.text, c.text) << c.line;
        EXPECT_EQ(e.x, c.x) << c.line;
        EXPECT_EQ(e.y, c.y) << c.line;
        EXPECT_EQ(e.button, c.button) << c.line;
    }
}

TEST(Script, CommentsBlankLinesAndEqualTimes) {
    auto events = parseGood("# a script\n\n   \n10 key a\r\n10 key b\n# 5 key c\n20 move 1 2\n");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].line, 4);
    EXPECT_EQ(events[1].line, 5);
    EXPECT_EQ(events[2].line, 7);
    EXPECT_TRUE(parseGood("").empty());
    // The byte-order mark an editor may put first is no part of the time.
    ASSERT_EQ(parseGood("\xEF\xBB\xBF"
                        "100 key a\n")
                  .size(),
              1u);
    // A line of the longest length is a line.
    const std::string longest = "10 type " + std::string(host::kLongestScriptLine - 8, 'a');
    ASSERT_EQ(parseGood(longest).size(), 1u);
}

TEST(Script, BadLinesNameTheirLine) {
    struct Case {
        std::string script;
        int line;
        const char* mentions;
    } cases[] = {
        {"10 jump 3", 1, "unknown event"},
        {"10 Key a", 1, "unknown event"},
        {"ten key a", 1, "bad time"},
        {"-5 key a", 1, "bad time"},
        {"4294967296 key a", 1, "bad time"},
        {"10", 1, "expected an event"},
        {"10 key a\n5 key b", 2, "before"},
        {"10 key", 1, "expected a key name"},
        {"10 key Escpae", 1, "unknown key name"},
        {"10 key F13", 1, "unknown key name"},
        {"10 key meta+a", 1, "unknown modifier"},
        {"10 key ctrl+", 1, "unknown key name"},
        {"10 key a b", 1, "one key"},
        {"10 type", 1, "nothing to type"},
        {"10 type   # only a comment", 1, "nothing to type"},
        {"10 type caf\xC3\xA9", 1, "cannot be typed"},
        {"10 move 5", 1, "expected X and Y"},
        {"10 move x 5", 1, "bad coordinates"},
        {"10 move -1 5", 1, "bad coordinates"},
        {"10 move 640 0", 1, "off the 640x480 screen"},
        {"10 move 1 2 3", 1, "unexpected"},
        {"10 click 1 2 left extra", 1, "unexpected"},
        {"10 click 1 2 double", 1, "unknown button"},
        {"10 click", 1, "expected X and Y"},
        {"10 screenshot", 1, "expected a file name"},
        {"10 release 1 2", 1, "left button is not held"},
        {"10 press 1 2 right\n20 release 1 2", 2, "left button is not held"},
        {"10 press 1 2\n20 press 3 4", 2, "left button is already held"},
        {"10 press 1 2\n20 click 3 4", 2, "already held"},
        {"10 press 1 2\n20 doubleclick 3 4", 2, "already held"},
        // The line's own text comes back with its control characters shown,
        // not sent to the terminal.
        {"10 jump\x1B[2J", 1, "unknown event 'jump\\x1B[2J'"},
        {"10 key a\x7F", 1, "unknown key name 'a\\x7F'"},
        {"10 press 1 2\n20 release 1 2\n30 release 1 2", 3, "not held"},
        {"10 press 1 2 side", 1, "unknown button"},
        {"\n\n10 key a\n20 key b\n30 nonsense", 5, "unknown event"},
        // Each character typed is several events: a runaway line is refused
        // before it takes gigabytes, a comment as much as a line to type.
        {"10 type " + std::string(host::kLongestScriptLine, 'a'), 1, "longer than 64 KiB"},
        {"10 key a\n# " + std::string(host::kLongestScriptLine, '#'), 2, "longer than 64 KiB"},
        // A byte-order mark is skipped at the start only.
        {"10 key a\n\xEF\xBB\xBF"
         "20 key b",
         2, "bad time"},
    };
    for (const Case& c : cases) {
        auto parsed = host::parseScript(c.script, 640, 480);
        auto* error = std::get_if<ScriptError>(&parsed);
        ASSERT_NE(error, nullptr) << c.script;
        EXPECT_EQ(error->line, c.line) << c.script;
        EXPECT_NE(error->message.find(c.mentions), std::string::npos)
            << c.script << ": " << error->message;
    }
}

// What a plan delivers, in order, as "kind:vk:char:modifiers" or "kind:x,y".
std::vector<std::string> describe(const host::ScriptPlan& plan) {
    // A typed text's strokes, as the machine makes them when it is due.
    std::vector<host::ScriptPlan::Timed> delivered;
    for (const auto& t : plan.events) {
        if (t.typed == host::ScriptPlan::kNotTyped)
            delivered.push_back(t);
        else
            for (const InputEvent& e : host::typedStrokes(plan.texts.at(t.typed)))
                delivered.push_back({t.at, e});
    }
    std::vector<std::string> out;
    for (const auto& t : delivered) {
        const InputEvent& e = t.event;
        std::string s = std::to_string(t.at) + " ";
        switch (e.kind) {
            case InputEvent::Kind::KeyDown: s += "down "; break;
            case InputEvent::Kind::KeyUp: s += "up "; break;
            case InputEvent::Kind::PointerMove: s += "move "; break;
            case InputEvent::Kind::ButtonDown: s += "press "; break;
            case InputEvent::Kind::ButtonUp: s += "release "; break;
            default: s += "other "; break;
        }
        if (e.kind == InputEvent::Kind::KeyDown || e.kind == InputEvent::Kind::KeyUp)
            s += std::to_string(e.virtualKey) + " " + std::to_string(e.character) + " " +
                 std::to_string(e.modifiers);
        else
            s += std::to_string(e.x) + "," + std::to_string(e.y) + " " +
                 std::to_string(static_cast<int>(e.button));
        out.push_back(s);
    }
    return out;
}

TEST(Script, PlanDeliversWhatAKeyboardAndMouseWould) {
    auto events = parseGood(
        "10 key alt+F4\n"
        "20 type aB\n"
        "30 click 320 240\n"  // the pointer is already there: no move
        "40 click 5 6 right\n"
        "50 move 5 6\n"  // no motion to where the pointer is
        "60 screenshot a.png\n");
    auto plan = host::planScript(events, 320, 240);
    const std::vector<std::string> expected = {
        "10 down 18 0 0",  "10 down 115 0 4", "10 up 115 0 4",      "10 up 18 0 4",
        "20 down 65 97 0", "20 up 65 97 0",   "20 down 16 0 0",     "20 down 66 66 1",
        "20 up 66 66 1",   "20 up 16 0 1",    "30 press 320,240 0", "30 release 320,240 0",
        "40 move 5,6 0",   "40 press 5,6 1",  "40 release 5,6 1",
    };
    EXPECT_EQ(describe(plan), expected);
    ASSERT_EQ(plan.shots.size(), 1u);
    EXPECT_EQ(plan.shots[0].at, 60u);
    EXPECT_EQ(plan.shots[0].path, "a.png");
}

// A drag as a mouse makes it: the press where the pointer goes first, moves
// with the button held, and the release; a double click is two clicks at
// once; another button can be clicked while one is held.
TEST(Script, PlanDeliversDragsAndDoubleClicks) {
    auto events = parseGood(
        "10 press 100 50\n"
        "20 move 120 50\n"
        "25 click 120 50 right\n"
        "30 release 140 60\n"
        "40 doubleclick 140 60\n");
    auto plan = host::planScript(events, 320, 240);
    const std::vector<std::string> expected = {
        "10 move 100,50 0",    "10 press 100,50 0", "20 move 120,50 0",    "25 press 120,50 1",
        "25 release 120,50 1", "30 move 140,60 0",  "30 release 140,60 0", "40 press 140,60 0",
        "40 release 140,60 0", "40 press 140,60 0", "40 release 140,60 0",
    };
    EXPECT_EQ(describe(plan), expected);
}

}  // namespace
