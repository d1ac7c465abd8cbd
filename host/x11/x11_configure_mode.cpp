// Configuration mode: a normal window of the emulated screen's size, named
// and sized for the window manager, which may move it but not resize it, and
// whose close button the platform hears as InputEvent::Close.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>

#include "x11_machine.h"

namespace host::x11 {

std::string X11Machine::openConfigure(const X11Options& options) {
    int width = std::clamp(options.width, 1, 32767), height = std::clamp(options.height, 1, 32767);
    framebuffer_ = std::make_unique<Framebuffer>(width, height);
    virtualX_ = width / 2;
    virtualY_ = height / 2;
    auto chosen = chooseVisual(display_, screen_);
    if (!chosen) return "the screen has no true-colour visual";
    visual_ = *chosen;
    if (std::string error = createWindow(visual_, width, height); !error.empty()) return error;

    const std::string& title = options.title;
    XStoreName(display_, window_, title.c_str());
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XClassHint classHint{const_cast<char*>("wreck"), const_cast<char*>("Wreck")};
    XSetClassHint(display_, window_, &classHint);
    // The emulated screen has one size: the window manager may not resize it.
    XSizeHints* size = XAllocSizeHints();
    if (size) {
        size->flags = PMinSize | PMaxSize | PBaseSize;
        size->min_width = size->max_width = size->base_width = width;
        size->min_height = size->max_height = size->base_height = height;
        XSetWMNormalHints(display_, window_, size);
        XFree(size);
    }
    XWMHints* hints = XAllocWMHints();
    if (hints) {
        hints->flags = InputHint | StateHint;
        hints->input = True;
        hints->initial_state = NormalState;
        XSetWMHints(display_, window_, hints);
        XFree(hints);
    }
    long pid = getpid();
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XSetWMProtocols(display_, window_, &wmDeleteWindow_, 1);

    learnModifiers();
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    XMapWindow(display_, window_);
    framebuffer_->markAllDirty();
    startPresenting(visual_.visual, visual_.depth, *PixelLayout::of(visual_.visual, visual_.depth),
                    options.sharedMemory);
    flush();
    return {};
}

}  // namespace host::x11
