// The X11 host. It is one object because all of it is one connection, one
// window and one framebuffer; its work is split by job, each group of members
// below defined in the file its comment names.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/desktop_input.h"
#include "host/host.h"
#include "host/stop_signals.h"
#include "x11/x11_host.h"
#include "x11_channel.h"
#include "x11_errors.h"
#include "x11_image.h"
#include "x11_shown.h"

namespace host::x11 {

// An X id as messages name it: 0x2a00007.
std::string hexId(unsigned long id);

class X11Machine final : public X11Host {
  public:
    using Mode = X11Options::Mode;

    // x11_connection.cpp: the connection, the loop, the end of the run.
    X11Machine() = default;
    ~X11Machine() override;
    // Empty on success, else why the display cannot be used.
    std::string open(const X11Options& options);
    uint32_t now() override { return monotonicMs(); }
    WaitResult wait(std::optional<uint32_t> deadline) override;
    std::optional<InputEvent> nextEvent() override;
    void beep() override;
    X11StopReason stopReason() const override { return stopReason_; }
    int stopSignal() const override { return stopSignal_; }

    // x11_present.cpp: the framebuffer on its way to the server.
    Framebuffer& framebuffer() override { return *framebuffer_; }
    void present() override;
    void flush() override;
    bool sharedMemory() const override { return presenter_ && presenter_->sharedMemory(); }
    unsigned long window() const override {
        return presenter_ && mode_ != Mode::Configure ? target_ : 0;
    }

    // x11_pointer.cpp: the pointer as the platform moves, reads and hides it.
    void pointerPosition(int& x, int& y) override;
    void warpPointer(int x, int y) override;
    void setPointerVisible(bool visible) override;

    // x11_configure_mode.cpp: the platform's surfaces as windows of the desktop.
    void showSurfaces(const std::vector<Surface>& surfaces) override;
    bool showsSurfaces() const override { return mode_ == Mode::Configure; }
    unsigned long surfaceWindow(uint32_t surface) const override;
    bool moveSurface(uint32_t surface, int x, int y) override;

  private:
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
    bool ownsInput() const { return mode_ != Mode::Embedded && !stopped_; }

    // x11_window.cpp: the window of the configuration.
    std::string createWindow(const ChosenVisual& visual, int width, int height);

    // x11_kept_mode.cpp: full screen in the keeper's window, input from its
    // channel.
    std::string openKept(const X11Options& options);
    std::string drawInto(Window window);
    // Presents to the keeper's window, looked up and watched already.
    void presentTo(Window window, const XWindowAttributes& attributes, const PixelLayout& layout);
    std::string watchKeeperWindow(Window window, XWindowAttributes& attributes,
                                  std::optional<PixelLayout>& layout);
    void readChannel();
    void takeMessage(const ChannelMessage& message);

    // x11_configure_mode.cpp: windows the window manager manages.
    struct SurfaceWindow {
        Surface surface;  // as the platform has it
        Window window = None;
        PixelRect placed;  // where the window is, as far as we know
    };
    std::string openConfigure(const X11Options& options);
    Window createSurfaceWindow(const Surface& surface);
    void describeSurfaceWindow(Window window, const Surface& surface, bool moved);
    void setModalState(Window window, bool modal);
    const SurfaceWindow* surfaceOf(Window window) const;
    void reportFocusChange();
    void noticeSurfaceMoved(const XConfigureEvent& configure);
    bool windowManagerMoves();
    std::vector<Presenter::Placement> placements() const;

    // x11_embedded_mode.cpp: another program's window.
    std::string openEmbedded(const X11Options& options);
    void noticeTargetGone(const XDestroyWindowEvent& destroyed);

    // x11_input.cpp: X input events as host input events.
    void translateInput(XEvent& event);
    void learnModifiers();
    void handleKey(const XKeyEvent& key, bool down);
    void handleButton(const XButtonEvent& button, bool down);
    void handleFocus(const XFocusChangeEvent& focus, bool in);
    void handleClientMessage(const XClientMessageEvent& message);
    void queuePointerMove(int x, int y);
    // A pointer event's place on the emulated screen; false for a window
    // that shows none of it.
    bool onScreen(Window window, int windowX, int windowY, int& x, int& y) const;
    uint8_t modifiersOf(unsigned state) const;
    void clampToScreen(int& x, int& y) const;

    // x11_present.cpp
    void makeFramebuffer(Visual* visual, int depth, const PixelLayout& layout, int width,
                         int height, bool trySharedMemory);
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
    bool counting_ = false;
    std::vector<uint32_t> counted_;
    void countChanges(const PixelRect& rect);
    // Only once something was sent: until then nothing holds an update back.
    int64_t msUntilSendDue(uint32_t t) const;
    void markExposed(const XExposeEvent& expose);
    void reportWhatWasSent();

    // The connection and the run.
    Mode mode_ = Mode::Kept;
    std::optional<StopSignals> signals_;
    Display* display_ = nullptr;
    std::optional<ErrorCapture> errors_;
    int screen_ = 0;
    Window root_ = None;
    Atom wmProtocols_ = None;
    Atom wmDeleteWindow_ = None;
    bool stopped_ = false;
    X11StopReason stopReason_ = X11StopReason::Running;
    int stopSignal_ = 0;
    // When the descriptors were last read, for nextEvent() of a task that
    // does not wait.
    uint32_t lastLook_ = 0;
    static constexpr uint32_t kLookEveryMs = 5;
    // The request number that came next at the last flush.
    unsigned long flushedBefore_ = 0;

    // The windows and what they show.
    Window window_ = None;  // the window we made, if any
    Window target_ = None;  // the window the framebuffer is shown in
    ChosenVisual visual_;
    // The framebuffer: in shared memory the server reads where it can be,
    // else our own.
    std::unique_ptr<SharedFramebuffer> shared_;
    std::unique_ptr<Framebuffer> ownFramebuffer_;
    Framebuffer* framebuffer_ = nullptr;
    Cursor invisibleCursor_ = None;

    // Kept mode: our end of the keeper's channel.
    int channel_ = -1;
    int epoll_ = -1;                    // the set waitReady() waits on, or -1
    int registered_[3] = {-1, -1, -1};  // what is in it
    bool trySharedMemory_ = true;

    // Configuration mode: the surfaces top first, the one with the focus,
    // and what the platform was last told of it.
    std::vector<SurfaceWindow> surfaces_;
    Window focusedSurface_ = None;
    FocusReport focus_;
    void requestFocus(const SurfaceWindow& surface);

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
