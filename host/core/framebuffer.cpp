#include <algorithm>
#include <utility>

#include "host/host.h"

namespace host {

namespace {

// Two rectangles are sent as their union when that costs less than both.
constexpr long long kRequestCost = Framebuffer::kRequestPixels;
// Past this many rectangles the next one joins the one it costs least to
// join, so that marking stays cheap however scattered the changes are.
constexpr std::size_t kMaxDirtyRects = 256;

long long area(const PixelRect& r) {
    return static_cast<long long>(r.width()) * r.height();
}

// What sending the union costs beyond sending both apart; negative when the
// union is the cheaper.
long long mergePenalty(const PixelRect& a, const PixelRect& b) {
    return area(a.united(b)) - (area(a) + area(b) + kRequestCost);
}

}  // namespace

Framebuffer::Framebuffer(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      own_(static_cast<std::size_t>(width_) * height_, 0),
      pixels_(own_.data()) {}

Framebuffer::Framebuffer(int width, int height, uint32_t* pixels)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), pixels_(pixels) {}

Framebuffer::Framebuffer(const Framebuffer& other)
    : width_(other.width_),
      height_(other.height_),
      own_(other.pixels_, other.pixels_ + static_cast<std::size_t>(width_) * height_),
      pixels_(own_.data()),
      dirty_(other.dirty_) {}

Framebuffer::Framebuffer(Framebuffer&& other) noexcept
    : width_(other.width_),
      height_(other.height_),
      own_(std::move(other.own_)),
      pixels_(own_.empty() ? other.pixels_ : own_.data()),
      dirty_(std::move(other.dirty_)) {}

Framebuffer& Framebuffer::operator=(const Framebuffer& other) {
    if (this != &other) *this = Framebuffer(other);
    return *this;
}

Framebuffer& Framebuffer::operator=(Framebuffer&& other) noexcept {
    width_ = other.width_;
    height_ = other.height_;
    own_ = std::move(other.own_);
    pixels_ = own_.empty() ? other.pixels_ : own_.data();
    dirty_ = std::move(other.dirty_);
    return *this;
}

void Framebuffer::markDirty(PixelRect rect) {
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, width_);
    rect.bottom = std::min(rect.bottom, height_);
    if (rect.empty()) return;
    // A screen saver marks the same areas over and over: most marks fall
    // inside what is already dirty.
    for (const auto& known : dirty_)
        if (known.united(rect) == known) return;
    if (dirty_.size() >= kMaxDirtyRects) {
        auto cheapest = std::min_element(dirty_.begin(), dirty_.end(),
                                         [&](const PixelRect& a, const PixelRect& b) {
                                             return mergePenalty(a, rect) < mergePenalty(b, rect);
                                         });
        rect = cheapest->united(rect);
        dirty_.erase(cheapest);
    }
    // Join every rectangle the union is cheaper with, until none is left: a
    // union that grew may now be worth joining with one it was not before.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < dirty_.size(); ++i) {
            if (mergePenalty(dirty_[i], rect) >= 0) continue;
            rect = dirty_[i].united(rect);
            dirty_[i] = dirty_.back();
            dirty_.pop_back();
            joined = true;
            break;
        }
    }
    dirty_.push_back(rect);
}

std::vector<PixelRect> Framebuffer::takeDirty() {
    std::vector<PixelRect> out;
    out.swap(dirty_);
    return out;
}

PixelRect Framebuffer::dirtyBounds() const {
    if (dirty_.empty()) return {};
    PixelRect all = dirty_.front();
    for (const auto& r : dirty_) all = all.united(r);
    return all;
}

void ChangedSpans::add(int y, int left, int right) {
    if (right <= left) return;
    const PixelRect span{left, y, right, y + 1};
    // Most often the band the row above joined: no search, and for the
    // next row of a block nothing to weigh.
    if (lastJoined_ < bands_.size()) {
        PixelRect& band = bands_[lastJoined_];
        if (band.bottom == y && band.left == left && band.right == right) {
            band.bottom = y + 1;
            return;
        }
        if (mergePenalty(band, span) < 0) {
            band = band.united(span);
            return;
        }
    }
    // Else the band it costs least to join, if any costs less than a
    // rectangle of its own; past kMaxDirtyRects bands, the cheapest anyway.
    long long best = 0;
    std::size_t into = bands_.size();
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        const long long cost = mergePenalty(bands_[i], span);
        if (cost < best || (bands_.size() >= kMaxDirtyRects && into == bands_.size())) {
            best = std::min(best, cost);
            into = i;
        }
    }
    if (into < bands_.size())
        bands_[into] = bands_[into].united(span);
    else
        bands_.push_back(span);
    lastJoined_ = into;
}

std::vector<PixelRect> ChangedSpans::take() {
    // Bands that grew may now be worth joining.
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        for (std::size_t j = i + 1; j < bands_.size();) {
            if (mergePenalty(bands_[i], bands_[j]) < 0) {
                bands_[i] = bands_[i].united(bands_[j]);
                bands_[j] = bands_.back();
                bands_.pop_back();
                j = i + 1;
            } else {
                ++j;
            }
        }
    }
    lastJoined_ = 0;
    std::vector<PixelRect> out;
    out.swap(bands_);
    return out;
}

void ChangedSpans::markInto(Framebuffer& framebuffer) {
    if (bands_.empty()) return;
    for (const PixelRect& rect : take()) framebuffer.markDirty(rect);
}

}  // namespace host
