// Keys through the compositor's keymap: evdev codes and the modifier state as
// wl_keyboard gives them, to the shared key table's events.
#include "wayland_keyboard.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>

#include "core/keys.h"

namespace {

using host::InputEvent;
using host::wayland::Keyboard;

// The real modifier masks of the standard keymaps.
constexpr uint32_t kShiftMask = 1, kLockMask = 2, kControlMask = 4, kAltMask = 8, kNumMask = 16;

TEST(WaylandKeyboard, KeysMeanWhatTheSharedTableSays) {
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.setKeymapFromLayout("us"));
    struct Case {
        uint32_t key;
        uint32_t depressed, locked;
        uint32_t keysym;  // what the table is asked for
        uint8_t modifiers;
        const char* what;
    } cases[] = {
        {KEY_A, 0, 0, XKB_KEY_a, 0, "a letter"},
        {KEY_A, kShiftMask, 0, XKB_KEY_a, host::kShift, "shift: the first level and the bit"},
        {KEY_1, kShiftMask, 0, XKB_KEY_1, host::kShift, "a shifted digit"},
        {KEY_SEMICOLON, 0, 0, XKB_KEY_semicolon, 0, "punctuation"},
        {KEY_ESC, 0, 0, XKB_KEY_Escape, 0, "escape"},
        {KEY_ENTER, 0, 0, XKB_KEY_Return, 0, "return"},
        {KEY_F1, 0, 0, XKB_KEY_F1, 0, "a function key"},
        {KEY_LEFT, 0, 0, XKB_KEY_Left, 0, "an arrow"},
        {KEY_A, kControlMask, 0, XKB_KEY_a, host::kControl, "control"},
        {KEY_X, kAltMask, 0, XKB_KEY_x, host::kAlt, "alt"},
        {KEY_KP1, 0, 0, XKB_KEY_KP_End, 0, "the keypad without num lock"},
        {KEY_KP1, 0, kNumMask, XKB_KEY_KP_1, 0, "the keypad under num lock"},
        {KEY_1, 0, kLockMask, XKB_KEY_1, 0, "caps lock leaves digits"},
    };
    for (const Case& c : cases) {
        keyboard.setModifiers(c.depressed, 0, c.locked, 0);
        for (bool down : {true, false}) {
            auto event = keyboard.key(c.key, down);
            ASSERT_TRUE(event.has_value()) << c.what;
            const InputEvent expected = host::keyEvent(
                down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp, c.keysym, c.modifiers);
            EXPECT_EQ(event->kind, expected.kind) << c.what;
            EXPECT_EQ(event->virtualKey, expected.virtualKey) << c.what;
            EXPECT_EQ(event->character, expected.character) << c.what;
            EXPECT_EQ(event->modifiers, expected.modifiers) << c.what;
        }
    }
}

TEST(WaylandKeyboard, CapsLockTurnsTheCaseOfLettersOnly) {
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.setKeymapFromLayout("us"));
    keyboard.setModifiers(0, 0, kLockMask, 0);
    EXPECT_EQ(keyboard.key(KEY_A, true)->character, 'A');
    keyboard.setModifiers(kShiftMask, 0, kLockMask, 0);
    EXPECT_EQ(keyboard.key(KEY_A, true)->character, 'a');
    EXPECT_EQ(keyboard.key(KEY_1, true)->character, '!');
}

// Holding a key repeats it as the keymap says: letters and BackSpace do,
// modifiers do not.
TEST(WaylandKeyboard, RepeatsWhatTheKeymapRepeats) {
    Keyboard keyboard;
    EXPECT_FALSE(keyboard.repeats(KEY_A));
    ASSERT_TRUE(keyboard.setKeymapFromLayout("us"));
    EXPECT_TRUE(keyboard.repeats(KEY_A));
    EXPECT_TRUE(keyboard.repeats(KEY_BACKSPACE));
    EXPECT_FALSE(keyboard.repeats(KEY_LEFTSHIFT));
    EXPECT_FALSE(keyboard.repeats(KEY_CAPSLOCK));
}

TEST(WaylandKeyboard, NothingWithoutAKeymapOrForKeysWithoutMeaning) {
    Keyboard keyboard;
    EXPECT_FALSE(keyboard.key(KEY_A, true));
    EXPECT_FALSE(keyboard.setKeymap("not a keymap"));
    EXPECT_FALSE(keyboard.hasKeymap());
    ASSERT_TRUE(keyboard.setKeymapFromLayout("us"));
    // A media key has no virtual key and makes no character.
    EXPECT_FALSE(keyboard.key(KEY_MUTE, true));
    // A keymap the compositor sends, terminating zero and all, replaces it;
    // a bad one leaves it as it was.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{};
    names.layout = "de";
    xkb_keymap* german = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = xkb_keymap_get_as_string(german, XKB_KEYMAP_FORMAT_TEXT_V1);
    ASSERT_TRUE(keyboard.setKeymap(std::string_view(text, std::strlen(text) + 1)));
    EXPECT_EQ(keyboard.key(KEY_Y, true)->character, 'z');  // QWERTZ
    EXPECT_FALSE(keyboard.setKeymap("xkb_keymap { junk"));
    EXPECT_EQ(keyboard.key(KEY_Y, true)->character, 'z');
    std::free(text);
    xkb_keymap_unref(german);
    xkb_context_unref(context);
}

}  // namespace
