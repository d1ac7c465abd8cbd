#include "x11_image.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/scale.h"
#include "x11_errors.h"

namespace host::x11 {

namespace {

constexpr int kHostByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

// Scales an 8-bit channel value to a mask `bits` wide, and back.
unsigned long widen(uint32_t value, int bits) {
    return bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
}
uint32_t narrow(unsigned long value, int bits) {
    if (bits >= 8) return static_cast<uint32_t>(value >> (bits - 8));
    unsigned long top = (1ul << bits) - 1;
    return top == 0 ? 0 : static_cast<uint32_t>((value * 255 + top / 2) / top);
}

// Shared memory only works when the server runs on this machine: a display
// named without a host (":0"), "unix:0", or a local socket path.
bool localDisplay(Display* display) {
    std::string_view name = DisplayString(display);
    std::size_t colon = name.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string_view hostPart = name.substr(0, colon);
    return hostPart.empty() || hostPart == "unix" || hostPart.front() == '/';
}

// True when the image's pixels are 32-bit words in this machine's order, so
// that a row can be written as words.
bool wordPixels(const XImage* image) {
    return image->bits_per_pixel == 32 && image->byte_order == kHostByteOrder;
}

}  // namespace

std::optional<PixelLayout> PixelLayout::of(const Visual* visual, int depth) {
    if (!visual || visual->c_class != TrueColor || depth < 1 || depth > 32) return std::nullopt;
    auto channel = [](unsigned long mask) {
        Channel c;
        if (mask == 0) return c;
        c.shift = std::countr_zero(mask);
        c.bits = std::popcount(mask);
        return c;
    };
    PixelLayout layout;
    layout.red_ = channel(visual->red_mask);
    layout.green_ = channel(visual->green_mask);
    layout.blue_ = channel(visual->blue_mask);
    if (layout.red_.bits == 0 || layout.green_.bits == 0 || layout.blue_.bits == 0)
        return std::nullopt;
    unsigned long all = depth == 32 ? 0xFFFFFFFFul : (1ul << depth) - 1;
    layout.opaque_ = all & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
    layout.plain_ =
        visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
    return layout;
}

unsigned long PixelLayout::fromXrgb(uint32_t xrgb) const {
    return widen((xrgb >> 16) & 0xFF, red_.bits) << red_.shift |
           widen((xrgb >> 8) & 0xFF, green_.bits) << green_.shift |
           widen(xrgb & 0xFF, blue_.bits) << blue_.shift | opaque_;
}

uint32_t PixelLayout::toXrgb(unsigned long pixel) const {
    auto part = [pixel](const Channel& c) {
        return narrow((pixel >> c.shift) & ((1ul << c.bits) - 1), c.bits);
    };
    return part(red_) << 16 | part(green_) << 8 | part(blue_);
}

std::optional<ChosenVisual> chooseVisual(Display* display, int screen) {
    Visual* visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    if (PixelLayout::of(visual, depth))
        return ChosenVisual{visual, depth, DefaultColormap(display, screen), false};
    XVisualInfo info{};
    if (!XMatchVisualInfo(display, screen, 24, TrueColor, &info)) return std::nullopt;
    Colormap colormap =
        XCreateColormap(display, RootWindow(display, screen), info.visual, AllocNone);
    return ChosenVisual{info.visual, info.depth, colormap, true};
}

namespace {

// A segment of `bytes` attached on both sides, described in `info`; false
// (and `info` empty) when either side cannot have it.
bool attachSegment(Display* display, std::size_t bytes, XShmSegmentInfo& info) {
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    info.shmid = id;
    info.shmaddr = static_cast<char*>(address);
    info.readOnly = False;
    ErrorTrap trap(display);
    Bool attached = XShmAttach(display, &info);
    int error = trap.sync();
    // Marked for removal now that both sides hold it: the segment goes away
    // with the last of us, even if this process is killed.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached || error != 0) {
        shmdt(address);
        info = {};
        return false;
    }
    return true;
}

void detachSegment(Display* display, XShmSegmentInfo& info) {
    XShmDetach(display, &info);
    XSync(display, False);
    shmdt(info.shmaddr);
    info = {};
}

}  // namespace

namespace {

// Reads `w` x `h` pixels of a drawable from row `top` into the first rows of
// `into`, as framebuffer words.
bool readRows(Display* display, Drawable drawable, const PixelLayout& layout, int top, int w, int h,
              Framebuffer& into) {
    ErrorTrap trap(display);
    XImage* image = XGetImage(display, drawable, 0, top, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (trap.sync() != 0 || !image) {
        if (image) XDestroyImage(image);
        return false;
    }
    bool plain = layout.plainXrgb() && wordPixels(image);
    for (int row = 0; row < h; ++row) {
        uint32_t* out = into.row(row);
        if (plain) {
            auto* in = reinterpret_cast<const uint32_t*>(image->data + row * image->bytes_per_line);
            for (int col = 0; col < w; ++col) out[col] = in[col] & 0xFFFFFF;
        } else {
            for (int col = 0; col < w; ++col) out[col] = layout.toXrgb(XGetPixel(image, col, row));
        }
    }
    XDestroyImage(image);
    return true;
}

// A drawable's size and depth; false when it is gone (the error goes to
// `trap`).
bool drawableSize(Display* display, Drawable drawable, ErrorTrap& trap, unsigned& width,
                  unsigned& height, unsigned& depth) {
    Window root;
    int x, y;
    unsigned border;
    return XGetGeometry(display, drawable, &root, &x, &y, &width, &height, &border, &depth) &&
           trap.sync() == 0;
}

}  // namespace

void destroyImage(XImage* image) {
    if (!image) return;
    image->data = nullptr;
    XDestroyImage(image);
}

std::unique_ptr<SharedFramebuffer> SharedFramebuffer::make(Display* display, Visual* visual,
                                                           int depth, const PixelLayout& layout,
                                                           int width, int height) {
    if (!layout.plainXrgb() || layout.opaqueBits() != 0 || !localDisplay(display) ||
        !XShmQueryExtension(display))
        return nullptr;
    XShmSegmentInfo probeInfo{};
    XImage* probe =
        XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &probeInfo, width, height);
    if (!probe) return nullptr;
    // Rows of framebuffer words, one after the other, in this machine's order.
    const bool words = probe->bits_per_pixel == 32 && probe->byte_order == kHostByteOrder &&
                       probe->bytes_per_line == width * 4;
    destroyImage(probe);
    if (!words) return nullptr;
    std::unique_ptr<SharedFramebuffer> shared(new SharedFramebuffer(display, depth));
    if (!attachSegment(display, static_cast<std::size_t>(width) * height * 4, shared->info_))
        return nullptr;
    shared->framebuffer_ = std::make_unique<Framebuffer>(
        width, height, reinterpret_cast<uint32_t*>(shared->info_.shmaddr));
    return shared;
}

SharedFramebuffer::~SharedFramebuffer() {
    framebuffer_.reset();
    if (info_.shmaddr) detachSegment(display_, info_);
}

XImage* SharedFramebuffer::image(Visual* visual) const {
    auto* info = const_cast<XShmSegmentInfo*>(&info_);
    XImage* image = XShmCreateImage(display_, visual, depth_, ZPixmap, info_.shmaddr, info,
                                    framebuffer_->width(), framebuffer_->height());
    if (image &&
        (image->bits_per_pixel != 32 || image->bytes_per_line != framebuffer_->width() * 4)) {
        destroyImage(image);
        return nullptr;
    }
    return image;
}

bool captureDrawable(Display* display, Drawable drawable, const PixelLayout& layout,
                     Framebuffer& framebuffer, SharedFramebuffer* shared, Visual* visual) {
    ErrorTrap trap(display);
    unsigned width, height, depth;
    if (!drawableSize(display, drawable, trap, width, height, depth)) return false;
    const std::size_t count = static_cast<std::size_t>(framebuffer.width()) * framebuffer.height();
    if (shared && visual && &shared->framebuffer() == &framebuffer &&
        static_cast<int>(depth) == shared->depth() &&
        static_cast<int>(width) == framebuffer.width() &&
        static_cast<int>(height) == framebuffer.height()) {
        // The server writes the whole picture into our memory: no copy over
        // the socket, no buffer in between.
        if (XImage* image = shared->image(visual)) {
            const Bool got = XShmGetImage(display, drawable, image, 0, 0, AllPlanes);
            destroyImage(image);
            if (got && trap.sync() == 0) {
                // Bits of the depth's word that are no colour are ours to clear.
                uint32_t* pixels = framebuffer.pixels();
                for (std::size_t i = 0; i < count; ++i) pixels[i] &= 0xFFFFFF;
                return true;
            }
        }
    }
    int w = std::min<int>(static_cast<int>(width), framebuffer.width());
    int h = std::min<int>(static_cast<int>(height), framebuffer.height());
    return readRows(display, drawable, layout, 0, w, h, framebuffer);
}

bool captureReduced(Display* display, Drawable drawable, const PixelLayout& layout,
                    Framebuffer& framebuffer, int scale, Visual* visual) {
    ErrorTrap trap(display);
    unsigned width, height, depth;
    if (!drawableSize(display, drawable, trap, width, height, depth)) return false;
    const int w = std::min<int>(static_cast<int>(width) / scale, framebuffer.width());
    const int h = std::min<int>(static_cast<int>(height) / scale, framebuffer.height());
    if (w <= 0 || h <= 0) return true;
    // A band of rows at a time: the whole picture at the monitor's size,
    // and Xlib's copy of it, would each be four times the machine's screen.
    constexpr int kBandRows = 32;
    Framebuffer band(w * scale, kBandRows * scale);
    Framebuffer reduced(w, kBandRows);
    // Where the server can write into our memory, a band goes that way, as
    // a whole picture does at scale 1: not through the socket.
    XShmSegmentInfo info{};
    XImage* shared = nullptr;
    if (visual && layout.plainXrgb() && localDisplay(display) && XShmQueryExtension(display)) {
        shared = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &info, w * scale,
                                 kBandRows * scale);
        if (shared &&
            (!wordPixels(shared) || shared->bytes_per_line != w * scale * 4 ||
             !attachSegment(display,
                            static_cast<std::size_t>(shared->bytes_per_line) * shared->height,
                            info))) {
            destroyImage(shared);
            shared = nullptr;
        }
        if (shared) shared->data = info.shmaddr;
    }
    bool read = true;
    for (int top = 0; top < h && read; top += kBandRows) {
        const int rows = std::min(kBandRows, h - top);
        const uint32_t* pixels = band.pixels();
        std::size_t stride = static_cast<std::size_t>(band.stride());
        bool got = false;
        if (shared) {
            // The last band may be shorter: the request reads the image's
            // height.
            shared->height = rows * scale;
            ErrorTrap bandTrap(display);
            got = XShmGetImage(display, drawable, shared, 0, top * scale, AllPlanes) &&
                  bandTrap.sync() == 0;
            pixels = reinterpret_cast<const uint32_t*>(shared->data);
            stride = static_cast<std::size_t>(shared->bytes_per_line) / 4;
        }
        if (!got) {
            read = readRows(display, drawable, layout, top * scale, w * scale, rows * scale, band);
            pixels = band.pixels();
            stride = static_cast<std::size_t>(band.stride());
        }
        if (!read) break;
        reduceInto(pixels, w * scale, rows * scale, stride, scale, reduced);
        for (int row = 0; row < rows; ++row)
            std::memcpy(framebuffer.row(top + row), reduced.row(row),
                        static_cast<std::size_t>(w) * 4);
    }
    if (shared) {
        detachSegment(display, info);
        destroyImage(shared);
    }
    return read;
}

Presenter::Presenter(Display* display, Drawable target, Visual* visual, int depth,
                     PixelLayout layout, const Framebuffer& framebuffer, bool trySharedMemory,
                     SharedFramebuffer* shared, int scale)
    : display_(display),
      target_(target),
      layout_(layout),
      framebuffer_(framebuffer),
      scale_(std::clamp(scale, kMinScale, kMaxScale)) {
    XGCValues values{};
    values.graphics_exposures = False;
    gc_ = XCreateGC(display_, target_, GCGraphicsExposures, &values);
    completionEvent_ = XShmGetEventBase(display_) + ShmCompletion;

    // Upscaled pixels are never the framebuffer's own: they go staged.
    if (scale_ == 1 && shared && &shared->framebuffer() == &framebuffer_ &&
        shared->depth() == depth && layout_.plainXrgb() && layout_.opaqueBits() == 0) {
        if ((image_ = shared->image(visual))) {
            segment_ = shared->segment();
            inPlace_ = true;
            return;
        }
    }
    if (trySharedMemory && localDisplay(display_) && attachSharedImage(visual, depth)) return;

    int width = framebuffer_.width() * scale_, height = framebuffer_.height() * scale_;
    if (scale_ == 1 && layout_.plainXrgb() && layout_.opaqueBits() == 0) {
        // The framebuffer's words are the pixels: XPutImage can read them
        // where they are, without a copy.
        char* pixels = reinterpret_cast<char*>(const_cast<uint32_t*>(framebuffer_.pixels()));
        image_ = XCreateImage(display_, visual, depth, ZPixmap, 0, pixels, width, height, 32,
                              framebuffer_.stride() * 4);
        if (image_ && image_->bits_per_pixel == 32) {
            image_->byte_order = kHostByteOrder;
            inPlace_ = true;
            return;
        }
        destroyImage(image_);
        image_ = nullptr;
    }
    image_ = XCreateImage(display_, visual, depth, ZPixmap, 0, nullptr, width, height, 32, 0);
    if (!image_) return;
    image_->data = static_cast<char*>(
        std::calloc(static_cast<std::size_t>(image_->bytes_per_line), image_->height));
    if (!image_->data) {
        XDestroyImage(image_);
        image_ = nullptr;
        return;
    }
    // Word pixels are written in this machine's order; Xlib swaps them for a
    // server of the other order.
    if (image_->bits_per_pixel == 32) image_->byte_order = kHostByteOrder;
}

bool Presenter::attachSharedImage(Visual* visual, int depth) {
    if (!XShmQueryExtension(display_)) return false;
    // The image keeps a pointer to the segment's description: it must be the
    // member, which lives as long as the image.
    XImage* image = XShmCreateImage(display_, visual, depth, ZPixmap, nullptr, &shm_,
                                    framebuffer_.width() * scale_, framebuffer_.height() * scale_);
    if (!image) return false;
    if (!attachSegment(display_, static_cast<std::size_t>(image->bytes_per_line) * image->height,
                       shm_)) {
        destroyImage(image);
        return false;
    }
    image->data = shm_.shmaddr;
    image_ = image;
    segment_ = &shm_;
    return true;
}

Presenter::~Presenter() {
    // The server must be done with our memory before it is reused or goes,
    // and no completion of ours is left for whoever presents next.
    sync();
    if (segment_ == &shm_) {
        detachSegment(display_, shm_);
        destroyImage(image_);
    } else if (inPlace_ || segment_) {
        destroyImage(image_);
    } else if (image_) {
        XDestroyImage(image_);
    }
    XFreeGC(display_, gc_);
}

void Presenter::stage(const PixelRect& rect) {
    if (inPlace_) return;
    bool words = wordPixels(image_);
    bool plain = words && layout_.plainXrgb();
    uint32_t opaque = layout_.opaqueBits();
    if (scale_ > 1) {
        if (plain) {
            upscaleRect(framebuffer_.pixels(), static_cast<std::size_t>(framebuffer_.stride()),
                        reinterpret_cast<uint32_t*>(image_->data),
                        static_cast<std::size_t>(image_->bytes_per_line) / 4, rect, scale_, opaque);
            return;
        }
        // A visual of another layout: each pixel converted once, put as its
        // block.
        for (int y = rect.top; y < rect.bottom; ++y) {
            const uint32_t* in = framebuffer_.row(y);
            for (int x = rect.left; x < rect.right; ++x) {
                const unsigned long pixel = layout_.fromXrgb(in[x]);
                for (int dy = 0; dy < scale_; ++dy)
                    for (int dx = 0; dx < scale_; ++dx)
                        XPutPixel(image_, x * scale_ + dx, y * scale_ + dy, pixel);
            }
        }
        return;
    }
    for (int y = rect.top; y < rect.bottom; ++y) {
        const uint32_t* in = framebuffer_.row(y) + rect.left;
        if (words) {
            auto* out =
                reinterpret_cast<uint32_t*>(image_->data + y * image_->bytes_per_line) + rect.left;
            if (plain && opaque == 0) {
                std::memcpy(out, in, static_cast<std::size_t>(rect.width()) * 4);
            } else if (plain) {
                for (int x = 0; x < rect.width(); ++x) out[x] = in[x] | opaque;
            } else {
                for (int x = 0; x < rect.width(); ++x)
                    out[x] = static_cast<uint32_t>(layout_.fromXrgb(in[x]));
            }
        } else {
            for (int x = 0; x < rect.width(); ++x)
                XPutPixel(image_, rect.left + x, y, layout_.fromXrgb(in[x]));
        }
    }
}

void Presenter::send(std::span<const PixelRect> rects) {
    const Placement whole{target_, {0, 0, framebuffer_.width(), framebuffer_.height()}};
    send(rects, std::span<const Placement>(&whole, 1));
}

void Presenter::send(std::span<const PixelRect> rects, std::span<const Placement> placements) {
    if (!image_) return;
    // A staging image is rewritten below: the server must have read it.
    if (busy() && !inPlace_) sync();
    // Through shared memory only the last request asks for its completion:
    // the server reads requests in order, so once it has done that one it
    // has read every part.
    struct Part {
        Drawable window;
        PixelRect from;
        int x, y;
    };
    std::optional<Part> last;
    auto put = [&](const Part& part, bool tell) {
        if (segment_)
            XShmPutImage(display_, part.window, gc_, image_, part.from.left, part.from.top, part.x,
                         part.y, part.from.width(), part.from.height(), tell ? True : False);
        else
            XPutImage(display_, part.window, gc_, image_, part.from.left, part.from.top, part.x,
                      part.y, part.from.width(), part.from.height());
    };
    const PixelRect screen{0, 0, framebuffer_.width(), framebuffer_.height()};
    for (const PixelRect& given : rects) {
        const PixelRect rect = given.intersected(screen);
        if (rect.empty()) continue;
        bool staged = false;
        for (const Placement& place : placements) {
            const PixelRect part = rect.intersected(place.area);
            if (part.empty()) continue;
            if (!staged) stage(rect);
            staged = true;
            if (last) put(*last, false);
            last =
                Part{place.window, scaledUp(part, scale_), (part.left - place.area.left) * scale_,
                     (part.top - place.area.top) * scale_};
        }
    }
    if (!last) return;
    put(*last, segment_ != nullptr);
    if (segment_) ++outstanding_;
}

bool Presenter::completed(const XEvent& event) {
    if (event.type != completionEvent_ || !segment_) return false;
    const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
    if (done.shmseg != segment_->shmseg) return false;
    if (outstanding_ > 0) --outstanding_;
    return true;
}

void Presenter::sync() {
    if (outstanding_ == 0) return;
    XSync(display_, False);
    // The completions are in Xlib's queue now: taken out, the others left.
    XEvent event;
    while (XCheckTypedEvent(display_, completionEvent_, &event)) completed(event);
    outstanding_ = 0;
}

}  // namespace host::x11
