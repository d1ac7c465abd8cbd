// The saver child's host under the Wayland keeper, with the test as the
// keeper: the memory it shares and the channel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "wayland/wayland_host.h"
#include "wayland_channel.h"
#include "wayland_shm.h"

namespace {

using host::InputEvent;
using host::PixelRect;
using host::WaitResult;
using host::wayland::KeeperMessage;

constexpr int kWidth = 64, kHeight = 48;

class KeptModeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::FdPair ends;
        ASSERT_TRUE(host::makeDatagramPair(ends));
        keeper = ends.first.release();
        child = std::move(ends.second);
        auto made = host::wayland::SharedMemory::create(kWidth * kHeight * 4);
        ASSERT_TRUE(made) << made.error;
        memory = std::move(made.value);
        for (int i = 0; i < kWidth * kHeight; ++i) pixels()[i] = 0x00336699u + i;
        screen.channel = child.get();
        screen.pixels = dup(memory->fd());
        screen.width = kWidth;
        screen.height = kHeight;
        host::WaylandOptions options;
        options.kept = &screen;
        // Its frames are checked pixel for pixel: on a clock that moves only
        // as it waits, what it shows when is the same on every run.
        options.clock = &clock;
        auto opened = host::openWaylandHost(options);
        ASSERT_TRUE(opened.value) << opened.error;
        machine = std::move(opened.value);
    }
    void TearDown() override {
        machine.reset();
        if (keeper >= 0) close(keeper);
    }

    uint32_t* pixels() { return static_cast<uint32_t*>(memory->data()); }

    // What the child sent but its heartbeats, which heartbeats() counts.
    std::vector<KeeperMessage> received() {
        std::vector<KeeperMessage> got;
        bool closed = false;
        while (auto message = host::Channel<KeeperMessage>(keeper).receive(closed)) {
            if (message->kind == KeeperMessage::Heartbeat)
                ++heartbeats;
            else
                got.push_back(*message);
        }
        return got;
    }

    void send(const KeeperMessage& message) {
        ASSERT_TRUE(host::Channel<KeeperMessage>(keeper).send(message));
    }

    void fill(PixelRect rect, uint32_t colour) {
        host::Framebuffer& fb = machine->framebuffer();
        for (int y = rect.top; y < rect.bottom; ++y)
            std::fill(fb.row(y) + rect.left, fb.row(y) + rect.right, colour);
        fb.markDirty(rect);
    }

    int keeper = -1;
    int heartbeats = 0;
    host::Fd child;
    std::unique_ptr<host::wayland::SharedMemory> memory;
    host::KeptScreen screen;
    host::SteppedClock clock{5000};
    std::unique_ptr<host::WaylandHost> machine;
};

TEST_F(KeptModeTest, StartsFromTheDesktopAndSendsOneFrameAtATime) {
    const std::vector<uint32_t> desktop(pixels(), pixels() + kWidth * kHeight);
    host::Framebuffer& fb = machine->framebuffer();
    ASSERT_EQ(fb.width(), kWidth);
    ASSERT_EQ(fb.height(), kHeight);
    EXPECT_TRUE(std::equal(desktop.begin(), desktop.end(), fb.pixels()));
    // Nothing goes before the saver draws.
    machine->present();
    EXPECT_TRUE(received().empty());

    fill({2, 3, 6, 5}, 0xFF0000);
    machine->present();
    auto frame = received();
    ASSERT_EQ(frame.size(), 2u);
    EXPECT_EQ(frame[0].kind, KeeperMessage::Damage);
    EXPECT_EQ((PixelRect{frame[0].x, frame[0].y, frame[0].right, frame[0].bottom}),
              (PixelRect{2, 3, 6, 5}));
    EXPECT_EQ(frame[1].kind, KeeperMessage::Commit);
    EXPECT_EQ(pixels()[3 * kWidth + 2], 0xFF0000u);
    EXPECT_EQ(pixels()[3 * kWidth + 6], desktop[3 * kWidth + 6]);

    // Until the keeper took that frame the memory is its own.
    fill({10, 10, 12, 12}, 0x00FF00);
    machine->present();
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(pixels()[10 * kWidth + 10], desktop[10 * kWidth + 10]);

    KeeperMessage shown;
    shown.kind = KeeperMessage::FrameShown;
    send(shown);
    EXPECT_EQ(machine->wait(machine->now()), WaitResult::Deadline);
    frame = received();
    ASSERT_EQ(frame.size(), 2u);
    EXPECT_EQ(frame[0].x, 10);
    EXPECT_EQ(pixels()[10 * kWidth + 10], 0x00FF00u);
}

TEST_F(KeptModeTest, ManyChangesGoAsTheirBoundingBox) {
    // The channel never holds more than a frame's few messages.
    for (int i = 0; i < 40; ++i) fill({i, i, i + 1, i + 1}, 0xFFFFFF);
    machine->present();
    auto frame = received();
    ASSERT_EQ(frame.size(), 2u);
    // At least all that changed (the framebuffer may keep dirt in tiles).
    EXPECT_LE(frame[0].x, 0);
    EXPECT_LE(frame[0].y, 0);
    EXPECT_GE(frame[0].right, 40);
    EXPECT_GE(frame[0].bottom, 40);
    EXPECT_EQ(pixels()[39 * kWidth + 39], 0xFFFFFFu);
}

TEST_F(KeptModeTest, InputComesFromTheKeeper) {
    auto input = [](InputEvent::Kind kind, int x = 0, int y = 0) {
        KeeperMessage message;
        message.kind = KeeperMessage::Input;
        message.event = static_cast<uint32_t>(kind);
        message.x = x;
        message.y = y;
        return message;
    };
    KeeperMessage key = input(InputEvent::Kind::KeyDown);
    key.key = 0x41;
    key.character = 'a';
    key.modifiers = host::kShift;
    send(key);
    send(input(InputEvent::Kind::PointerMove, 5, 5));
    send(input(InputEvent::Kind::PointerMove, 7, 9));
    KeeperMessage button = input(InputEvent::Kind::ButtonDown, 500, -4);
    button.button = static_cast<uint32_t>(host::Button::Right);
    send(button);
    // What only the machine itself may say is not the keeper's to say.
    send(input(InputEvent::Kind::Close));

    ASSERT_EQ(machine->wait(std::nullopt), WaitResult::Event);
    auto first = machine->nextEvent();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, InputEvent::Kind::KeyDown);
    EXPECT_EQ(first->virtualKey, 0x41);
    EXPECT_EQ(first->character, 'a');
    EXPECT_EQ(first->modifiers, host::kShift);
    auto move = machine->nextEvent();
    ASSERT_TRUE(move);
    EXPECT_EQ(move->kind, InputEvent::Kind::PointerMove);
    EXPECT_EQ(move->x, 7);
    EXPECT_EQ(move->y, 9);
    auto press = machine->nextEvent();
    ASSERT_TRUE(press);
    EXPECT_EQ(press->kind, InputEvent::Kind::ButtonDown);
    EXPECT_EQ(press->button, host::Button::Right);
    EXPECT_EQ(press->x, kWidth - 1);
    EXPECT_EQ(press->y, 0);
    EXPECT_FALSE(machine->nextEvent());
    int x = 0, y = 0;
    machine->pointerPosition(x, y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
}

TEST_F(KeptModeTest, PointerShownGoesToTheKeeper) {
    machine->setPointerVisible(true);
    machine->setPointerVisible(false);
    auto got = received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, KeeperMessage::PointerShown);
    EXPECT_EQ(got[0].value, 1u);
    EXPECT_EQ(got[1].value, 0u);
}

// A saver waiting with nothing to draw still says it is alive, once a second
// of real time whatever its clock: the keeper takes a silent one for hung.
TEST_F(KeptModeTest, AWaitingSaverSendsAHeartbeatEverySecond) {
    std::thread keeperSide([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        KeeperMessage key;
        key.kind = KeeperMessage::Input;
        key.event = static_cast<uint32_t>(InputEvent::Kind::KeyDown);
        send(key);
    });
    EXPECT_EQ(machine->wait(std::nullopt), WaitResult::Event);
    keeperSide.join();
    EXPECT_TRUE(received().empty());
    EXPECT_GE(heartbeats, 2);
    EXPECT_LE(heartbeats, 4);
}

TEST_F(KeptModeTest, StopsWhenTheKeeperGoes) {
    close(keeper);
    keeper = -1;
    EXPECT_EQ(machine->wait(std::nullopt), WaitResult::Stop);
    EXPECT_EQ(machine->stopReason(), host::StopReason::KeeperGone);
}

TEST(KeptMode, RefusesMemorySmallerThanTheScreen) {
    host::FdPair ends;
    ASSERT_TRUE(host::makeDatagramPair(ends));
    auto memory = host::wayland::SharedMemory::create(16).value;
    ASSERT_TRUE(memory);
    host::KeptScreen screen;
    screen.channel = ends.second.get();
    screen.pixels = dup(memory->fd());
    screen.width = kWidth;
    screen.height = kHeight;
    host::WaylandOptions options;
    options.kept = &screen;
    auto opened = host::openWaylandHost(options);
    EXPECT_FALSE(opened.value);
    EXPECT_NE(opened.error.find("smaller"), std::string::npos) << opened.error;
}

}  // namespace
