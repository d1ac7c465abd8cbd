// The keeper of x11/keeper.h: the display's part of the keeper's loop
// (core/keeper.h). One object, because all of it is one connection; its work
// is split by job, as the Wayland keeper's is: x11_keeper.cpp takes the
// display and hears the saver children; x11_keeper_input.cpp holds the input
// and hands it on; x11_keeper_cover.cpp keeps every screen covered;
// x11_keeper_views.cpp keeps a saver's window over every monitor.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/keeper.h"
#include "x11/keeper.h"
#include "x11_channel.h"
#include "x11_errors.h"
#include "x11_image.h"

namespace host::x11 {

// What the keeper's pointer grab listens to.
inline constexpr long kPointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
// Pause between two attempts at a grab another client holds, or at a
// connection the server refuses.
inline constexpr int kGrabRetryPauseMs = 20;
// What the covers and the savers' windows over the monitors listen to.
inline constexpr long kCoverEvents = StructureNotifyMask | VisibilityChangeMask | FocusChangeMask |
                                     KeyPressMask | KeyReleaseMask | ButtonPressMask |
                                     ButtonReleaseMask | PointerMotionMask;

// The black window over one X screen, and what it must stay.
struct Cover {
    // The visual the savers of this screen draw in; none when it has no
    // true-colour one (its monitors stay black).
    std::optional<ChosenVisual> visual;
    int screen = 0;
    Window root = None;
    // The composite overlay window where the server has one (above every
    // other window, override-redirect ones too), else the root.
    Window overlay = None;
    Window parent = None;
    Window window = None;
    // With the overlay: a black window on top of the root's own children,
    // never seen itself, for what a compositor paints (see useOverlays).
    Window obscurer = None;
    // The selection that tells other savers this screen is taken.
    Atom marker = None;
    int width = 0;
    int height = 0;
};

// The window over one monitor, inside its screen's cover, that the monitor's
// saver child draws into.
struct View {
    int screen = 0;
    PixelRect rect;  // where it lies on its screen
    Window window = None;
    // Its part of the desktop as it was before the lock, on the server (None
    // for none); whether the window shows it as its background.
    Pixmap desktop = None;
    bool showsDesktop = false;
};

class Keeper final : public KeeperLoop {
  public:
    Keeper(const X11KeeperOptions& options, std::ostream& err);
    ~Keeper() override;

  private:
    // x11_keeper.cpp: the display's part of the lock's life.
    Taken lock() override;
    void release() override;
    bool turn() override;
    bool wait(int timeoutMs, std::span<pollfd> extra) override;
    int msUntilDue(uint32_t now) const override;
    bool prepareScreen(std::size_t child, KeptScreen& screen) override;
    void leaveInChild(KeptScreen& screen) override;
    void readChannel(std::size_t child) override;
    void announceEnd(int channel, int status) override;
    void childDied(std::size_t child) override;
    void nudge(std::size_t child) override;

    std::string connect();
    void takeScreens();
    void dropConnection();
    void reconnect();
    bool grab(int retryMs, std::string* why);
    void handle(XEvent& event);
    void releaseSleepLock();

    // The input: held, and handed on to the saver. askInput tries the grabs
    // not held (their statuses in `keyboard` and `pointer`) and, when
    // `askFocus`, asks the focus, all in one round trip; it gives the focus.
    Window askInput(int& keyboard, int& pointer, bool askFocus);
    void holdInput();
    void noticeFocus(const XEvent& event);
    void forward(const XEvent& event);
    void flushMotion();
    void setPointerShown(bool shown);
    int desktopOf(Window root) const;

    // x11_keeper_cover.cpp: the covers, and undoing what others do to them.
    void makeCovers();
    std::vector<Monitor> monitorsOf(int screen);
    std::string atomName(Atom atom, const std::string& otherwise);
    Window makeCoverWindow(const Cover& cover);
    void makeViews();
    void followMonitors(int screen);
    Window makeViewWindow(const View& view);
    void keepViews();
    bool claimMarkers();
    bool anotherKeeperHolds();
    void captureDesktop();
    void useOverlays();
    Window makeObscurer(const Cover& cover);
    void showCovers();
    void keepCovers(const XEvent& event);
    void replaceCover(Cover& cover);
    void unshape(Window window, bool boundingOnly);
    Cover* coverOf(Window window);
    Cover* obscurerOf(Window window);
    bool keepObscurer(const XEvent& event);
    bool obscurerOnTop(const Cover& cover);
    // The cover with the keyboard's focus: the default screen's.
    Cover& saverCover() { return covers_[static_cast<std::size_t>(saverScreen_)]; }
    View* viewOf(Window window);
    void sendDrawInto(std::size_t child);
    void sendDrawInto();

    const X11KeeperOptions& options_;

    Display* display_ = nullptr;
    std::optional<ErrorCapture> errors_;
    int saverScreen_ = 0;
    std::vector<Cover> covers_;  // one a screen, in the screens' order
    std::vector<View> views_;    // one a monitor, in the monitors' order: child i draws in i
    int shapeEvent_ = -1;        // the Shape extension's first event, -1 without it
    int randrEvent_ = -1;        // RandR's first event, -1 without it
    std::map<Atom, std::string> atomNames_;
    Atom opacityAtom_ = None;  // _NET_WM_WINDOW_OPACITY
    Atom keeperAtom_ = None;   // what the marker converts to: the keeper's answer
    Cursor invisibleCursor_ = None;
    bool pointerShown_ = false;

    // The grabs, as far as we know.
    bool keyboardHeld_ = false;
    bool pointerHeld_ = false;
    uint32_t lastInputCheck_ = 0;
    // A move not yet handed on: a run of moves is one move.
    std::optional<KeeperMessage> pendingMotion_;
    std::size_t pendingMotionTo_ = 0;  // the child it goes to

    // What the last wait found readable on the connection: only then is it
    // read. Everything is read on the first turn and after a reconnection.
    bool serverReady_ = true;
    bool connectionLost_ = false;
    // While the display is away: when it went, when it is asked again, and
    // whether we said we keep asking.
    uint32_t lostAt_ = 0;
    uint32_t reconnectAt_ = 0;
    bool toldRetrying_ = false;
    // The request number up to which everything has been flushed.
    unsigned long flushedBefore_ = 0;
    XIOErrorHandler previousIOErrorHandler_ = nullptr;
};

}  // namespace host::x11
