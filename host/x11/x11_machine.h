// The X11 host: what every mode shares (the connection and its loop, the
// framebuffer on its way to the server, the pointer, X input as host input).
// Each mode is a class of its own (x11_modes.h) that fills in the hooks
// below; the work is split by job, each group of members defined in the file
// its comment names.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop_input.h"
#include "core/fd.h"
#include "core/stop_signals.h"
#include "host/clock.h"
#include "host/host.h"
#include "x11/x11_host.h"
#include "x11_errors.h"
#include "x11_image.h"
#include "x11_shown.h"

namespace host::x11 {

// An X id as messages name it: 0x2a00007.
std::string hexId(unsigned long id);

class X11Machine : public X11Host {
  public:
    // x11_connection.cpp: the connection, the loop, the end of the run.
    X11Machine() = default;
    ~X11Machine() override;
    // Opens the display and the mode. Empty on success, else why the
    // display cannot be used.
    std::string open(const X11Options& options);
    uint32_t now() override { return clock_->now(); }
    WaitResult wait(std::optional<uint32_t> deadline) override;
    std::optional<InputEvent> nextEvent() override;
    void beep() override;
    StopReason stopReason() const override { return stopReason_; }
    int stopSignal() const override { return stopSignal_; }

    // x11_present.cpp: the framebuffer on its way to the server.
    Framebuffer& framebuffer() override { return *framebuffer_; }
    void present() override;
    void flush() override;
    bool sharedMemory() const override { return presenter_ && presenter_->sharedMemory(); }
    unsigned long window() const override { return presenter_ ? target_ : 0; }

    // x11_pointer.cpp: the pointer as the platform moves, reads and hides it.
    void pointerPosition(int& x, int& y) override;
    void warpPointer(int x, int y) override;
    void setPointerVisible(bool visible) override;

    unsigned long surfaceWindow(uint32_t) const override { return 0; }

  protected:
    // What each mode fills in.
    // Makes the mode's framebuffer and starts presenting, on the open
    // display. Empty on success, else why the mode cannot run.
    virtual std::string openMode(const X11Options& options) = 0;
    // A descriptor the mode waits on beside the display and the signals (the
    // keeper's channel), -1 for none; and reading it once readable.
    virtual int modeDescriptor() const { return -1; }
    virtual void readModeDescriptor() {}
    // Does what the mode has due on every pass of the wait loop (the kept
    // mode's heartbeat); the real milliseconds until it is due again, -1 for
    // never.
    virtual int tendMode() { return -1; }
    // An X event of the mode's own (the windows it watches); false for one
    // it leaves to input.
    virtual bool handleModeEvent(XEvent&) { return false; }
    // After each batch of X events.
    virtual void eventsTaken() {}
    // What goes at the end of the run beside the connection: by default the
    // presenter's resources on the window (the window itself is not ours).
    virtual void releaseMode() { presenter_.reset(); }
    // Whether the mode has input of its own (no: another program's window).
    virtual bool ownsInput() const { return !stopped_; }
    // Whether input comes from the server (yes only for windows of ours the
    // window manager gives the focus to; in kept mode it comes from the
    // keeper).
    virtual bool hearsServerInput() const { return false; }
    // The focus and the window manager's messages on the mode's windows.
    virtual void handleFocus(const XFocusChangeEvent&, bool) {}
    virtual void handleClientMessage(const XClientMessageEvent&) {}
    // A pointer event's place on the emulated screen; false for a window
    // that shows none of it. By default the window shows the whole screen.
    virtual bool onScreen(Window, int, int, int&, int&) const { return true; }
    // Shows or hides the pointer, while the mode owns the input.
    virtual void showPointer(bool) {}
    // Sends rectangles of the framebuffer to the windows that show them.
    virtual void sendRects(const std::vector<PixelRect>& rects) { presenter_->send(rects); }
    // The end of the run, for a mode's destructor: while it still stands,
    // so that releaseMode() is its own.
    void shutDown();

    // x11_connection.cpp: the descriptors to wait on, reading those that
    // poll found readable, and the events Xlib already holds.
    int watched(pollfd* fds) const;
    // Waits up to `timeout` ms (-1: no end) on what watched() gives; the
    // readable ones are left in `ready`, their count returned. An epoll set
    // kept between waits spares the kernel setting up three descriptors
    // again at each of the hundred wakes a second.
    int waitReady(pollfd* ready, int timeout);
    WaitResult waitUnsettled(std::optional<uint32_t> deadline);
    void readReady(const pollfd* fds, int count);
    void takeQueued();
    void handle(XEvent& event);
    bool checkStop();
    void release();

    // x11_input.cpp: X input events as host input events.
    void translateInput(XEvent& event);
    void learnModifiers();
    void handleKey(const XKeyEvent& key, bool down);
    void handleButton(const XButtonEvent& button, bool down);
    void queuePointerMove(int x, int y);
    uint8_t modifiersOf(unsigned state) const;
    void clampToScreen(int& x, int& y) const;

    // x11_present.cpp. `width` x `height` are the X pixels the framebuffer
    // shows on: it is that divided by the scale.
    void makeFramebuffer(Visual* visual, int depth, const PixelLayout& layout, int width,
                         int height, bool trySharedMemory);
    // The picture of a drawable (the desktop as it was) as the framebuffer's
    // first content, reduced to its size at a scale above one.
    void captureDesktop(Drawable drawable, const PixelLayout& layout, Visual* visual);
    // X pixels of the screen as the emulated screen's, and back.
    int toMachine(int xPixels) const;
    int toScreen(int machinePixels) const { return machinePixels * scale_; }
    void startPresenting(Visual* visual, int depth, const PixelLayout& layout,
                         bool trySharedMemory);
    // Sends what is dirty once the interval since the last update is over.
    void presentDue();
    void send();
    // Returns once the server has read what was sent from our memory: the
    // platform may draw into it after.
    void settle();
    // What the one window that shows the framebuffer shows (not in
    // configuration mode, where windows come and go).
    ShownPicture shown_;
    // With WRECK_X11_STATS: a copy of what the window shows, as far as we
    // sent it, to count the pixels that truly changed.
    bool reporting_ = false;
    bool reported_ = false;
    bool counting_ = false;
    std::vector<uint32_t> counted_;
    void countChanges(const PixelRect& rect);
    // Only once something was sent: until then nothing holds an update back.
    int64_t msUntilSendDue(uint32_t t) const;
    void markExposed(const XExposeEvent& expose);
    void reportWhatWasSent();

    // The connection and the run.
    Clock* clock_ = &systemClock();
    std::optional<StopSignals> signals_;
    Display* display_ = nullptr;
    std::optional<ErrorCapture> errors_;
    int screen_ = 0;
    Window root_ = None;
    Atom wmProtocols_ = None;
    Atom wmDeleteWindow_ = None;
    bool stopped_ = false;
    StopReason stopReason_ = StopReason::Running;
    int stopSignal_ = 0;
    // When the descriptors were last read, for nextEvent() of a task that
    // does not wait.
    uint32_t lastLook_ = 0;
    static constexpr uint32_t kLookEveryMs = 5;
    // The request number that came next at the last flush.
    unsigned long flushedBefore_ = 0;

    // Each emulated pixel is a block of scale_ x scale_ X pixels.
    int scale_ = 1;

    // The windows and what they show.
    Window target_ = None;  // the window the framebuffer is shown in
    ChosenVisual visual_;
    // The framebuffer: in shared memory the server reads where it can be,
    // else our own.
    std::unique_ptr<SharedFramebuffer> shared_;
    std::unique_ptr<Framebuffer> ownFramebuffer_;
    Framebuffer* framebuffer_ = nullptr;

    Fd epoll_;                          // the set waitReady() waits on, if any
    int registered_[3] = {-1, -1, -1};  // what is in it

    // Input.
    std::deque<InputEvent> events_;
    unsigned altMask_ = Mod1Mask;
    unsigned numLockMask_ = 0;
    bool pointerVisible_ = true;
    // Where the pointer is for a host that does not own the real one.
    int virtualX_ = 0, virtualY_ = 0;

    // Presenting. At most one update reaches the server per this many
    // milliseconds: the module ticks every 10 ms, and a faster screen would
    // only cost the server.
    static constexpr uint32_t kPresentIntervalMs = 10;
    std::unique_ptr<Presenter> presenter_;
    std::optional<uint32_t> lastSend_;
    // What went to the server, reported at the end when WRECK_X11_STATS is
    // set: an update is one send of everything dirty.
    uint32_t openedAt_ = 0;
    uint64_t updatesSent_ = 0, rectanglesSent_ = 0, pixelBytesSent_ = 0;
    uint64_t pixelBytesChanged_ = 0;
    bool sentThroughSharedMemory_ = false, sentInPlace_ = false;
};

}  // namespace host::x11
