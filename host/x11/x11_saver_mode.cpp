// Saver mode: full screen over the real desktop, which becomes the first
// screen content. One saver a screen, marked by a selection we own; the
// keyboard and pointer held against other clients, and the window kept on
// top, in place and mapped whatever they do.
#include <X11/XKBlib.h>

#include <string>

#include "x11_machine.h"

namespace host::x11 {

namespace {

// How often a running saver makes sure it still holds its grabs: the focus
// events tell at once when a grab ends, this is for what they may not tell.
constexpr uint32_t kGrabCheckMs = 250;
// How often it tries again while a grab is lost.
constexpr uint32_t kGrabLostRetryMs = 20;
// Pause between two attempts at a grab another client holds.
constexpr int kGrabRetryPauseMs = 20;

const char* grabFailure(int status) {
    switch (status) {
        case AlreadyGrabbed: return "another program holds it";
        case GrabFrozen: return "another program froze it";
        case GrabNotViewable: return "the window is not viewable";
        case GrabInvalidTime: return "the request was out of date";
        default: return "the server refused";
    }
}

}  // namespace

std::string X11Machine::openSaver(const X11Options& options) {
    int width = DisplayWidth(display_, screen_), height = DisplayHeight(display_, screen_);
    framebuffer_ = std::make_unique<Framebuffer>(width, height);
    virtualX_ = width / 2;
    virtualY_ = height / 2;
    auto chosen = chooseVisual(display_, screen_);
    if (!chosen) return "the screen has no true-colour visual";
    visual_ = *chosen;
    if (std::string error = createWindow(visual_, width, height, true); !error.empty())
        return error;

    if (!claimSaverSelection()) {
        // Another saver shows this screen: we are the second one and must
        // neither grab nor show anything.
        anotherSaverRunning_ = true;
        XDestroyWindow(display_, window_);
        window_ = target_ = None;
        XSync(display_, False);
        return {};
    }

    // The desktop as it is now is the screen's first content; the window is
    // not mapped yet, so it is not in the picture.
    Visual* rootVisual = DefaultVisual(display_, screen_);
    if (auto rootLayout = PixelLayout::of(rootVisual, DefaultDepth(display_, screen_)))
        captureDrawable(display_, root_, *rootLayout, *framebuffer_);
    framebuffer_->markAllDirty();

    // A lock without both grabs is no lock: keys or clicks would reach the
    // desktop under it. Nothing has been shown yet, so giving up shows
    // nothing.
    int status = 0;
    const char* failed = nullptr;
    if (!grabKeyboard(options.grabRetryMs, &status))
        failed = "keyboard";
    else if (!grabPointer(options.grabRetryMs, &status))
        failed = "pointer";
    if (failed) {
        if (keyboardGrabbed_) XUngrabKeyboard(display_, CurrentTime);
        keyboardGrabbed_ = false;
        XDestroyWindow(display_, window_);
        window_ = target_ = None;
        XSync(display_, False);
        return std::string("cannot grab the ") + failed + " within " +
               std::to_string(options.grabRetryMs) + " ms: " + grabFailure(status);
    }
    lastGrabCheck_ = now();

    // Windows mapped by others after us are noticed, so that we go back on
    // top; the end of a grab shows as focus events on the grab window.
    XSelectInput(display_, root_, SubstructureNotifyMask | FocusChangeMask);
    learnModifiers();
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    XMapRaised(display_, window_);
    // The focus too: when a grab ends (the server's grab:break_actions, say)
    // keys go to the focus, which must be ours, not the window under us.
    XSync(display_, False);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    startPresenting(visual_.visual, visual_.depth, *PixelLayout::of(visual_.visual, visual_.depth),
                    options.sharedMemory);
    flush();
    return {};
}

bool X11Machine::claimSaverSelection() {
    std::string name = "_WRECK_SAVER_" + std::to_string(screen_);
    saverSelection_ = XInternAtom(display_, name.c_str(), False);
    // Looking and taking under a server grab: two savers started at the same
    // moment cannot both find the selection free.
    XGrabServer(display_);
    bool free = XGetSelectionOwner(display_, saverSelection_) == None;
    if (free) XSetSelectionOwner(display_, saverSelection_, window_, CurrentTime);
    XUngrabServer(display_);
    bool ours = free && XGetSelectionOwner(display_, saverSelection_) == window_;
    return ours;
}

void X11Machine::answerSelectionRequest(const XSelectionRequestEvent& request) {
    // Our selection only marks the running saver; it converts to nothing.
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display_;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = None;
    reply.xselection.time = request.time;
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
}

bool X11Machine::grabKeyboard(int retryMs, int* status) {
    uint32_t start = now();
    for (;;) {
        int result =
            XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status) *status = result;
        if (result == GrabSuccess) return keyboardGrabbed_ = true;
        if (static_cast<int32_t>(now() - start) >= retryMs) return keyboardGrabbed_ = false;
        pauseMs(kGrabRetryPauseMs);
    }
}

bool X11Machine::grabPointer(int retryMs, int* status) {
    uint32_t start = now();
    Cursor cursor = pointerVisible_ ? None : invisibleCursor_;
    for (;;) {
        int result = XGrabPointer(display_, root_, False, kPointerGrabEvents, GrabModeAsync,
                                  GrabModeAsync, None, cursor, CurrentTime);
        if (status) *status = result;
        if (result == GrabSuccess) return pointerGrabbed_ = true;
        if (static_cast<int32_t>(now() - start) >= retryMs) return pointerGrabbed_ = false;
        pauseMs(kGrabRetryPauseMs);
    }
}

void X11Machine::keepGrabsWhenDue() {
    if (msUntilGrabCheck(now()) <= 0) keepGrabs();
}

void X11Machine::keepGrabs() {
    // Grabbing again what we hold is harmless and answers whether we still
    // hold it; one attempt each, the loop comes back.
    bool hadKeyboard = keyboardGrabbed_;
    grabKeyboard(0, nullptr);
    if (hadKeyboard != keyboardGrabbed_) {
        InputEvent event;
        event.kind = keyboardGrabbed_ ? InputEvent::Kind::FocusGained : InputEvent::Kind::FocusLost;
        events_.push_back(event);
    }
    grabPointer(0, nullptr);
    lastGrabCheck_ = now();
}

int64_t X11Machine::msUntilGrabCheck(uint32_t t) const {
    const uint32_t interval = keyboardGrabbed_ && pointerGrabbed_ ? kGrabCheckMs : kGrabLostRetryMs;
    return static_cast<int64_t>(interval) - static_cast<int32_t>(t - lastGrabCheck_);
}

void X11Machine::keepFocus(const XEvent& event) {
    const XFocusChangeEvent& focus = event.xfocus;
    if (event.xany.send_event || stopped_ || window_ == None) return;
    // A grab that ends or that another client takes shows as NotifyUngrab or
    // NotifyGrab; the focus leaving our window as NotifyNormal. Either way the
    // grabs and the focus are taken back now, not at the next check.
    const bool grabChanged = focus.mode == NotifyUngrab || focus.mode == NotifyGrab;
    const bool focusLeft = event.type == FocusOut && focus.window == window_ &&
                           focus.detail != NotifyInferior && focus.mode != NotifyGrab;
    if (grabChanged) {
        keyboardGrabbed_ = pointerGrabbed_ = false;
        keepGrabs();
    }
    if (grabChanged || focusLeft) {
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        wantRaise_ = true;
    }
}

void X11Machine::keepSaverWindow(const XEvent& event) {
    switch (event.type) {
        case VisibilityNotify:
            if (event.xvisibility.window == window_ &&
                event.xvisibility.state != VisibilityUnobscured)
                wantRaise_ = true;
            break;
        case MapNotify:
            // Someone else's window appeared: in saver mode it may be above us.
            if (mode_ == Mode::Saver && event.xmap.window != window_) wantRaise_ = true;
            break;
        case UnmapNotify:
            // Any client may unmap any window; a saver that holds the keyboard
            // must not leave the desktop showing.
            if (mode_ == Mode::Saver && event.xunmap.window == window_ && !stopped_) {
                XMapRaised(display_, window_);
                framebuffer_->markAllDirty();
            }
            break;
        case ConfigureNotify:
            if (mode_ == Mode::Saver && event.xconfigure.window == window_ && !stopped_) {
                const XConfigureEvent& e = event.xconfigure;
                if (e.x != 0 || e.y != 0 || e.width != framebuffer_->width() ||
                    e.height != framebuffer_->height())
                    XMoveResizeWindow(display_, window_, 0, 0,
                                      static_cast<unsigned>(framebuffer_->width()),
                                      static_cast<unsigned>(framebuffer_->height()));
            }
            break;
        default: break;
    }
}

}  // namespace host::x11
