#include "x11_errors.h"

#include <algorithm>
#include <vector>

namespace host::x11 {

namespace {

struct Recorded {
    Display* display;
    int firstError;  // since the innermost trap began; 0 when none
};

// Everything runs on the task's one thread, and Xlib calls the handler on the
// thread that read the error, so plain statics are enough.
std::vector<Recorded>& recorded() {
    static std::vector<Recorded> list;
    return list;
}
XErrorHandler previousHandler = nullptr;

Recorded* find(Display* display) {
    auto& list = recorded();
    auto it = std::find_if(list.begin(), list.end(),
                           [display](const Recorded& r) { return r.display == display; });
    return it == list.end() ? nullptr : &*it;
}

int recordError(Display* display, XErrorEvent* event) {
    if (Recorded* r = find(display)) {
        if (r->firstError == 0) r->firstError = event->error_code;
        return 0;
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

}  // namespace

ErrorCapture::ErrorCapture(Display* display) : display_(display) {
    auto& list = recorded();
    if (list.empty()) previousHandler = XSetErrorHandler(recordError);
    list.push_back({display, 0});
}

ErrorCapture::~ErrorCapture() {
    auto& list = recorded();
    std::erase_if(list, [this](const Recorded& r) { return r.display == display_; });
    if (list.empty()) {
        XSetErrorHandler(previousHandler);
        previousHandler = nullptr;
    }
}

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
    // Errors of requests sent before the trap are not the trap's.
    XSync(display_, False);
    Recorded* r = find(display_);
    outer_ = r ? r->firstError : 0;
    if (r) r->firstError = 0;
}

ErrorTrap::~ErrorTrap() {
    if (Recorded* r = find(display_)) r->firstError = outer_ ? outer_ : r->firstError;
}

int ErrorTrap::sync() {
    XSync(display_, False);
    Recorded* r = find(display_);
    return r ? r->firstError : 0;
}

}  // namespace host::x11
