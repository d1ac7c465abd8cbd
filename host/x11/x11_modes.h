// The modes of the X11 host, each a machine of its own over what X11Machine
// shares: what openX11Host chooses between.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

#include "core/desktop_input.h"
#include "core/heartbeat.h"
#include "x11_channel.h"
#include "x11_machine.h"

namespace host::x11 {

// x11_kept_mode.cpp: full screen in the keeper's window, input from its
// channel.
class X11KeptMode final : public X11Machine {
  public:
    ~X11KeptMode() override { shutDown(); }

  private:
    std::string openMode(const X11Options& options) override;
    int modeDescriptor() const override { return stopped_ ? -1 : channel_; }
    void readModeDescriptor() override { readChannel(); }
    int tendMode() override;
    bool handleModeEvent(XEvent& event) override;
    void showPointer(bool visible) override;

    // The pointer as the keeper tells it, in this monitor's pixels.
    void pointerPosition(int& x, int& y) override;
    void warpPointer(int x, int y) override;
    void heardPointerAt(int x, int y);

    std::string drawInto(Window window);
    // Presents to the keeper's window, looked up and watched already.
    void presentTo(Window window, const XWindowAttributes& attributes, const PixelLayout& layout);
    std::string watchKeeperWindow(Window window, XWindowAttributes& attributes,
                                  std::optional<PixelLayout>& layout);
    void readChannel();
    void takeMessage(const KeeperMessage& message);

    int channel_ = -1;  // our end of the keeper's channel
    bool trySharedMemory_ = true;
    Heartbeat heartbeat_;
};

// x11_configure_mode.cpp: the platform's surfaces as windows of the desktop,
// which the window manager manages.
class X11ConfigureMode final : public X11Machine {
  public:
    ~X11ConfigureMode() override;

    void showSurfaces(const std::vector<Surface>& surfaces) override;
    bool showsSurfaces() const override { return true; }
    unsigned long window() const override { return 0; }
    unsigned long surfaceWindow(uint32_t surface) const override;
    bool moveSurface(uint32_t surface, int x, int y) override;
    // The X screen's monitors, looked at each time: the dialogs open on them.
    std::vector<PixelRect> monitors() const override;

  private:
    struct SurfaceWindow {
        Surface surface;  // as the platform has it
        Window window = None;
        PixelRect placed;  // where the window is in X pixels, as far as we know
    };

    std::string openMode(const X11Options& options) override;
    bool handleModeEvent(XEvent& event) override;
    void eventsTaken() override;
    void releaseMode() override;
    bool hearsServerInput() const override { return ownsInput(); }
    void handleFocus(const XFocusChangeEvent& focus, bool in) override;
    void handleClientMessage(const XClientMessageEvent& message) override;
    bool onScreen(Window window, int windowX, int windowY, int& x, int& y) const override;
    void showPointer(bool visible) override;
    void sendRects(const std::vector<PixelRect>& rects) override;

    // x11_window.cpp: the window of the configuration.
    std::string createWindow(const ChosenVisual& visual, int width, int height);

    Window createSurfaceWindow(const Surface& surface);
    void describeSurfaceWindow(Window window, const Surface& surface, bool moved);
    void setModalState(Window window, bool modal);
    const SurfaceWindow* surfaceOf(Window window) const;
    void reportFocusChange();
    void noticeSurfaceMoved(const XConfigureEvent& configure);
    bool windowManagerMoves();
    std::vector<Presenter::Placement> placements() const;
    void requestFocus(const SurfaceWindow& surface);

    Window window_ = None;  // the group leader, never mapped
    Cursor invisibleCursor_ = None;
    // The surfaces top first, the one with the focus, and what the platform
    // was last told of it.
    std::vector<SurfaceWindow> surfaces_;
    Window focusedSurface_ = None;
    FocusReport focus_;
};

// x11_embedded_mode.cpp: another program's window.
class X11EmbeddedMode final : public X11Machine {
  public:
    ~X11EmbeddedMode() override { shutDown(); }

  private:
    std::string openMode(const X11Options& options) override;
    bool handleModeEvent(XEvent& event) override;
    void releaseMode() override;
    bool ownsInput() const override { return false; }

    // The window we draw on in place of the root (--root by hand), if any.
    Window own_ = None;
};

}  // namespace host::x11
