// Presenting: the framebuffer's dirty rectangles go to the server at most once
// per interval, exposed parts are sent again, and what went is counted.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "x11_machine.h"

namespace host::x11 {

void X11Machine::startPresenting(Visual* visual, int depth, const PixelLayout& layout,
                                 bool trySharedMemory) {
    presenter_ = std::make_unique<Presenter>(display_, target_, visual, depth, layout,
                                             *framebuffer_, trySharedMemory);
    sentThroughSharedMemory_ = presenter_->sharedMemory();
}

void X11Machine::send() {
    std::vector<PixelRect> rects = framebuffer_->takeDirty();
    if (presenter_ && !rects.empty()) {
        if (mode_ == Mode::Configure)
            presenter_->send(rects, placements());
        else
            presenter_->send(rects);
        ++updatesSent_;
        rectanglesSent_ += rects.size();
        for (const PixelRect& rect : rects)
            pixelBytesSent_ += static_cast<uint64_t>(rect.width()) * rect.height() * 4;
    }
    lastSend_ = now();
}

void X11Machine::present() {
    if (!framebuffer_->dirty()) return;
    if (lastSend_ && now() - *lastSend_ < kPresentIntervalMs) return;  // wait() sends it
    send();
}

void X11Machine::flush() {
    if (framebuffer_->dirty()) send();
    if (display_) XSync(display_, False);
}

int64_t X11Machine::msUntilSendDue(uint32_t t) const {
    return static_cast<int64_t>(kPresentIntervalMs) - static_cast<int32_t>(t - *lastSend_);
}

void X11Machine::markExposed(const XExposeEvent& expose) {
    if (const SurfaceWindow* s = surfaceOf(expose.window)) {
        const int x = s->surface.rect.left + expose.x, y = s->surface.rect.top + expose.y;
        framebuffer_->markDirty({x, y, x + expose.width, y + expose.height});
        return;
    }
    if (expose.window == target_)
        framebuffer_->markDirty(
            {expose.x, expose.y, expose.x + expose.width, expose.y + expose.height});
}

void X11Machine::reportWhatWasSent() {
    if (const char* stats = std::getenv("WRECK_X11_STATS"); stats && *stats)
        std::fprintf(stderr,
                     "wreck: x11 sent %llu updates, %llu rectangles, %llu pixel bytes in %u ms "
                     "through %s\n",
                     static_cast<unsigned long long>(updatesSent_),
                     static_cast<unsigned long long>(rectanglesSent_),
                     static_cast<unsigned long long>(pixelBytesSent_), now() - openedAt_,
                     sentThroughSharedMemory_ ? "shared memory" : "XPutImage");
}

}  // namespace host::x11
