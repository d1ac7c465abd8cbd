#include "core/keeper_signals.h"

#include <gtest/gtest.h>
#include <poll.h>

namespace {

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// A child's end wakes the loop without ending the lock; a broken connection
// (SIGPIPE) neither wakes nor ends the keeper; the first stop asked is the
// one kept; and a saver child leaves with the handlers as they were.
TEST(KeeperSignals, WhatWakesTheLoopAndWhatEndsTheLock) {
    struct sigaction saved {};
    sigaction(SIGCHLD, nullptr, &saved);
    host::KeeperSignals signals;
    ASSERT_GE(signals.fd(), 0);

    std::raise(SIGPIPE);
    EXPECT_FALSE(readable(signals.fd()));

    std::raise(SIGCHLD);
    EXPECT_TRUE(readable(signals.fd()));
    EXPECT_EQ(signals.stopSignal(), 0);
    signals.drain();
    EXPECT_FALSE(readable(signals.fd()));

    std::raise(SIGINT);
    std::raise(SIGTERM);
    EXPECT_TRUE(readable(signals.fd()));
    EXPECT_EQ(signals.stopSignal(), SIGINT);

    signals.leave();
    EXPECT_EQ(signals.fd(), -1);
    struct sigaction now {};
    sigaction(SIGCHLD, nullptr, &now);
    EXPECT_EQ(now.sa_handler, saved.sa_handler);
}

}  // namespace
