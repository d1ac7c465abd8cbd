// `wreck /s` on a real display: it breaks down the desktop it found, holds the
// keyboard and the top of the stack, and ends on input, after the password
// when one is set.
#include "saver_fixture.h"
//
#include <X11/extensions/XRes.h>

namespace {

using namespace e2e;

TEST_F(SaverTest, BreaksDownTheDesktopItFoundAndAKeyEndsIt) {
    // Without "Clear" the glitches play over the desktop: most of the screen
    // changes within a second, and what stays (or is copied from the
    // snapshot) is the desktop's colour, not black.
    writeProfile("[Screen Saver.WHOA!]\r\nClear=0\r\n");
    paintDesktop(kDesktop);
    const Picture desktop = screen();
    ASSERT_DOUBLE_EQ(desktop.share(kDesktop), 1.0);
    ASSERT_NO_FATAL_FAILURE(startSaver());
    // The lock's window shows the desktop it found from the moment it is
    // mapped: no black screen before the saver's first frame.
    // Chance: the glitches may blacken some of it at random, never half in the first frames.
    double worstBlack = 0;
    for (const auto until = Clock::now() + 300ms; Clock::now() < until;)
        worstBlack = std::max(worstBlack, screen().share(0x000000));
    EXPECT_LT(worstBlack, 0.5) << "the screen went black first";
    // The first frames are the desktop whole; a tenth is a margin over what random glitches hide.
    ASSERT_TRUE(waitUntil([&] { return screen().share(kDesktop) > 0.1; }, 10000ms))
        << "the saver never showed the desktop";
    // The glitches are random: a single frame may happen to have covered
    // nearly all of the desktop's colour, so the frames of a while are read.
    std::this_thread::sleep_for(700ms);
    double mostChanged = 0, mostDesktop = 0;
    for (const auto until = Clock::now() + 800ms; Clock::now() < until;) {
        const Picture broken = screen();
        mostChanged = std::max(mostChanged, broken.differs(desktop));
        mostDesktop = std::max(mostDesktop, broken.share(kDesktop));
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(mostChanged, 0.3);
    EXPECT_GT(mostDesktop, 0.02);

    ASSERT_TRUE(xdotool({"key", "a"}));
    expectEndsWithZero();
    // The saver's window went with it, and the desktop shows again.
    EXPECT_EQ(saverWindow(), 0u);
    EXPECT_DOUBLE_EQ(screen().share(kDesktop), 1.0);
}

TEST_F(SaverTest, ClearStartsFromBlackInsteadOfTheDesktop) {
    writeProfile("[Screen Saver.WHOA!]\r\nClear=1\r\n");
    paintDesktop(kDesktop);
    ASSERT_NO_FATAL_FAILURE(startSaver());
    // Not a frame of the desktop in the lock's window, from the first, and
    // black where the glitches have not drawn. (They are random: one frame
    // may happen to leave little black, so the most of all frames counts.)
    double worstDesktop = 0, mostBlack = 0;
    for (const auto until = Clock::now() + 500ms; Clock::now() < until;) {
        const Picture frame = screen();
        worstDesktop = std::max(worstDesktop, frame.share(kDesktop));
        mostBlack = std::max(mostBlack, frame.share(0x000000));
    }
    // Chance: random glitch colours may be the desktop's in a few pixels; showing through is more.
    EXPECT_LT(worstDesktop, 0.001) << "the desktop showed";
    EXPECT_GT(mostBlack, 0.02);
    EXPECT_LT(screen().share(kDesktop), 0.001);
    ASSERT_TRUE(xdotool({"click", "1"}));
    expectEndsWithZero();
}

TEST_F(SaverTest, OnlyASaverThatShowsTheDesktopHasItsPictureTaken) {
    // The picture is a pixmap of the keeper's on the server, a screen's
    // worth: taking it with Clear on costs that memory for the whole lock,
    // and holds the server ahead of the black cover for nothing.
    int event = 0, error = 0;
    if (!XResQueryExtension(client, &event, &error)) GTEST_SKIP() << "no X-Resource extension";
    paintDesktop(kDesktop);
    const unsigned long screenBytes = 4ul * kWidth * kHeight;
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "Clear=1" : "Clear=0");
        writeProfile(std::string("[Screen Saver.WHOA!]\r\nClear=") + (clear ? "1" : "0") + "\r\n");
        ASSERT_NO_FATAL_FAILURE(startSaver());
        unsigned long bytes = 0;
        ASSERT_TRUE(XResQueryClientPixmapBytes(client, saverWindow(), &bytes));
        // The server shares a pixmap's bytes out among what refers to it
        // (the background of the window that shows it, too): half a screen
        // is a picture; a quarter is far more than a cursor's.
        if (clear)
            EXPECT_LT(bytes, screenBytes / 4);
        else
            EXPECT_GE(bytes, screenBytes / 2);
        ASSERT_TRUE(xdotool({"key", "a"}));
        expectEndsWithZero();
    }
}

TEST_F(SaverTest, OnlyTheRightPasswordEndsAProtectedSaver) {
    protect("Secret 42");
    ASSERT_NO_FATAL_FAILURE(startSaver());

    // A key opens the prompt; a wrong password brings up the notice, and the
    // saver goes on behind both.
    ASSERT_TRUE(xdotool({"key", "space"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "secret 24"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    // Enter dismisses the notice, which ends the prompt; the saver runs on
    // and still holds the keyboard.
    ASSERT_TRUE(xdotool({"key", "Return"}));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    EXPECT_NE(saverWindow(), 0u);

    // The next key opens a new prompt; the password in other letter case is
    // the same password.
    ASSERT_TRUE(xdotool({"key", "space"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "sEcReT 42"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    expectEndsWithZero();
}

TEST_F(SaverTest, HoldsTheKeyboardAgainstOtherClients) {
    ASSERT_NO_FATAL_FAILURE(startSaver());
    EXPECT_EQ(XGrabKeyboard(client, root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              AlreadyGrabbed);
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    expectEndsWithZero();
    // Once it is gone the keyboard is free again.
    EXPECT_EQ(XGrabKeyboard(client, root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XUngrabKeyboard(client, CurrentTime);
}

TEST_F(SaverTest, CoversAWindowMappedOnTopOfIt) {
    ASSERT_NO_FATAL_FAILURE(startSaver());
    constexpr uint32_t kIntruder = 0xFF00FF;
    const Window intruder = makeWindow(100, 100, 200, 150, kIntruder);
    // The intruder's colour leaves the screen, if it ever showed (a stray
    // glitch pixel may match it; a window's worth may not).
    EXPECT_TRUE(waitUntil([&] { return screen().share(kIntruder) < 0.001; }))
        << "the window stayed on top";
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    XDestroyWindow(client, intruder);
    ASSERT_TRUE(xdotool({"key", "a"}));
    expectEndsWithZero();
}

}  // namespace
