// A lock's keeper, as every display has one: it takes the display (the input
// first, so that a lock that cannot be had shows nothing), covers every
// monitor, runs the saver as its child and starts a new child when one dies.
// The loop of that life is written here once; each display fills in what it
// does to take, watch and show its screens (X11Keeper, WaylandKeeper).
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>

#include "core/heartbeat.h"
#include "core/keeper_signals.h"
#include "core/saver_child.h"
#include "core/screens.h"

namespace host {

// What the saver child is given: a host made with it (kept mode) draws on the
// keeper's screen and hears its input over the channel.
struct KeptScreen {
    int channel = -1;  // the child's end of the keeper's channel
    Monitor monitor;   // the monitor it shows
    // The child's screen in pixels.
    int width = 0, height = 0;
    // X11: the keeper's window on that monitor, and the desktop as it was
    // before the lock (a pixmap the keeper holds on the server, 0 for none:
    // the saver starts from black); the window shows that picture already
    // as its background when `showsDesktop`, so none of it need be sent.
    unsigned long window = 0;
    unsigned long desktop = 0;
    bool showsDesktop = false;
    // Wayland: memory of width * height XRGB pixels, rows `width` apart,
    // holding the desktop as it was before the lock: what the child draws
    // goes here, and the keeper shows it.
    int pixels = -1;
};

// What every keeper is told, whatever its display.
struct KeeperTerms {
    // Runs in the child process: the saver on a host made with the screen.
    std::function<SaverEnd(const KeptScreen&)> saver;
    // Asked when a child died: true when the lock must hold (password
    // protection is on), so that a new child starts; false ends the lock.
    std::function<bool()> mustHold;
    // At most this many new children within this many milliseconds; past
    // that the screen stays locked and black until the oldest start is that
    // long ago.
    int restartBurst = 5;
    uint32_t restartWindowMs = 60000;
    // A child that sends nothing over its channel for this long is taken for
    // hung, killed and started again as a crash (0: never).
    uint32_t silenceMs = kSilenceMs;
    // Descriptors the lock opens beyond those open when it starts, had
    // before anything is covered: the display's connection, the saver's
    // channel (two), and two more for the child, which opens its own
    // connection, signal pipe (two) and wait set and the files it reads,
    // and lets go of the keeper's connection, pipe and end of the channel.
    int descriptors = 5;
};

class KeeperLoop {
  public:
    KeeperLoop(const KeeperLoop&) = delete;
    KeeperLoop& operator=(const KeeperLoop&) = delete;

    // Locks, and runs saver children until one ends by itself, or SIGTERM or
    // SIGINT ends the lock. The exit status for the program: the saver's
    // own, 0 after a stop signal or when another saver holds the display
    // already, 1 when the display cannot be locked (nothing is shown then),
    // and nonzero when an unprotected saver died.
    int run();

  protected:
    // How taking the display went.
    struct Taken {
        enum class Kind : uint8_t { Locked, AnotherHolds, Failed };
        Kind kind = Kind::Locked;
        std::string why;  // Failed: in words for the user
    };

    KeeperLoop(const KeeperTerms& terms, std::ostream& err);
    // A display's keeper stops its child (stopSaver) and lets go of the
    // display in its own destructor, while its parts still stand.
    virtual ~KeeperLoop() = default;

    // What each display fills in.
    // Takes the display: the input, then the covers, then the desktop's
    // picture where the saver starts from it.
    virtual Taken lock() = 0;
    // Lets go of everything taken on the display.
    virtual void release() = 0;
    // One turn of the loop: what the display sent, what the child said (its
    // channel is read when `channelReady`), and what is due. True when more
    // is ready already, so that the loop turns again without waiting.
    virtual bool turn(bool channelReady) = 0;
    // Waits up to `timeoutMs` (-1: no end) on the display and on `extra`,
    // whose revents it fills. False when the display is gone for good,
    // having said so: the lock ends with status 1.
    virtual bool wait(int timeoutMs, std::span<pollfd> extra) = 0;
    // Milliseconds until the display has something due, -1 for nothing.
    virtual int msUntilDue(uint32_t now) const = 0;
    // Makes what a new child draws on, into `screen`; false when it cannot
    // be had now (having said why): the start is tried again later.
    virtual bool prepareScreen(KeptScreen& screen) = 0;
    // In a new child: lets go of what is the keeper's alone (its
    // connection, its claim on the display); `screen` is the child's own.
    virtual void leaveInChild(KeptScreen& screen) = 0;
    // Reads what the child said over its channel.
    virtual void readChannel() = 0;
    // In the child: says over `channel` that the saver ends with `status`.
    virtual void announceEnd(int channel, int status) = 0;
    // A child died and the screen stays locked: nothing of it may stay on
    // the screen.
    virtual void childDied() = 0;

    // What the displays call.
    void startSaver();
    void stopSaver() { saver_.stop(); }
    void endLock(int status);
    bool ending() const { return ending_; }
    SaverChild& saver() { return saver_; }
    const SaverChild& saver() const { return saver_; }
    KeeperSignals& signals() { return signals_; }

    const KeeperTerms& terms_;
    std::ostream& err_;

  private:
    void loop();
    void reapSaver();
    [[noreturn]] void runChild(const KeptScreen& screen, int keeperEnd);

    KeeperSignals signals_;
    SaverChild saver_;
    bool ending_ = false;
    int status_ = 0;
};

}  // namespace host
