// Presenting: the framebuffer's dirty rectangles go to the server at most once
// per interval, exposed parts are sent again, and what went is counted.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/scale.h"
#include "x11_machine.h"

namespace host::x11 {

void X11Machine::makeFramebuffer(Visual* visual, int depth, const PixelLayout& layout, int width,
                                 int height, bool trySharedMemory) {
    // Upscaled, the server reads the presenter's staging image, not the
    // framebuffer.
    if (trySharedMemory && scale_ == 1)
        shared_ = SharedFramebuffer::make(display_, visual, depth, layout, width, height);
    width = machineSide(width, scale_);
    height = machineSide(height, scale_);
    if (shared_) {
        framebuffer_ = &shared_->framebuffer();
    } else {
        ownFramebuffer_ = std::make_unique<Framebuffer>(width, height);
        framebuffer_ = ownFramebuffer_.get();
    }
    // WRECK_X11_STATS reports what was sent; =changed also counts the bytes
    // that truly changed, from a copy of what went, which costs a screen of
    // memory and its CPU.
    const char* stats = std::getenv("WRECK_X11_STATS");
    reporting_ = stats && *stats;
    counting_ = reporting_ && std::string_view(stats) == "changed";
}

int X11Machine::toMachine(int xPixels) const {
    // Rounded towards minus infinity: a window the window manager put just
    // left of the screen is left of it still.
    return xPixels >= 0 ? xPixels / scale_ : -((-xPixels + scale_ - 1) / scale_);
}

void X11Machine::captureDesktop(Drawable drawable, const PixelLayout& layout, Visual* visual) {
    if (scale_ == 1) {
        captureDrawable(display_, drawable, layout, *framebuffer_, shared_.get(), visual);
        return;
    }
    // A box filter: measured against sampling (bench/bench_scale.cpp) it
    // costs a few milliseconds once, and keeps the desktop's text and thin
    // lines as grey where sampling would drop every other one.
    captureReduced(display_, drawable, layout, *framebuffer_, scale_, visual);
}

void X11Machine::startPresenting(Visual* visual, int depth, const PixelLayout& layout,
                                 bool trySharedMemory) {
    presenter_ = std::make_unique<Presenter>(display_, target_, visual, depth, layout,
                                             *framebuffer_, trySharedMemory, shared_.get(), scale_);
    sentThroughSharedMemory_ = presenter_->sharedMemory();
    sentInPlace_ = presenter_->sendsInPlace();
}

void X11Machine::send() {
    std::vector<PixelRect> rects = framebuffer_->takeDirty();
    // Only what differs from what the window shows goes.
    shown_.changedParts(*framebuffer_, rects);
    if (presenter_ && !rects.empty()) {
        if (counting_)
            for (const PixelRect& rect : rects) countChanges(rect);
        sendRects(rects);
        ++updatesSent_;
        rectanglesSent_ += rects.size();
        for (const PixelRect& rect : rects)
            pixelBytesSent_ +=
                static_cast<uint64_t>(toScreen(rect.width())) * toScreen(rect.height()) * 4;
    }
    lastSend_ = now();
}

void X11Machine::countChanges(const PixelRect& rect) {
    const std::size_t width = static_cast<std::size_t>(framebuffer_->width());
    if (counted_.size() != width * framebuffer_->height())
        counted_.assign(width * framebuffer_->height(), 0);
    const PixelRect on = rect.intersected({0, 0, framebuffer_->width(), framebuffer_->height()});
    for (int y = on.top; y < on.bottom; ++y) {
        const uint32_t* now = framebuffer_->row(y);
        uint32_t* shown = counted_.data() + static_cast<std::size_t>(y) * width;
        for (int x = on.left; x < on.right; ++x)
            if (shown[x] != now[x]) {
                shown[x] = now[x];
                // Each emulated pixel went as its block, as sent counts it.
                pixelBytesChanged_ += 4ull * scale_ * scale_;
            }
    }
}

void X11Machine::presentDue() {
    if (!framebuffer_->dirty()) return;
    if (lastSend_ && now() - *lastSend_ < kPresentIntervalMs) return;  // wait() sends it
    send();
}

void X11Machine::present() {
    presentDue();
    settle();
}

void X11Machine::settle() {
    // The completion comes on the connection, usually long before the next
    // tick: read with the events. A server that does not answer within a
    // second is asked to (a round trip), so that we never wait forever.
    while (presenter_ && presenter_->busy() && display_) {
        if (XEventsQueued(display_, QueuedAlready) > 0) {
            takeQueued();
            continue;
        }
        XFlush(display_);
        flushedBefore_ = NextRequest(display_);
        if (XEventsQueued(display_, QueuedAlready) > 0) continue;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        const int ready = poll(&fd, 1, 1000);
        if (ready > 0)
            readReady(&fd, 1);
        else if (ready == 0 || errno != EINTR)
            presenter_->sync();
    }
}

void X11Machine::flush() {
    if (framebuffer_->dirty()) send();
    if (display_) XSync(display_, False);
    if (presenter_) presenter_->sync();
}

int64_t X11Machine::msUntilSendDue(uint32_t t) const {
    return static_cast<int64_t>(kPresentIntervalMs) - static_cast<int32_t>(t - *lastSend_);
}

void X11Machine::markExposed(const XExposeEvent& expose) {
    // A mode of one window hears only that one's exposures; one of the
    // surfaces' windows says where its part of the screen is.
    if (!showsSurfaces() && expose.window != target_) return;
    int x = expose.x, y = expose.y;
    if (!onScreen(expose.window, expose.x, expose.y, x, y)) return;
    // The server painted the background there: it all goes again, every
    // emulated pixel it touched.
    framebuffer_->markDirty({toMachine(x), toMachine(y), toMachine(x + expose.width + scale_ - 1),
                             toMachine(y + expose.height + scale_ - 1)});
}

void X11Machine::reportWhatWasSent() {
    if (!reporting_) return;
    char changed[64] = "";
    if (counting_)
        std::snprintf(
            changed, sizeof changed, " (%llu changed, %.2fx)",
            static_cast<unsigned long long>(pixelBytesChanged_),
            pixelBytesChanged_ ? static_cast<double>(pixelBytesSent_) / pixelBytesChanged_ : 0.0);
    std::fprintf(stderr,
                 "wreck: x11 sent %llu updates, %llu rectangles, %llu pixel bytes%s in %u ms "
                 "through %s\n",
                 static_cast<unsigned long long>(updatesSent_),
                 static_cast<unsigned long long>(rectanglesSent_),
                 static_cast<unsigned long long>(pixelBytesSent_), changed, now() - openedAt_,
                 !sentThroughSharedMemory_ ? "XPutImage"
                 : sentInPlace_            ? "shared memory, in place"
                                           : "shared memory, staged");
}

}  // namespace host::x11
