// Kept mode: the saver under a keeper (x11/keeper.h). The keeper owns the
// grabs, the focus and the window; we draw into its window, starting from the
// desktop it captured, hear the input it hands on over its channel, and ask
// it to show or hide the pointer. A new window from the keeper (another
// client destroyed the old one) is drawn into from then on.
#include <X11/XKBlib.h>

#include "core/channel.h"
#include "x11_modes.h"

namespace host::x11 {

std::string X11KeptMode::openMode(const X11Options& options) {
    if (!options.kept) return "no keeper to draw for";
    const KeptScreen& kept = *options.kept;
    channel_ = kept.channel;
    trySharedMemory_ = options.sharedMemory;
    const Window window = static_cast<Window>(kept.window);
    XWindowAttributes attributes{};
    std::optional<PixelLayout> layout;
    if (std::string error = watchKeeperWindow(window, attributes, layout); !error.empty())
        return error;
    makeFramebuffer(attributes.visual, attributes.depth, *layout, attributes.width,
                    attributes.height, trySharedMemory_);
    // The desktop as the keeper took it before the lock: the server writes
    // it into our memory.
    if (kept.desktop != 0)
        captureDesktop(static_cast<Drawable>(kept.desktop), *layout, attributes.visual);
    virtualX_ = framebuffer_->width() / 2;
    virtualY_ = framebuffer_->height() / 2;
    learnModifiers();
    presentTo(window, attributes, *layout);
    if (kept.showsDesktop) {
        // The keeper's window shows that picture already: nothing to send
        // until the saver draws.
        framebuffer_->takeDirty();
        shown_.showingFramebuffer();
        if (counting_)
            counted_.assign(
                framebuffer_->pixels(),
                framebuffer_->pixels() +
                    static_cast<std::size_t>(framebuffer_->width()) * framebuffer_->height());
    }
    return {};
}

std::string X11KeptMode::watchKeeperWindow(Window window, XWindowAttributes& attributes,
                                           std::optional<PixelLayout>& layout) {
    {
        ErrorTrap trap(display_);
        const Status found = XGetWindowAttributes(display_, window, &attributes);
        if (trap.sync() != 0 || !found) return "the keeper's window " + hexId(window) + " is gone";
        // Exposures to repaint, and its end; its input is the keeper's.
        XSelectInput(display_, window, ExposureMask | StructureNotifyMask);
        if (trap.sync() != 0) return "cannot watch the keeper's window " + hexId(window);
    }
    layout = PixelLayout::of(attributes.visual, attributes.depth);
    if (!layout) return "the keeper's window " + hexId(window) + " is not true colour";
    return {};
}

std::string X11KeptMode::drawInto(Window window) {
    presenter_.reset();
    target_ = None;
    XWindowAttributes attributes{};
    std::optional<PixelLayout> layout;
    if (std::string error = watchKeeperWindow(window, attributes, layout); !error.empty())
        return error;
    presentTo(window, attributes, *layout);
    return {};
}

void X11KeptMode::presentTo(Window window, const XWindowAttributes& attributes,
                            const PixelLayout& layout) {
    target_ = window;
    startPresenting(attributes.visual, attributes.depth, layout, trySharedMemory_);
    // A new window of the keeper's is black: all of the picture goes, but
    // black that stays black need not (the first frame of a saver that
    // clears the screen, as "Clear Screen First" asks).
    framebuffer_->markAllDirty();
    shown_.showingColour(0);
    if (counting_) counted_.assign(counted_.size(), 0);
}

void X11KeptMode::readChannel() {
    if (channel_ < 0 || stopped_) return;
    bool closed = false;
    while (auto message = Channel<KeeperMessage>(channel_).receive(closed)) takeMessage(*message);
    // Without its keeper the saver has no screen and no input.
    if (closed && stopReason_ == StopReason::Running) stopReason_ = StopReason::KeeperGone;
}

void X11KeptMode::takeMessage(const KeeperMessage& message) {
    switch (message.kind) {
        case KeeperMessage::DrawInto: drawInto(message.window); break;
        case KeeperMessage::Key: {
            XKeyEvent key{};
            key.type = message.down ? KeyPress : KeyRelease;
            key.display = display_;
            key.keycode = message.code;
            key.state = message.state;
            handleKey(key, message.down != 0);
            break;
        }
        case KeeperMessage::Button: {
            XButtonEvent button{};
            button.type = message.down ? ButtonPress : ButtonRelease;
            button.button = message.code;
            button.state = message.state;
            button.x_root = message.x;
            button.y_root = message.y;
            handleButton(button, message.down != 0);
            heardPointerAt(message.x, message.y);
            break;
        }
        case KeeperMessage::Motion:
            queuePointerMove(message.x, message.y);
            heardPointerAt(message.x, message.y);
            break;
        default: break;
    }
}

void X11KeptMode::heardPointerAt(int x, int y) {
    // The keeper tells where the pointer is in this monitor's pixels; the
    // server's root coordinates would be another monitor's for any but the
    // one at the screen's origin.
    x = toMachine(x);
    y = toMachine(y);
    clampToScreen(x, y);
    virtualX_ = x;
    virtualY_ = y;
}

void X11KeptMode::pointerPosition(int& x, int& y) {
    x = virtualX_;
    y = virtualY_;
}

void X11KeptMode::warpPointer(int x, int y) {
    clampToScreen(x, y);
    virtualX_ = x;
    virtualY_ = y;
    if (!ownsInput() || target_ == None) return;
    // Within the keeper's window over this monitor, to the middle of the
    // emulated pixel's block.
    XWarpPointer(display_, None, target_, 0, 0, 0, 0, toScreen(x) + scale_ / 2,
                 toScreen(y) + scale_ / 2);
    XSync(display_, False);
}

int X11KeptMode::tendMode() {
    if (channel_ < 0 || stopped_) return -1;
    // The keeper takes a saver that says nothing for a while for hung: this
    // wait loop is the saver's pulse, whether or not its picture changes.
    return heartbeat_.tend([this] {
        KeeperMessage beat;
        beat.kind = KeeperMessage::Heartbeat;
        Channel<KeeperMessage>(channel_).send(beat);
    });
}

bool X11KeptMode::handleModeEvent(XEvent& event) {
    if (event.type != DestroyNotify) return false;
    // The keeper makes a new window and says so; until then nothing shows.
    if (event.xdestroywindow.window == target_) {
        presenter_.reset();
        target_ = None;
    }
    return true;
}

void X11KeptMode::showPointer(bool visible) {
    // The keeper holds the pointer, so the keeper shows or hides it.
    KeeperMessage shown;
    shown.kind = KeeperMessage::PointerShown;
    shown.down = visible;
    Channel<KeeperMessage>(channel_).send(shown);
}

}  // namespace host::x11
