// Kept mode: the saver under a keeper (x11/keeper.h). The keeper owns the
// grabs, the focus and the window; we draw into its window, starting from the
// desktop it captured, hear the input it hands on over its channel, and ask
// it to show or hide the pointer. A new window from the keeper (another
// client destroyed the old one) is drawn into from then on.
#include <X11/XKBlib.h>

#include <algorithm>
#include <cstdio>

#include "x11_machine.h"

namespace host::x11 {

std::string X11Machine::openKept(const X11Options& options) {
    if (!options.kept || !options.kept->desktop) return "no keeper to draw for";
    const KeptScreen& kept = *options.kept;
    channel_ = kept.channel;
    trySharedMemory_ = options.sharedMemory;
    const Framebuffer& desktop = *kept.desktop;
    framebuffer_ = std::make_unique<Framebuffer>(desktop.width(), desktop.height());
    std::copy(desktop.pixels(),
              desktop.pixels() + static_cast<std::size_t>(desktop.width()) * desktop.height(),
              framebuffer_->pixels());
    virtualX_ = framebuffer_->width() / 2;
    virtualY_ = framebuffer_->height() / 2;
    learnModifiers();
    // Nothing is sent yet: the saver's first frame may black the desktop out
    // ("Clear Screen First"), and the desktop must not show before it.
    return drawInto(kept.window);
}

std::string X11Machine::drawInto(Window window) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    presenter_.reset();
    target_ = None;
    XWindowAttributes attributes{};
    {
        ErrorTrap trap(display_);
        const Status found = XGetWindowAttributes(display_, window, &attributes);
        if (trap.sync() != 0 || !found)
            return std::string("the keeper's window ") + id + " is gone";
        // Exposures to repaint, and its end; its input is the keeper's.
        XSelectInput(display_, window, ExposureMask | StructureNotifyMask);
        if (trap.sync() != 0) return std::string("cannot watch the keeper's window ") + id;
    }
    auto layout = PixelLayout::of(attributes.visual, attributes.depth);
    if (!layout) return std::string("the keeper's window ") + id + " is not true colour";
    target_ = window;
    startPresenting(attributes.visual, attributes.depth, *layout, trySharedMemory_);
    framebuffer_->markAllDirty();
    return {};
}

void X11Machine::readChannel() {
    if (channel_ < 0 || stopped_) return;
    bool closed = false;
    while (auto message = receiveMessage(channel_, closed)) takeMessage(*message);
    // Without its keeper the saver has no screen and no input.
    if (closed && stopReason_ == X11StopReason::Running) stopReason_ = X11StopReason::KeeperGone;
}

void X11Machine::takeMessage(const ChannelMessage& message) {
    switch (message.kind) {
        case ChannelMessage::DrawInto: drawInto(message.window); break;
        case ChannelMessage::Key: {
            XKeyEvent key{};
            key.type = message.down ? KeyPress : KeyRelease;
            key.display = display_;
            key.keycode = message.code;
            key.state = message.state;
            handleKey(key, message.down != 0);
            break;
        }
        case ChannelMessage::Button: {
            XButtonEvent button{};
            button.type = message.down ? ButtonPress : ButtonRelease;
            button.button = message.code;
            button.state = message.state;
            button.x_root = message.x;
            button.y_root = message.y;
            handleButton(button, message.down != 0);
            break;
        }
        case ChannelMessage::Motion: queuePointerMove(message.x, message.y); break;
        default: break;
    }
}

}  // namespace host::x11
