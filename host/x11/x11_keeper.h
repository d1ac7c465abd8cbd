// The keeper of x11/keeper.h. One object, because all of it is one
// connection; its work is split over two files: x11_keeper.cpp takes the
// display, holds the input and runs the saver children; x11_keeper_cover.cpp
// keeps every screen covered.
#pragma once

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "x11/keeper.h"
#include "x11_channel.h"
#include "x11_errors.h"
#include "x11_image.h"

namespace host::x11 {

// The black window over one X screen, and what it must stay.
struct Cover {
    int screen = 0;
    Window root = None;
    // The composite overlay window where the server has one (above every
    // other window, override-redirect ones too), else the root.
    Window overlay = None;
    Window parent = None;
    Window window = None;
    // The selection that tells other savers this screen is taken.
    Atom marker = None;
    int width = 0;
    int height = 0;
};

class Keeper {
  public:
    Keeper(const KeeperOptions& options, std::ostream& err);
    ~Keeper();
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

    int run();

  private:
    // x11_keeper.cpp: the lock's life.
    std::string lock();
    std::string connect();
    void takeScreens();
    void reconnect();
    bool grab(int retryMs, std::string* why);
    void loop();
    int msUntilDue(uint32_t t) const;
    void handle(XEvent& event);
    void release();
    void releaseSleepLock();

    // The input: held, and handed on to the saver.
    void holdInput();
    void noticeFocus(const XEvent& event);
    void forward(const XEvent& event);
    void flushMotion();
    void setPointerShown(bool shown);

    // The saver child.
    void startSaver();
    [[noreturn]] void runSaver(const KeptScreen& screen, int keeperEnd);
    void readChannel();
    void reapSaver();
    void saverDied(int waitStatus);
    void stopSaver();
    void endLock(int status);

    // x11_keeper_cover.cpp: the covers, and undoing what others do to them.
    void makeCovers();
    Window makeCoverWindow(const Cover& cover);
    bool claimMarkers();
    void captureDesktop();
    void useOverlays();
    void showCovers();
    void keepCovers(const XEvent& event);
    void replaceCover(Cover& cover);
    void unshape(Window window, bool boundingOnly);
    Cover* coverOf(Window window);
    Cover& saverCover() { return covers_[static_cast<std::size_t>(saverScreen_)]; }

    const KeeperOptions& options_;
    std::ostream& err_;

    Display* display_ = nullptr;
    std::optional<ErrorCapture> errors_;
    int saverScreen_ = 0;
    ChosenVisual visual_;
    std::vector<Cover> covers_;
    // The saver's screen before the lock, on the server; whether the saver's
    // cover shows it as its background.
    Pixmap desktop_ = None;
    bool coverShowsDesktop_ = false;
    int shapeEvent_ = -1;  // the Shape extension's first event, -1 without it
    Cursor invisibleCursor_ = None;
    bool pointerShown_ = false;
    bool anotherSaver_ = false;

    // The grabs, as far as we know.
    bool keyboardHeld_ = false;
    bool pointerHeld_ = false;
    uint32_t lastInputCheck_ = 0;
    // A move not yet handed on: a run of moves is one move.
    std::optional<ChannelMessage> pendingMotion_;

    // The saver child, and its starts within the restart window.
    pid_t saverPid_ = -1;
    int channel_ = -1;
    std::optional<int> announced_;  // the status it said it ends with
    std::deque<uint32_t> starts_;
    std::optional<uint32_t> restartAt_;

    bool connectionLost_ = false;
    XIOErrorHandler previousIOErrorHandler_ = nullptr;
    bool ending_ = false;
    int status_ = 0;
    struct sigaction previousActions_[4] = {};
};

}  // namespace host::x11
