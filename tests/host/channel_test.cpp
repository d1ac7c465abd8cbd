// The keeper's channel, without a display: what one end sends the other
// reads, in order, and the last word of an end that went is still read.
#include "core/channel.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Message {
    uint32_t kind = 0;
    uint32_t code = 0;
};
constexpr uint32_t kKey = 1, kEnded = 2;

using MessageChannel = host::Channel<Message>;

TEST(ChannelTest, MessagesArriveInOrderAndTheEndIsTold) {
    host::FdPair ends;
    ASSERT_TRUE(host::makeDatagramPair(ends));
    const MessageChannel first(ends.first.get()), second(ends.second.get());
    for (uint32_t code : {1u, 2u, 3u}) EXPECT_TRUE(second.send({kKey, code}));
    bool closed = false;
    EXPECT_FALSE(second.receive(closed)) << "an end reads only what the other sent";
    for (uint32_t code : {1u, 2u, 3u}) {
        auto got = first.receive(closed);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->code, code);
    }
    EXPECT_FALSE(first.receive(closed));
    EXPECT_FALSE(closed);
    ends.second.reset();
    EXPECT_FALSE(first.receive(closed));
    EXPECT_TRUE(closed);
    // Sending to an end that is gone fails, without SIGPIPE.
    EXPECT_FALSE(first.send({kKey, 4}));
}

// A saver child that ends leaves input from the keeper unread; the socket
// then reports a reset before the child's last message. That message (the
// saver's own end) must still be read: it alone opens the lock.
TEST(ChannelTest, TheLastWordOfAnEndThatWentWithInputUnreadIsRead) {
    host::FdPair ends;
    ASSERT_TRUE(host::makeDatagramPair(ends));
    const MessageChannel keeper(ends.first.get()), child(ends.second.get());
    EXPECT_TRUE(keeper.send({kKey, 38}));
    EXPECT_TRUE(child.send({kEnded, 0}));
    ends.second.reset();
    bool closed = false;
    auto last = keeper.receive(closed);
    ASSERT_TRUE(last) << "the last message was lost";
    EXPECT_EQ(last->kind, kEnded);
    EXPECT_FALSE(keeper.receive(closed));
    EXPECT_TRUE(closed);
}

// A datagram of another size is no message: the peer is taken for broken.
TEST(ChannelTest, ADatagramOfAnotherSizeClosesTheChannel) {
    host::FdPair ends;
    ASSERT_TRUE(host::makeDatagramPair(ends));
    const uint16_t half = 7;
    ASSERT_TRUE(host::sendDatagram(ends.second.get(), &half, sizeof half));
    bool closed = false;
    EXPECT_FALSE(MessageChannel(ends.first.get()).receive(closed));
    EXPECT_TRUE(closed);
}

}  // namespace
