// The lock beside the programs it meets on a desktop: another locker
// (i3lock) that holds the display first or tries to take it, xsecurelock
// running WHOA! as its saver module, and xss-lock's hand-over of the lock
// that holds off suspend.
#include <fcntl.h>
#include <poll.h>

#include "saver_fixture.h"

namespace {

using namespace e2e;

class PeerTest : public SaverTest {
  protected:
    // Whether another client holds the keyboard now.
    bool keyboardTaken() {
        const int grab =
            XGrabKeyboard(client, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (grab == GrabSuccess) XUngrabKeyboard(client, CurrentTime);
        XSync(client, False);
        return grab == AlreadyGrabbed;
    }
};

// A screen i3lock already locks: `wreck /s` (from xss-lock, say) cannot have
// the input, so it ends with an error, after trying for a while, and neither
// shows nor writes anything.
TEST_F(PeerTest, AScreenAnotherLockerHoldsIsAnErrorNotADemo) {
    auto i3lock = startTool("i3lock", {"-n", "-c", "00ff00"});
    ASSERT_TRUE(i3lock);
    ASSERT_TRUE(waitUntil([&] { return keyboardTaken(); }, 5000ms)) << "i3lock did not lock";
    ASSERT_TRUE(waitUntil([&] { return screen().share(0x00FF00) == 1.0; }));

    startWreck({"/s"});
    auto status = wreck->waitExit(15000ms);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 1) << wreckErrors();
    EXPECT_NE(wreckErrors().find("cannot grab"), std::string::npos) << wreckErrors();
    EXPECT_DOUBLE_EQ(screen().share(0x00FF00), 1.0);
    EXPECT_THAT(filesWritten(), ::testing::IsEmpty());
    EXPECT_TRUE(i3lock->running());
}

// The other way round: i3lock started while we lock cannot take the screen.
TEST_F(PeerTest, AnotherLockerCannotTakeTheScreen) {
    writeProfile("[Screen Saver.WHOA!]\r\nClear=1\r\n");
    ASSERT_NO_FATAL_FAILURE(startSaver());
    auto i3lock = startTool("i3lock", {"-n", "-c", "00ff00"});
    ASSERT_TRUE(i3lock);
    double green = 0;
    std::optional<int> status;
    for (const auto start = Clock::now();
         !(status = i3lock->waitExit(50ms)) && Clock::now() - start < 15s;)
        green = std::max(green, screen().share(0x00FF00));
    ASSERT_TRUE(status.has_value()) << "i3lock took the screen";
    EXPECT_NE(*status, 0);
    // Chance: random glitch colours may be i3lock's green in a few pixels; i3lock's is all.
    EXPECT_LT(green, 0.001) << "i3lock's colour showed";
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    ASSERT_TRUE(xdotool({"key", "a"}));
    expectEndsWithZero();
}

// xsecurelock with WHOA! as its saver module (the recipe of docs/locking.md):
// xsecurelock locks and asks for the password; we draw in the window it
// gives, and a saver that dies is started again by xsecurelock.
TEST_F(PeerTest, RunsAsXsecurelocksSaverModule) {
    paintDesktop(kDesktop);
    const auto module = dir / "saver_wreck";
    std::ofstream(module) << "#!/bin/sh\nexec " << WRECK_PROGRAM
                          << " --windows-dir=" << windowsDir.string() << " --root\n";
    std::filesystem::permissions(module, std::filesystem::perms::owner_all);
    auto xsecurelock =
        startTool("xsecurelock", {}, {"XSECURELOCK_SAVER=" + module.string(), "SHELL=/bin/sh"});
    ASSERT_TRUE(xsecurelock);

    auto savers = [&] {
        std::vector<pid_t> found;
        for (pid_t pid : descendantsOf(xsecurelock->pid()))
            if (programOf(pid) == WRECK_PROGRAM) found.push_back(pid);
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return savers().size() == 1; }, 10000ms)) << "no saver started";
    // It draws in xsecurelock's window (which gives no picture of the
    // desktop: the glitches start from black), and the desktop is hidden.
    // Chance: random glitches may make the desktop's colour in a few pixels, and start slowly.
    Picture shown;
    EXPECT_TRUE(waitUntil([&] {
        shown = screen();
        return shown.share(0x000000) < 0.99 && shown.share(kDesktop) < 0.001;
    })) << "nothing drawn: "
        << shown.share(0x000000) << " black";
    EXPECT_TRUE(keyboardTaken());

    const pid_t first = savers().front();
    ::kill(first, SIGKILL);
    EXPECT_TRUE(waitUntil(
        [&] {
            auto now = savers();
            return now.size() == 1 && now.front() != first;
        },
        10000ms))
        << "xsecurelock did not start the saver again";
    EXPECT_TRUE(keyboardTaken());

    xsecurelock->signal(SIGTERM);
    EXPECT_TRUE(xsecurelock->waitExit(5000ms).has_value());
    EXPECT_TRUE(waitUntil([&] { return savers().empty(); }, 5000ms)) << "the saver stayed";
    EXPECT_TRUE(waitUntil([&] { return screen().share(kDesktop) == 1.0; }));
}

// xss-lock --transfer-sleep-lock hands the locker the lock that holds off
// suspend, as the file descriptor in XSS_SLEEP_LOCK_FD; the locker closes it
// once the screen is locked, and not before.
TEST_F(PeerTest, ClosesXssLocksSleepLockOnceTheScreenIsLocked) {
    paintDesktop(kDesktop);
    int sleepLock[2];
    ASSERT_EQ(::pipe(sleepLock), 0);  // not close-on-exec: the saver inherits the write end
    ASSERT_EQ(::fcntl(sleepLock[0], F_SETFD, FD_CLOEXEC), 0);
    startWreck({"/s"}, {"XSS_SLEEP_LOCK_FD=" + std::to_string(sleepLock[1])});
    ::close(sleepLock[1]);
    // The write end closes (the read end sees its end) once the screen is
    // covered.
    bool coveredThen = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            pollfd ready{sleepLock[0], POLLIN, 0};
            if (::poll(&ready, 1, 0) != 1) return false;
            coveredThen = saverWindow() != 0;
            return true;
        },
        10000ms))
        << "the sleep lock was never let go: " << wreckErrors();
    EXPECT_TRUE(coveredThen) << "let go before the screen was covered";
    char byte;
    EXPECT_EQ(::read(sleepLock[0], &byte, 1), 0);
    ::close(sleepLock[0]);
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    EXPECT_NE(saverWindow(), 0u);
    EXPECT_TRUE(keyboardTaken());
    ASSERT_TRUE(xdotool({"key", "a"}));
    expectEndsWithZero();
}

}  // namespace
