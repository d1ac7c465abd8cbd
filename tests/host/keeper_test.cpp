// The keeper's loop over several monitors, on a display made up for it: a
// saver child for each monitor, each restarted alone, the input to the one
// on the pointer's monitor (or the asking one), and one end for all.
#include "core/keeper.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <sstream>
#include <vector>

#include "core/channel.h"
#include "host/clock.h"

namespace {

using host::Channel;
using host::KeptScreen;
using host::Monitor;

// What the made-up display and its children say to each other.
struct Message {
    enum Kind : int32_t { Hello, End, Crash, Input, Got, Ended };
    int32_t kind = 0;
    int32_t a = 0, b = 0, c = 0;
};

// A child: says hello (its pid), then does what it is told. Input is
// answered with where it came, and ends an unprotected saver as a saver's
// first input does.
host::SaverEnd fakeSaver(const KeptScreen& screen) {
    const Channel<Message> channel(screen.channel);
    channel.send({Message::Hello, static_cast<int32_t>(getpid()), screen.width, screen.height});
    for (;;) {
        pollfd ready{screen.channel, POLLIN, 0};
        poll(&ready, 1, -1);
        bool closed = false;
        while (auto message = channel.receive(closed)) {
            switch (message->kind) {
                case Message::End: return {message->a, true};
                case Message::Crash:
                    std::signal(SIGSEGV, SIG_DFL);
                    std::raise(SIGSEGV);
                    break;
                case Message::Input:
                    channel.send({Message::Got, message->a, message->b});
                    if (message->c) return {0, true};
                    break;
                default: break;
            }
        }
        if (closed) return {1, false};
    }
}

class FakeKeeper final : public host::KeeperLoop {
  public:
    FakeKeeper(const host::KeeperTerms& terms, std::ostream& err, std::vector<Monitor> monitors)
        : KeeperLoop(terms, err), monitors_(std::move(monitors)) {}
    ~FakeKeeper() override { stopSavers(); }

    // The test's steps, each run on every turn until it says it is done.
    std::vector<std::function<bool(FakeKeeper&)>> steps;
    struct Heard {
        std::size_t child;
        Message message;
    };
    std::vector<Heard> heard;
    std::vector<std::size_t> died;
    std::vector<std::size_t> nudged;
    std::vector<std::pair<std::size_t, std::string>> prepared;

    void send(std::size_t child, Message message) {
        Channel<Message>(saver(child).channel()).send(message);
    }
    // The pids the child of `child` said hello with, in order.
    std::vector<pid_t> hellos(std::size_t child) const {
        std::vector<pid_t> pids;
        for (const Heard& h : heard)
            if (h.child == child && h.message.kind == Message::Hello) pids.push_back(h.message.a);
        return pids;
    }
    using KeeperLoop::addMonitor;
    using KeeperLoop::asking;
    using KeeperLoop::changeMonitor;
    using KeeperLoop::childCount;
    using KeeperLoop::keysTo;
    using KeeperLoop::pointerAt;
    using KeeperLoop::removeMonitor;
    using KeeperLoop::setAsking;

  private:
    Taken lock() override {
        screens().lay(monitors_);
        started_ = host::monotonicMs();
        return {};
    }
    void release() override {}
    bool turn() override {
        readReadyChannels();
        if (next_ < steps.size() && steps[next_](*this)) ++next_;
        if (host::monotonicMs() - started_ > 10000) {
            ADD_FAILURE() << "the lock went on past its steps (step " << next_ << ")";
            stopSavers();
            endLock(99);
        }
        return false;
    }
    bool wait(int timeoutMs, std::span<pollfd> extra) override {
        const int ms = timeoutMs < 0 ? 20 : std::min(timeoutMs, 20);
        poll(extra.data(), extra.size(), ms);
        return true;
    }
    int msUntilDue(uint32_t) const override { return 20; }
    bool prepareScreen(std::size_t child, KeptScreen& screen) override {
        prepared.emplace_back(child, screen.monitor.name);
        screen.width = screen.monitor.rect.width();
        screen.height = screen.monitor.rect.height();
        return true;
    }
    void leaveInChild(KeptScreen&) override {}
    void readChannel(std::size_t child) override {
        bool closed = false;
        while (auto message = Channel<Message>(saver(child).channel()).receive(closed)) {
            if (message->kind == Message::Ended)
                saver(child).announced(message->a);
            else
                heard.push_back({child, *message});
        }
        if (closed) saver(child).channelClosed();
    }
    void announceEnd(int channel, int status) override {
        Channel<Message>(channel).send({Message::Ended, status});
    }
    void childDied(std::size_t child) override { died.push_back(child); }
    void nudge(std::size_t child) override { nudged.push_back(child); }

    std::vector<Monitor> monitors_;
    std::size_t next_ = 0;
    uint32_t started_ = 0;
};

std::vector<Monitor> sideBySide() {
    return {{"LEFT", {0, 0, 1280, 1024}}, {"RIGHT", {1280, 0, 2560, 1024}}};
}

host::KeeperTerms termsFor(bool protect) {
    host::KeeperTerms terms;
    terms.saver = fakeSaver;
    terms.mustHold = [protect] { return protect; };
    return terms;
}

bool gone(pid_t pid) {
    return kill(pid, 0) == -1 && errno == ESRCH;
}

// Protected: a child that dies is started again alone, at its monitor's
// size, while the other draws on; the own end of one ends both.
TEST(KeeperLoop, EachMonitorsChildRestartsAloneAndOneOwnEndEndsAll) {
    const host::KeeperTerms terms = termsFor(true);
    std::ostringstream err;
    FakeKeeper keeper(terms, err, sideBySide());
    pid_t first = 0, restarted = 0;
    keeper.steps = {
        [&](FakeKeeper& k) {
            if (k.hellos(0).empty() || k.hellos(1).empty()) return false;
            first = k.hellos(0)[0];
            // The asking child's death gives the input back to the pointer.
            k.setAsking(1, true);
            k.send(1, {Message::Crash});
            return true;
        },
        [&](FakeKeeper& k) {
            if (k.hellos(1).size() < 2) return false;
            restarted = k.hellos(1)[1];
            EXPECT_EQ(k.died, std::vector<std::size_t>{1});
            EXPECT_EQ(k.hellos(0), std::vector<pid_t>{first}) << "the other child was left alone";
            EXPECT_EQ(k.asking(), std::nullopt);
            k.send(0, {Message::End, 0});
            return true;
        },
    };
    EXPECT_EQ(keeper.run(), 0);
    const std::vector<std::pair<std::size_t, std::string>> prepared = {
        {0, "LEFT"}, {1, "RIGHT"}, {1, "RIGHT"}};
    EXPECT_EQ(keeper.prepared, prepared);
    ASSERT_NE(restarted, 0);
    EXPECT_TRUE(gone(first));
    EXPECT_TRUE(gone(restarted)) << "the lock's end stops every child";
    EXPECT_NE(err.str().find("the saver on RIGHT was killed by signal 11"), std::string::npos)
        << err.str();
}

// Monitors that come, go and change while the lock stands: a child for the
// new one, none for the gone one (the prompt on it moves: the child that has
// the keys then is nudged to ask), and one started again at a new size.
TEST(KeeperLoop, MonitorsThatComeGoAndChangeWhileLocked) {
    const host::KeeperTerms terms = termsFor(true);
    std::ostringstream err;
    FakeKeeper keeper(terms, err, sideBySide());
    pid_t left = 0, right = 0;
    bool remade = false;
    keeper.steps = {
        [&](FakeKeeper& k) {
            if (k.hellos(0).empty() || k.hellos(1).empty()) return false;
            left = k.hellos(0)[0];
            right = k.hellos(1)[0];
            k.pointerAt(0, 2000, 10);
            k.setAsking(1, true);
            k.removeMonitor(1);
            EXPECT_EQ(k.childCount(), 1u);
            EXPECT_EQ(k.nudged, std::vector<std::size_t>{0}) << "the prompt went nowhere";
            EXPECT_EQ(k.asking(), std::nullopt);
            EXPECT_EQ(k.keysTo(), 0u);
            EXPECT_TRUE(gone(right));
            EXPECT_EQ(k.addMonitor({"NEW", {1280, 0, 2304, 768}}), 1u);
            return true;
        },
        [&](FakeKeeper& k) {
            // The new monitor's child says hello with its size.
            for (const FakeKeeper::Heard& h : k.heard)
                if (h.child == 1 && h.message.kind == Message::Hello && h.message.a != right) {
                    EXPECT_EQ(h.message.b, 1024);
                    EXPECT_EQ(h.message.c, 768);
                    k.changeMonitor(0, {"LEFT", {0, 0, 1920, 1080}}, [&] { remade = true; });
                    EXPECT_TRUE(gone(left));
                    return true;
                }
            return false;
        },
        [&](FakeKeeper& k) {
            const std::vector<pid_t> lefts = k.hellos(0);
            if (lefts.size() < 2) return false;
            const Message& hello = k.heard.back().message;
            EXPECT_EQ(hello.b, 1920);
            EXPECT_EQ(hello.c, 1080);
            k.send(1, {Message::End, 0});
            return true;
        },
    };
    EXPECT_EQ(keeper.run(), 0) << err.str();
    EXPECT_TRUE(remade);
    EXPECT_TRUE(keeper.died.empty()) << "a child stopped for a change is no death";
}

// Unprotected: input goes to the child of the pointer's monitor, in its
// terms; its end at the first input ends both. A death ends the lock too,
// never with a status that reads as success.
TEST(KeeperLoop, UnprotectedTheFirstInputOrADeathEndsEverySaver) {
    for (const bool crash : {false, true}) {
        const host::KeeperTerms terms = termsFor(false);
        std::ostringstream err;
        FakeKeeper keeper(terms, err, sideBySide());
        std::vector<pid_t> pids;
        keeper.steps = {[&](FakeKeeper& k) {
            if (k.hellos(0).empty() || k.hellos(1).empty()) return false;
            pids = {k.hellos(0)[0], k.hellos(1)[0]};
            const auto aim = k.pointerAt(0, 1500, 10);
            EXPECT_TRUE(aim && aim->child == 1 && aim->x == 220 && aim->y == 10);
            if (crash)
                k.send(1, {Message::Crash});
            else
                k.send(aim->child, {Message::Input, aim->x, aim->y, 1});
            return true;
        }};
        EXPECT_EQ(keeper.run(), crash ? 128 + SIGSEGV : 0) << crash;
        ASSERT_EQ(pids.size(), 2u);
        EXPECT_TRUE(gone(pids[0]) && gone(pids[1])) << crash;
        if (!crash) {
            ASSERT_FALSE(keeper.heard.empty());
            const FakeKeeper::Heard& got = keeper.heard.back();
            EXPECT_EQ(got.child, 1u);
            EXPECT_EQ(got.message.kind, Message::Got);
            EXPECT_EQ(got.message.a, 220);
            EXPECT_EQ(got.message.b, 10);
        }
    }
}

// Where input goes: the keys start on the first monitor and follow the
// pointer; while a child asks for the password everything is its, the point
// held to its screen.
TEST(KeeperLoop, InputFollowsThePointerAndStaysWithTheAskingChild) {
    const host::KeeperTerms terms = termsFor(true);
    std::ostringstream err;
    std::vector<Monitor> monitors = sideBySide();
    monitors.push_back({"SECOND SCREEN", {0, 0, 800, 600}, 1, host::Rotation::Upright, 1});
    FakeKeeper keeper(terms, err, monitors);
    keeper.steps = {[&](FakeKeeper& k) {
        EXPECT_EQ(k.keysTo(), 0u);
        struct Case {
            int desktop, x, y;
            std::optional<std::size_t> asking;
            std::size_t child;
            int childX, childY;
        } cases[] = {
            {0, 1500, 10, std::nullopt, 1, 220, 10},  {0, 100, 1000, std::nullopt, 0, 100, 1000},
            {1, 799, 599, std::nullopt, 2, 799, 599}, {0, 2000, 500, 0, 0, 1279, 500},
            {0, 2559, 1023, 1, 1, 1279, 1023},        {1, 5, 5, 0, 0, 640, 512},
            {0, -20, 3000, std::nullopt, 0, 0, 1023},
        };
        for (const Case& c : cases) {
            if (c.asking) k.setAsking(*c.asking, true);
            const auto aim = k.pointerAt(c.desktop, c.x, c.y);
            EXPECT_TRUE(aim && aim->child == c.child && aim->x == c.childX && aim->y == c.childY)
                << c.desktop << ": " << c.x << "," << c.y << " went to "
                << (aim ? std::to_string(aim->child) + " at " + std::to_string(aim->x) + "," +
                              std::to_string(aim->y)
                        : "none");
            EXPECT_EQ(k.keysTo(), c.child);
            if (c.asking) k.setAsking(*c.asking, false);
        }
        // Hiding the pointer again gives the keys back to the pointer's
        // monitor.
        k.pointerAt(0, 1300, 10);
        k.setAsking(0, true);
        EXPECT_EQ(k.keysTo(), 0u);
        k.setAsking(2, false);  // another's hiding changes nothing
        EXPECT_EQ(k.keysTo(), 0u);
        k.setAsking(0, false);
        EXPECT_EQ(k.keysTo(), 1u);
        k.send(0, {Message::End, 0});
        return true;
    }};
    EXPECT_EQ(keeper.run(), 0);
}

}  // namespace
