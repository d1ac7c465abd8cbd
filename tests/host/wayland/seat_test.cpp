// The seat both Wayland machines hear: the compositor's keymap (one that
// cannot be read is told, and the one before stays), and the repeat the
// client makes of a held key, at the compositor's rate once it gives one.
// The events come through the seat's own listeners, as the compositor's do.
#include "wayland_seat.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/clock.h"
#include "wayland_connection.h"

namespace {

using host::InputEvent;
using host::wayland::Connection;
using host::wayland::Seat;

// Hears the keys; the rest is of no interest here.
struct Keys final : host::wayland::SeatClient {
    std::vector<InputEvent> events;
    void keyboardEntered(wl_surface*, std::span<const uint32_t>) override {}
    void keyboardLeft(wl_surface*) override {}
    void keyEvent(const InputEvent& event) override { events.push_back(event); }
    void pointerEntered(wl_surface*, double, double) override {}
    void pointerLeft(wl_surface*) override {}
    void pointerMoved(double, double) override {}
    void pointerButton(uint32_t, const InputEvent&) override {}
};

std::string usKeymap() {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{};
    names.layout = "us";
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    std::string out = text ? text : "";
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return out;
}

// The keymap as wl_keyboard.keymap gives it: a descriptor of its text, with
// the terminating zero, which the seat closes.
void sendKeymap(Seat& seat, const std::string& text) {
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.c_str(), text.size() + 1), static_cast<ssize_t>(text.size() + 1));
    Seat::Listeners::keyboard.keymap(&seat, nullptr, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                     static_cast<uint32_t>(text.size() + 1));
}

void sendKey(Seat& seat, uint32_t key, bool down) {
    Seat::Listeners::keyboard.key(
        &seat, nullptr, 0, 0, key,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

struct SeatTest : ::testing::Test {
    Connection connection;  // never opened: the events are made up
    std::ostringstream err;
    Seat seat{connection, err};
    Keys keys;

    void SetUp() override {
        seat.watch(keys);
        const std::string us = usKeymap();
        ASSERT_FALSE(us.empty());
        sendKeymap(seat, us);
        ASSERT_EQ(err.str(), "");
    }
};

TEST_F(SeatTest, AKeymapThatCannotBeReadIsToldAndTheOneBeforeStays) {
    sendKeymap(seat, "xkb_keymap { this is no keymap");
    EXPECT_NE(err.str().find("keymap cannot be read"), std::string::npos) << err.str();
    sendKey(seat, KEY_A, true);
    ASSERT_EQ(keys.events.size(), 1u);
    EXPECT_EQ(keys.events[0].kind, InputEvent::Kind::KeyDown);
    EXPECT_EQ(keys.events[0].character, 'a');
}

TEST_F(SeatTest, AHeldKeyRepeatsAfterTheDelayOnceAtATimeUntilReleased) {
    const uint32_t before = host::monotonicMs();
    sendKey(seat, KEY_A, true);
    const uint32_t after = host::monotonicMs();
    ASSERT_EQ(keys.events.size(), 1u);
    // Until the compositor says otherwise: 600 ms, then 25 a second.
    ASSERT_TRUE(seat.repeatDue());
    const uint32_t due = *seat.repeatDue();
    EXPECT_GE(static_cast<int32_t>(due - before), 600);
    EXPECT_LE(static_cast<int32_t>(due - after), 600);
    seat.repeatIfDue(due - 1);
    EXPECT_EQ(keys.events.size(), 1u);
    seat.repeatIfDue(due);
    ASSERT_EQ(keys.events.size(), 2u);
    EXPECT_EQ(keys.events[1].kind, InputEvent::Kind::KeyDown);
    EXPECT_EQ(*seat.repeatDue(), due + 40);
    // A caller a second late gets one press, not the twenty-five it missed.
    seat.repeatIfDue(due + 1040);
    EXPECT_EQ(keys.events.size(), 3u);
    EXPECT_EQ(*seat.repeatDue(), due + 1080);
    sendKey(seat, KEY_A, false);
    EXPECT_FALSE(seat.repeatDue());
    EXPECT_EQ(keys.events.back().kind, InputEvent::Kind::KeyUp);
}

TEST_F(SeatTest, TheCompositorsRateAndDelayAreTakenAndARateOfNoneStopsTheRepeat) {
    Seat::Listeners::keyboard.repeat_info(&seat, nullptr, 10, 200);
    const uint32_t before = host::monotonicMs();
    sendKey(seat, KEY_B, true);
    ASSERT_TRUE(seat.repeatDue());
    const uint32_t due = *seat.repeatDue();
    EXPECT_GE(static_cast<int32_t>(due - before), 200);
    EXPECT_LT(static_cast<int32_t>(due - before), 600);
    seat.repeatIfDue(due);
    EXPECT_EQ(*seat.repeatDue(), due + 100);
    // Modifiers do not repeat, nor does anything once the rate is none.
    Seat::Listeners::keyboard.repeat_info(&seat, nullptr, 0, 200);
    EXPECT_FALSE(seat.repeatDue());
    Seat::Listeners::keyboard.repeat_info(&seat, nullptr, 25, 600);
    sendKey(seat, KEY_LEFTSHIFT, true);
    EXPECT_FALSE(seat.repeatDue());
    // The keyboard leaving us ends a repeat: the release goes elsewhere.
    sendKey(seat, KEY_C, true);
    ASSERT_TRUE(seat.repeatDue());
    Seat::Listeners::keyboard.leave(&seat, nullptr, 0, nullptr);
    EXPECT_FALSE(seat.repeatDue());
}

}  // namespace
