#include "core/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t heardBefore = 0;

void handlerBefore(int) {
    heardBefore = heardBefore + 1;
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

struct sigaction current(int signal) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now;
}

// Both desktop machines and the program's own handler share the signals: a
// stop wakes the poll once, stays noted for every machine, still reaches the
// handler that was there before, and the last instance gives that one back.
TEST(StopSignals, WakeOnceStayNotedAndGiveTheHandlerBack) {
    struct sigaction before {};
    before.sa_handler = handlerBefore;
    sigemptyset(&before.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGTERM, &before, &saved), 0);
    heardBefore = 0;
    {
        host::StopSignals outer;
        ASSERT_GE(outer.fd(), 0);
        {
            host::StopSignals inner;
            EXPECT_EQ(inner.fd(), outer.fd());
        }
        // The inner one's end took nothing away.
        EXPECT_NE(current(SIGTERM).sa_handler, handlerBefore);
        EXPECT_FALSE(readable(outer.fd()));
        EXPECT_EQ(outer.pending(), 0);

        std::raise(SIGTERM);
        std::raise(SIGINT);
        EXPECT_TRUE(readable(outer.fd()));
        EXPECT_EQ(outer.take(), SIGTERM);  // the first one noted
        EXPECT_FALSE(readable(outer.fd()));
        EXPECT_EQ(outer.take(), SIGTERM);
        EXPECT_EQ(outer.pending(), SIGTERM);
        EXPECT_EQ(heardBefore, 1);
    }
    EXPECT_EQ(current(SIGTERM).sa_handler, handlerBefore);
    std::raise(SIGTERM);
    EXPECT_EQ(heardBefore, 2);

    // A later run starts with nothing noted.
    host::StopSignals again;
    EXPECT_EQ(again.pending(), 0);
    EXPECT_FALSE(readable(again.fd()));
    sigaction(SIGTERM, &saved, nullptr);
}

}  // namespace
