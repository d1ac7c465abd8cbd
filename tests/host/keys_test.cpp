#include "core/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::kAlt;
using host::kControl;
using host::kShift;

// Keysyms as X defines them.
constexpr uint32_t XK_Return = 0xFF0D, XK_Escape = 0xFF1B, XK_Tab = 0xFF09;
constexpr uint32_t XK_BackSpace = 0xFF08, XK_Delete = 0xFFFF, XK_F1 = 0xFFBE, XK_F12 = 0xFFC9;
constexpr uint32_t XK_KP_1 = 0xFFB1, XK_KP_End = 0xFF9C, XK_KP_Enter = 0xFF8D;
constexpr uint32_t XK_Shift_L = 0xFFE1, XK_Alt_R = 0xFFEA, XK_ISO_Left_Tab = 0xFE20;

TEST(KeyTable, VirtualKeys) {
    struct Case {
        uint32_t keysym;
        uint16_t virtualKey;
    } cases[] = {
        {'a', 'A'},
        {'Z', 'Z'},
        {'0', '0'},
        {'9', '9'},
        {'!', '1'},
        {'(', '9'},
        {' ', 0x20},
        {XK_Return, 0x0D},
        {XK_Escape, 0x1B},
        {XK_Tab, 0x09},
        {XK_ISO_Left_Tab, 0x09},
        {XK_BackSpace, 0x08},
        {XK_Delete, 0x2E},
        {0xFF63, 0x2D},
        {0xFF51, 0x25},
        {0xFF52, 0x26},
        {0xFF53, 0x27},
        {0xFF54, 0x28},
        {0xFF50, 0x24},
        {0xFF57, 0x23},
        {0xFF55, 0x21},
        {0xFF56, 0x22},
        {XK_F1, 0x70},
        {XK_F12, 0x7B},
        {XK_Shift_L, 0x10},
        {0xFFE4, 0x11},
        {XK_Alt_R, 0x12},
        {XK_KP_1, 0x61},
        {XK_KP_End, 0x23},
        {XK_KP_Enter, 0x0D},
        {0xFFAB, 0x6B},
        {';', 0xBA},
        {':', 0xBA},
        {'=', 0xBB},
        {',', 0xBC},
        {'-', 0xBD},
        {'_', 0xBD},
        {'.', 0xBE},
        {'/', 0xBF},
        {'`', 0xC0},
        {'~', 0xC0},
        {'[', 0xDB},
        {'\\', 0xDC},
        {']', 0xDD},
        {'\'', 0xDE},
        {'"', 0xDE},
        // No key on a US keyboard, and keysyms we do not know.
        {0xE9, 0},
        {0x1008FF11, 0},
        {0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::virtualKeyFromKeysym(c.keysym), c.virtualKey) << std::hex << c.keysym;
}

TEST(KeyTable, CharactersWithModifiers) {
    struct Case {
        uint32_t keysym;
        uint8_t modifiers;
        uint8_t character;
    } cases[] = {
        {'a', 0, 'a'},
        {'a', kShift, 'A'},
        {'A', 0, 'A'},  // X already gives the shifted keysym
        {'1', kShift, '!'},
        {'!', kShift, '!'},
        {'/', kShift, '?'},
        {'\'', kShift, '"'},
        {' ', kShift, ' '},
        {XK_Return, 0, 0x0D},
        {XK_Tab, kShift, 0x09},
        {XK_Escape, 0, 0x1B},
        {XK_BackSpace, 0, 0x08},
        {XK_KP_1, 0, '1'},
        {XK_KP_End, 0, 0},
        {XK_Delete, 0, 0},
        {XK_F1, 0, 0},
        {XK_Shift_L, kShift, 0},
        // Latin-1 keysyms are their own 1252 codes; Shift makes capitals.
        {0xE9, 0, 0xE9},
        {0xE9, kShift, 0xC9},
        {0xF7, kShift, 0xF7},
        {0xDF, kShift, 0xDF},
        // Control makes the control codes as Windows makes them.
        {'a', kControl, 0x01},
        {'Z', kControl | kShift, 0x1A},
        {'[', kControl, 0x1B},
        {'\\', kControl, 0x1C},
        {']', kControl, 0x1D},
        {'6', kControl | kShift, 0x1E},
        {'-', kControl | kShift, 0x1F},
        {'1', kControl, 0},
        {XK_Return, kControl, 0x0A},
        {XK_BackSpace, kControl, 0x7F},
        // Alt makes the key's own character (a WM_SYSCHAR); Alt with
        // Control makes none.
        {'a', kAlt, 'a'},
        {'a', kAlt | kShift, 'A'},
        {'a', kAlt | kControl, 0},
        {XK_Return, kAlt, 0x0D},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::characterFromKeysym(c.keysym, c.modifiers), c.character)
            << std::hex << c.keysym << " modifiers " << int{c.modifiers};
}

TEST(KeyTable, ScriptNames) {
    struct Case {
        const char* name;
        uint32_t keysym;
    } good[] = {
        {"a", 'a'},
        {"z", 'z'},
        {"0", '0'},
        {"Return", XK_Return},
        {"Escape", XK_Escape},
        {"Tab", XK_Tab},
        {"space", ' '},
        {"BackSpace", XK_BackSpace},
        {"Delete", XK_Delete},
        {"Left", 0xFF51},
        {"Right", 0xFF53},
        {"Up", 0xFF52},
        {"Down", 0xFF54},
        {"Home", 0xFF50},
        {"End", 0xFF57},
        {"F1", XK_F1},
        {"F12", XK_F12},
        {"Prior", 0xFF55},
        {"Page_Down", 0xFF56},
        {"KP_Enter", XK_KP_Enter},
        {"comma", ','},
        {"exclam", '!'},
        {"Shift_L", XK_Shift_L},
        {"escape", XK_Escape},
        {"A", 'A'},
    };
    for (const Case& c : good) {
        auto keysym = host::keysymFromName(c.name);
        ASSERT_TRUE(keysym.has_value()) << c.name;
        EXPECT_EQ(*keysym, c.keysym) << c.name;
    }
    for (const char* bad : {"", "F13", "Esc ape", "!", "aa", "Return2", "KP_"})
        EXPECT_FALSE(host::keysymFromName(bad).has_value()) << bad;
}

// Every character a US keyboard types comes back from its own key stroke: the
// stroke and the table agree on the whole printable range and the control
// codes.
TEST(KeyTable, StrokesTypeTheirCharacter) {
    for (int c = 1; c < 0x80; ++c) {
        auto stroke = host::strokeForCharacter(static_cast<uint8_t>(c));
        if (!stroke) {
            // Only control codes that no key makes may be missing.
            EXPECT_LT(c, 0x20) << c;
            continue;
        }
        EXPECT_EQ(host::characterFromKeysym(stroke->keysym, stroke->modifiers), c) << c;
        EXPECT_NE(host::virtualKeyFromKeysym(stroke->keysym), 0) << c;
    }
    EXPECT_EQ(host::strokeForCharacter('A')->modifiers, kShift);
    EXPECT_EQ(host::strokeForCharacter('A')->keysym, uint32_t{'a'});
    EXPECT_EQ(host::strokeForCharacter('a')->modifiers, 0);
    EXPECT_EQ(host::strokeForCharacter('?')->keysym, uint32_t{'/'});
    EXPECT_FALSE(host::strokeForCharacter(0).has_value());
    EXPECT_FALSE(host::strokeForCharacter(0xE9).has_value());
}

TEST(KeyTable, KeyEventsAndModifierKeys) {
    host::InputEvent down = host::keyEvent(host::InputEvent::Kind::KeyDown, 'q', kShift);
    EXPECT_EQ(down.kind, host::InputEvent::Kind::KeyDown);
    EXPECT_EQ(down.virtualKey, 'Q');
    EXPECT_EQ(down.character, 'Q');
    EXPECT_EQ(down.modifiers, kShift);

    EXPECT_EQ(host::modifierFromKeysym(XK_Shift_L), kShift);
    EXPECT_EQ(host::modifierFromKeysym(0xFFE4), kControl);
    EXPECT_EQ(host::modifierFromKeysym(XK_Alt_R), kAlt);
    EXPECT_EQ(host::modifierFromKeysym('a'), 0);
    for (host::Modifier m : {kShift, kControl, kAlt})
        EXPECT_EQ(host::modifierFromKeysym(host::keysymForModifier(m)), m);
}

}  // namespace
