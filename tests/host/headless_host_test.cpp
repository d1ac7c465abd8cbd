#include "headless/headless_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/keys.h"
#include "headless/png.h"

namespace {

using host::HeadlessHost;
using host::WaitResult;

// A private folder for the files a test writes.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/wreck-host-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

uint32_t pixelOf(const std::filesystem::path& png, int x, int y) {
    host::Picture picture;
    std::string error;
    EXPECT_TRUE(host::readPng(png, picture, error)) << error;
    if (picture.pixels.empty()) return 0xDEADBEEF;
    return picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
}

TEST(HeadlessClock, JumpsToTheDeadlineAndTheNextEvent) {
    HeadlessHost::Options options;
    options.startTicks = 1000;
    HeadlessHost host(options);
    host.schedule(25, host::keyEvent(host::InputEvent::Kind::KeyDown, 'a', 0));

    EXPECT_EQ(host.now(), 1000u);
    EXPECT_EQ(host.wait(1010), WaitResult::Deadline);
    EXPECT_EQ(host.now(), 1010u);
    // Processing takes no time: the clock stands until the next wait.
    EXPECT_EQ(host.now(), 1010u);
    // A deadline already past is due at once.
    EXPECT_EQ(host.wait(1005), WaitResult::Deadline);
    EXPECT_EQ(host.now(), 1010u);
    // The event comes before the deadline.
    EXPECT_EQ(host.wait(1030), WaitResult::Event);
    EXPECT_EQ(host.elapsed(), 25u);
    auto event = host.nextEvent();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->virtualKey, 'A');
    EXPECT_FALSE(host.nextEvent().has_value());
    EXPECT_EQ(host.wait(1030), WaitResult::Deadline);
    EXPECT_EQ(host.elapsed(), 30u);
}

TEST(HeadlessClock, WrapsWithTheTickCount) {
    HeadlessHost::Options options;
    options.startTicks = 0xFFFFFFF0u;
    options.duration = 100;
    HeadlessHost host(options);
    EXPECT_EQ(host.wait(0xFFFFFFFAu), WaitResult::Deadline);
    EXPECT_EQ(host.wait(0x00000014u), WaitResult::Deadline);  // past the wrap
    EXPECT_EQ(host.now(), 0x14u);
    EXPECT_EQ(host.elapsed(), 0x24u);
    EXPECT_EQ(host.wait(0x00000100u), WaitResult::Stop);
    EXPECT_EQ(host.elapsed(), 100u);
}

TEST(HeadlessClock, StopsAtTheDurationAndWhenNothingCanHappen) {
    HeadlessHost::Options options;
    options.duration = 50;
    HeadlessHost timed(options);
    EXPECT_EQ(timed.wait(40), WaitResult::Deadline);
    // Events due at the end are not delivered: the run is over.
    EXPECT_EQ(timed.wait(50), WaitResult::Stop);
    EXPECT_EQ(timed.stopReason(), HeadlessHost::StopReason::Duration);
    EXPECT_EQ(timed.elapsed(), 50u);
    EXPECT_EQ(timed.wait(60), WaitResult::Stop);  // and stays over

    HeadlessHost idle;
    EXPECT_EQ(idle.wait(std::nullopt), WaitResult::Stop);
    EXPECT_EQ(idle.stopReason(), HeadlessHost::StopReason::Idle);

    bool asked = false;
    HeadlessHost::Options requested;
    requested.stopRequested = [&asked] { return asked; };
    HeadlessHost signalled(requested);
    EXPECT_EQ(signalled.wait(10), WaitResult::Deadline);
    asked = true;
    EXPECT_EQ(signalled.wait(20), WaitResult::Stop);
    EXPECT_EQ(signalled.stopReason(), HeadlessHost::StopReason::Request);
}

// A redraw (a caret's blink) is kept while input, a deadline or the end of
// the run is still to come, and never keeps a run with nothing else to come
// from ending as idle.
TEST(HeadlessClock, ARedrawKeepsTimeOnlyWhileSomethingElseIsToCome) {
    HeadlessHost::Options options;
    options.duration = 1000;
    HeadlessHost bounded(options);
    bounded.schedule(300, host::keyEvent(host::InputEvent::Kind::KeyDown, 'a', 0));
    EXPECT_EQ(bounded.waitWithRedraw(std::nullopt, 100), WaitResult::Deadline);
    EXPECT_EQ(bounded.elapsed(), 100u);
    EXPECT_EQ(bounded.waitWithRedraw(200, 150), WaitResult::Deadline);  // the earlier one
    EXPECT_EQ(bounded.elapsed(), 150u);
    EXPECT_EQ(bounded.waitWithRedraw(std::nullopt, 400), WaitResult::Event);  // input first
    EXPECT_EQ(bounded.elapsed(), 300u);
    ASSERT_TRUE(bounded.nextEvent().has_value());
    // With only the end to come, redraws go on until it.
    EXPECT_EQ(bounded.waitWithRedraw(std::nullopt, 900), WaitResult::Deadline);
    EXPECT_EQ(bounded.elapsed(), 900u);
    EXPECT_EQ(bounded.waitWithRedraw(std::nullopt, 1100), WaitResult::Stop);
    EXPECT_EQ(bounded.stopReason(), HeadlessHost::StopReason::Duration);
    EXPECT_EQ(bounded.elapsed(), 1000u);

    HeadlessHost open;
    open.schedule(300, host::keyEvent(host::InputEvent::Kind::KeyDown, 'a', 0));
    EXPECT_EQ(open.waitWithRedraw(std::nullopt, 100), WaitResult::Deadline);
    EXPECT_EQ(open.waitWithRedraw(std::nullopt, 400), WaitResult::Event);
    ASSERT_TRUE(open.nextEvent().has_value());
    EXPECT_EQ(open.waitWithRedraw(std::nullopt, 830), WaitResult::Stop);
    EXPECT_EQ(open.stopReason(), HeadlessHost::StopReason::Idle);
    EXPECT_EQ(open.elapsed(), 300u);
}

// A screenshot at time T shows everything drawn for messages due at or
// before T: it is taken when the clock is about to pass T.
TEST(HeadlessScreenshots, TakenWhenTheClockPassesTheirTime) {
    TempDir dir;
    HeadlessHost::Options options;
    options.duration = 100;
    HeadlessHost host(options);
    host.scheduleScreenshot(20, dir / "at20.png");
    host.scheduleScreenshot(25, dir / "at25.png");
    host.scheduleScreenshot(100, dir / "at100.png");
    host.scheduleScreenshot(500, dir / "late.png");
    auto& fb = host.framebuffer();
    // A "timer" every 10 ms paints the screen with its time.
    for (uint32_t t = 10;; t += 10) {
        if (host.wait(t) == WaitResult::Stop) break;
        fb.pixels()[0] = host.elapsed();
        fb.markDirty({0, 0, 1, 1});
    }
    auto late = host.finish();
    EXPECT_EQ(pixelOf(dir / "at20.png", 0, 0), 20u);
    EXPECT_EQ(pixelOf(dir / "at25.png", 0, 0), 20u);
    EXPECT_EQ(pixelOf(dir / "at100.png", 0, 0), 90u);  // the run ends before the tick at 100
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].path, (dir / "late.png").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "late.png"));
    EXPECT_TRUE(host.outputErrors().empty());
}

TEST(HeadlessScreenshots, UnwritableFileIsReported) {
    HeadlessHost host;
    host.scheduleScreenshot(0, "/nonexistent-folder/shot.png");
    host.schedule(5, host::keyEvent(host::InputEvent::Kind::KeyDown, 'a', 0));
    EXPECT_EQ(host.wait(std::nullopt), WaitResult::Event);
    ASSERT_EQ(host.outputErrors().size(), 1u);
    EXPECT_NE(host.outputErrors()[0].find("/nonexistent-folder/shot.png"), std::string::npos);
}

TEST(HeadlessPointer, StartsAtTheCentreAndFollowsEvents) {
    HeadlessHost::Options options;
    options.width = 800;
    options.height = 600;
    HeadlessHost host(options);
    int x = 0, y = 0;
    host.pointerPosition(x, y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);
    host::InputEvent move;
    move.kind = host::InputEvent::Kind::PointerMove;
    move.x = 7;
    move.y = 9;
    host.schedule(3, move);
    ASSERT_EQ(host.wait(std::nullopt), WaitResult::Event);
    host.nextEvent();
    host.pointerPosition(x, y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
}

// At scale 3 the machine is the monitor's 301x200 pixels divided (100x66),
// the screenshot is the monitor's with a 3x3 block a machine pixel, and
// scripted positions in the monitor's pixels reach the machine divided back
// (the far edge onto its last pixel).
TEST(HeadlessScale, TheMachineIsTheMonitorDividedAndShowsInBlocks) {
    TempDir dir;
    HeadlessHost::Options options;
    options.width = 301;
    options.height = 200;
    options.scale = 3;
    HeadlessHost host(options);
    ASSERT_EQ(host.framebuffer().width(), 100);
    ASSERT_EQ(host.framebuffer().height(), 66);
    int x = 0, y = 0;
    host.pointerPosition(x, y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 33);
    host.framebuffer().row(10)[20] = 0x123456;
    host.framebuffer().markDirty({20, 10, 21, 11});
    host.scheduleScreenshot(5, dir / "shot.png");
    for (auto [mx, my] : {std::pair{62, 31}, std::pair{300, 199}}) {
        host::InputEvent move;
        move.kind = host::InputEvent::Kind::PointerMove;
        move.x = mx;
        move.y = my;
        host.schedule(10, move);
    }
    ASSERT_EQ(host.wait(std::nullopt), WaitResult::Event);
    auto first = host.nextEvent();
    auto second = host.nextEvent();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::pair(first->x, first->y), std::pair(20, 10));
    EXPECT_EQ(std::pair(second->x, second->y), std::pair(99, 65));
    host::Picture shot;
    std::string error;
    ASSERT_TRUE(host::readPng(dir / "shot.png", shot, error)) << error;
    ASSERT_EQ(shot.width, 301);
    ASSERT_EQ(shot.height, 200);
    for (int sy = 27; sy < 36; ++sy)
        for (int sx = 57; sx < 66; ++sx)
            EXPECT_EQ(shot.pixels[sy * 301 + sx], (sx / 3 == 20 && sy / 3 == 10) ? 0x123456u : 0u)
                << sx << "," << sy;
}

TEST(Png, DesktopIsCentredOrCropped) {
    TempDir dir;
    host::Framebuffer small(4, 2);
    for (int i = 0; i < 8; ++i) small.pixels()[i] = 0x010203u * static_cast<uint32_t>(i + 1);
    std::string error;
    ASSERT_TRUE(host::writePng(dir / "p.png", small, error)) << error;
    host::Picture picture;
    ASSERT_TRUE(host::readPng(dir / "p.png", picture, error)) << error;
    ASSERT_EQ(picture.width, 4);
    ASSERT_EQ(picture.height, 2);
    EXPECT_EQ(picture.pixels, std::vector<uint32_t>(small.pixels(), small.pixels() + 8));

    host::Framebuffer wide(8, 4);
    host::placeCentred(wide, picture, 0x808000);
    EXPECT_EQ(wide.row(0)[0], 0x808000u);
    EXPECT_EQ(wide.row(1)[2], picture.pixels[0]);
    EXPECT_EQ(wide.row(2)[5], picture.pixels[7]);
    EXPECT_EQ(wide.row(3)[7], 0x808000u);

    host::Framebuffer narrow(2, 1);
    host::placeCentred(narrow, picture, 0);
    EXPECT_EQ(narrow.row(0)[0], picture.pixels[1]);
    EXPECT_EQ(narrow.row(0)[1], picture.pixels[2]);

    EXPECT_FALSE(host::readPng(dir / "missing.png", picture, error));
    std::FILE* junk = std::fopen((dir / "junk.png").c_str(), "wb");
    std::fputs("not a png", junk);
    std::fclose(junk);
    EXPECT_FALSE(host::readPng(dir / "junk.png", picture, error));
    EXPECT_NE(error.find("junk.png"), std::string::npos);
}

}  // namespace
