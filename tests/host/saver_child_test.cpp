#include "core/saver_child.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "host/clock.h"

namespace {

using Kind = host::SaverChild::Reaped::Kind;

// A keeper in miniature: a pipe for a channel, over which the child's
// announcement is one byte, the status.
struct Keeper {
    host::SaverChild child;
    std::ostringstream err;

    explicit Keeper(bool mustHold, int burst = 5, uint32_t windowMs = 60000, uint32_t silenceMs = 0)
        : child([mustHold] { return mustHold; }, burst, windowMs, silenceMs) {}

    void start(const std::function<host::SaverEnd()>& saver) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The child writes on the second end, the keeper reads the first.
        host::FdPair ends{host::Fd(fds[0]), host::Fd(fds[1])};
        child.start(
            std::move(ends),
            [&] {
                host::closeInChild(fds[0]);
                host::SaverChild::run(saver, [&](int status) {
                    const char byte = static_cast<char>(status);
                    [[maybe_unused]] ssize_t written = write(fds[1], &byte, 1);
                });
            },
            err);
        ASSERT_TRUE(child.running());
    }

    host::SaverChild::Reaped waitForEnd() {
        const uint32_t until = host::monotonicMs() + 5000;
        while (static_cast<int32_t>(until - host::monotonicMs()) > 0) {
            const auto reaped = child.reap(
                [this] {
                    char byte = 0;
                    pollfd p{child.channel(), POLLIN, 0};
                    if (poll(&p, 1, 0) == 1 && read(child.channel(), &byte, 1) == 1)
                        child.announced(static_cast<unsigned char>(byte));
                },
                err);
            if (reaped.kind != Kind::Alive) return reaped;
            host::pauseMs(5);
        }
        ADD_FAILURE() << "the child never ended";
        return {};
    }
};

// Only the child's own end, announced and then its exit status, opens the
// lock as it asked; any other end opens it only when nothing must hold it,
// and never with a status that reads as success.
TEST(SaverChild, OwnEndsDeathsAndWhatTheLockDoes) {
    struct Case {
        const char* name;
        std::function<host::SaverEnd()> saver;
        bool mustHold;
        Kind kind;
        int status;
        const char* said;
    } cases[] = {
        {"own end",
         [] {
             return host::SaverEnd{0, true};
         },
         true, Kind::LockEnds, 0, ""},
        {"own end, status",
         [] {
             return host::SaverEnd{3, true};
         },
         true, Kind::LockEnds, 3, ""},
        {"stopped, status 0",
         [] {
             return host::SaverEnd{0, false};
         },
         false, Kind::LockEnds, 1, "exited with status 0; no password"},
        {"killed",
         [] {
             std::raise(SIGKILL);
             return host::SaverEnd{};
         },
         false, Kind::LockEnds, 128 + SIGKILL, "killed by signal 9"},
        {"thrown", []() -> host::SaverEnd { throw 1; }, false, Kind::LockEnds, 128 + SIGABRT,
         "killed by signal 6"},
        {"died, protected",
         [] {
             return host::SaverEnd{5, false};
         },
         true, Kind::Restarting, 0, "exited with status 5; the screen stays locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keeper keeper(c.mustHold);
        keeper.start(c.saver);
        const auto reaped = keeper.waitForEnd();
        EXPECT_EQ(reaped.kind, c.kind);
        EXPECT_EQ(reaped.status, c.status);
        EXPECT_NE(keeper.err.str().find(c.said), std::string::npos) << keeper.err.str();
        EXPECT_FALSE(keeper.child.running());
        EXPECT_EQ(keeper.child.channel(), -1);
        // A restart is due at once; after an end, none is.
        EXPECT_EQ(keeper.child.dueToStart(host::monotonicMs()), c.kind == Kind::Restarting);
        EXPECT_FALSE(keeper.child.dueToStart(host::monotonicMs()));
    }
}

// A child that keeps dying is started again at once only so many times
// within the window; then the next start waits for the oldest to age out.
TEST(SaverChild, ABurstOfDeathsWaitsForTheWindow) {
    Keeper keeper(true, 2, 60000);
    auto dies = [] { return host::SaverEnd{1, false}; };
    const uint32_t first = host::monotonicMs();
    keeper.start(dies);
    EXPECT_EQ(keeper.waitForEnd().kind, Kind::Restarting);
    ASSERT_TRUE(keeper.child.dueToStart(host::monotonicMs()));
    keeper.start(dies);
    EXPECT_EQ(keeper.waitForEnd().kind, Kind::Restarting);
    EXPECT_FALSE(keeper.child.dueToStart(host::monotonicMs()));
    ASSERT_TRUE(keeper.child.restartAt());
    const uint32_t wait = *keeper.child.restartAt() - first;
    EXPECT_GE(wait, 60000u - 1000u);
    EXPECT_LE(wait, 60000u + 1000u);
    EXPECT_NE(keeper.err.str().find("2 times in 60 s"), std::string::npos) << keeper.err.str();
}

// A child silent past its limit is killed, also when stopped, and dies as a
// crash does: started again while the lock must hold. A word from it puts the
// limit off; without a limit none is kept.
TEST(SaverChild, AChildSilentTooLongIsKilledAsHung) {
    EXPECT_FALSE(Keeper(true).child.hungAt());
    Keeper keeper(true, 5, 60000, 300);
    keeper.start([] {
        ::raise(SIGSTOP);
        return host::SaverEnd{0, true};
    });
    const uint32_t started = host::monotonicMs();
    ASSERT_TRUE(keeper.child.hungAt());
    EXPECT_LE(*keeper.child.hungAt() - started, 300u);
    EXPECT_FALSE(keeper.child.killIfHung(started, keeper.err));
    keeper.child.heard(started + 200);
    EXPECT_EQ(*keeper.child.hungAt(), started + 500);
    EXPECT_FALSE(keeper.child.killIfHung(started + 450, keeper.err));
    EXPECT_TRUE(keeper.child.killIfHung(started + 500, keeper.err));
    EXPECT_FALSE(keeper.child.hungAt()) << "judged twice";
    EXPECT_EQ(keeper.waitForEnd().kind, Kind::Restarting);
    EXPECT_NE(keeper.err.str().find("hung and was killed"), std::string::npos) << keeper.err.str();
}

// A child told to stop that does not is killed; either way none is left.
TEST(SaverChild, StopEndsEvenAChildThatIgnoresTheRequest) {
    for (const bool ignores : {false, true}) {
        SCOPED_TRACE(ignores ? "ignores SIGTERM" : "obeys SIGTERM");
        Keeper keeper(true);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        keeper.start([&] {
            if (ignores) std::signal(SIGTERM, SIG_IGN);
            [[maybe_unused]] ssize_t written = write(ready[1], "x", 1);
            for (;;) pause();
            return host::SaverEnd{};
        });
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
        keeper.child.stop();
        EXPECT_FALSE(keeper.child.running());
        EXPECT_EQ(keeper.child.channel(), -1);
        EXPECT_EQ(keeper.child.reap([] {}, keeper.err).kind, Kind::Alive);
    }
}

}  // namespace
