// A lock's keeper, as every display has one: it takes the display (the input
// first, so that a lock that cannot be had shows nothing), covers every
// monitor, runs a saver child for each monitor and starts a new one for a
// child that dies, the others drawing on meanwhile. One lock: the keys and
// buttons go to one child, the one on the pointer's monitor (or the one
// asking for the password, while it asks), and the own end of any child ends
// them all. The loop of that life is written here once; each display fills
// in what it does to take, watch and show its screens (X11Keeper,
// WaylandKeeper).
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

    // Locks, and runs saver children, one a monitor that shows a saver,
    // until one ends by itself (the others are stopped then), or SIGTERM or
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
    // picture where the saver starts from it; lays out screens(), one child
    // for each monitor that shows a saver.
    virtual Taken lock() = 0;
    // Lets go of everything taken on the display.
    virtual void release() = 0;
    // One turn of the loop: what the display sent, what the children said
    // (readReadyChannels), and what is due. True when more is ready already,
    // so that the loop turns again without waiting.
    virtual bool turn() = 0;
    // Waits up to `timeoutMs` (-1: no end) on the display and on `extra`,
    // whose revents it fills. False when the display is gone for good,
    // having said so: the lock ends with status 1.
    virtual bool wait(int timeoutMs, std::span<pollfd> extra) = 0;
    // Milliseconds until the display has something due, -1 for nothing.
    virtual int msUntilDue(uint32_t now) const = 0;
    // Makes what the new child of monitor `child` draws on, into `screen`;
    // false when it cannot be had now (having said why): the start is tried
    // again later.
    virtual bool prepareScreen(std::size_t child, KeptScreen& screen) = 0;
    // In a new child: lets go of what is the keeper's alone (its
    // connection, its claim on the display); `screen` is the child's own.
    virtual void leaveInChild(KeptScreen& screen) = 0;
    // Reads what child `child` said over its channel.
    virtual void readChannel(std::size_t child) = 0;
    // In the child: says over `channel` that the saver ends with `status`.
    virtual void announceEnd(int channel, int status) = 0;
    // Child `child` died and the screen stays locked: nothing of it may stay
    // on its monitor.
    virtual void childDied(std::size_t child) = 0;
    // Tells child `child` that it has the keys now, as a key it would hear
    // from a user does (a Shift, which types nothing): a protected saver
    // asks for the password. Where the monitor with the prompt went away.
    virtual void nudge(std::size_t child) = 0;

    // What the displays call.
    // The monitors, laid out by lock(): child i is monitor i's.
    Screens& screens() { return screens_; }
    const Screens& screens() const { return screens_; }
    std::size_t childCount() const { return savers_.size(); }
    SaverChild& saver(std::size_t child) { return *savers_[child]; }
    const SaverChild& saver(std::size_t child) const { return *savers_[child]; }
    void startSaver(std::size_t child);
    void stopSavers();
    // In turn(): reads the channels the last wait found readable (all of
    // them on the first turn and after a child started).
    void readReadyChannels();
    void endLock(int status);
    bool ending() const { return ending_; }
    KeeperSignals& signals() { return signals_; }

    // Monitors that come, go or change while the lock stands. The display
    // makes what the new monitor's child draws on before addMonitor (its
    // prepareScreen is asked for the new last child), and lets go of what a
    // gone monitor's child drew on after removeMonitor, whose children from
    // `child` on move down by one. A monitor that goes with the prompt on it
    // moves the prompt: the child that has the keys then is nudged.
    std::size_t addMonitor(Monitor monitor);
    void removeMonitor(std::size_t child);
    // A monitor of a new size: its child is stopped, the display remakes
    // what it draws on in between (`remake`), and a new child starts at the
    // new size.
    void changeMonitor(std::size_t child, Monitor monitor, const std::function<void()>& remake);

    // Where the input goes. The pointer is at (x, y) of `desktop` (the
    // display's coordinates): the child its buttons and moves go to, and the
    // point in that child's screen. That is the child asking for the
    // password while one asks (the point held to its screen), else the one
    // of the monitor under the pointer; none when no monitor shows a saver.
    struct Aim {
        std::size_t child = 0;
        int x = 0, y = 0;
    };
    std::optional<Aim> pointerAt(int desktop, int x, int y);
    // The child the keys go to: the asking one, else the one the pointer was
    // last on (at the start, the first monitor's).
    std::optional<std::size_t> keysTo() const;
    // A child showed the pointer (it asks for the password: it keeps the
    // input until it hides it again) or hid it.
    void setAsking(std::size_t child, bool asking);
    std::optional<std::size_t> asking() const { return asking_; }

    const KeeperTerms& terms_;
    std::ostream& err_;

  private:
    void loop();
    void makeChildren();
    void reapSavers();
    [[noreturn]] void runChild(const KeptScreen& screen, int keeperEnd);
    std::optional<std::size_t> firstShowing() const;

    KeeperSignals signals_;
    Screens screens_;
    std::vector<std::unique_ptr<SaverChild>> savers_;  // one a monitor, in its order
    std::vector<uint8_t> channelReady_;                // what the last wait found, by child
    std::optional<std::size_t> pointerOn_;             // the child of the pointer's monitor
    std::optional<std::size_t> asking_;
    // Counts the changes of the monitors: a wait that saw one cannot say
    // which channel was whose.
    uint32_t layoutChanges_ = 0;
    bool ending_ = false;
    int status_ = 0;
};

}  // namespace host
