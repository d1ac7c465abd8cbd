// The keeper's channel, without a server: what one end sends the other
// reads, in order, and the last word of an end that went is still read.
#include "x11_channel.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using host::x11::ChannelMessage;

ChannelMessage message(uint32_t kind, uint32_t code) {
    ChannelMessage m;
    m.kind = kind;
    m.code = code;
    return m;
}

TEST(ChannelTest, MessagesArriveInOrderAndTheEndIsTold) {
    int ends[2];
    ASSERT_TRUE(host::x11::makeChannel(ends));
    for (uint32_t code : {1u, 2u, 3u})
        EXPECT_TRUE(host::x11::sendMessage(ends[1], message(ChannelMessage::Key, code)));
    bool closed = false;
    EXPECT_FALSE(host::x11::receiveMessage(ends[1], closed))
        << "an end reads only what the other sent";
    for (uint32_t code : {1u, 2u, 3u}) {
        auto got = host::x11::receiveMessage(ends[0], closed);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->code, code);
    }
    EXPECT_FALSE(host::x11::receiveMessage(ends[0], closed));
    EXPECT_FALSE(closed);
    close(ends[1]);
    EXPECT_FALSE(host::x11::receiveMessage(ends[0], closed));
    EXPECT_TRUE(closed);
    // Sending to an end that is gone fails, without SIGPIPE.
    EXPECT_FALSE(host::x11::sendMessage(ends[0], message(ChannelMessage::Key, 4)));
    close(ends[0]);
}

// A saver child that ends leaves input from the keeper unread; the server of
// the socket then reports a reset before the child's last message. That
// message (the saver's own end) must still be read: it alone opens the lock.
TEST(ChannelTest, TheLastWordOfAnEndThatWentWithInputUnreadIsRead) {
    int ends[2];
    ASSERT_TRUE(host::x11::makeChannel(ends));
    const int keeper = ends[0], child = ends[1];
    EXPECT_TRUE(host::x11::sendMessage(keeper, message(ChannelMessage::Key, 38)));
    EXPECT_TRUE(host::x11::sendMessage(child, message(ChannelMessage::Ended, 0)));
    close(child);
    bool closed = false;
    auto last = host::x11::receiveMessage(keeper, closed);
    ASSERT_TRUE(last) << "the last message was lost";
    EXPECT_EQ(last->kind, ChannelMessage::Ended);
    EXPECT_FALSE(host::x11::receiveMessage(keeper, closed));
    EXPECT_TRUE(closed);
    close(keeper);
}

}  // namespace
