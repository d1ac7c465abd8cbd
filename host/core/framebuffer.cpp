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

// The side of a cell of DirtyRects' grid, in pixels: a mark of a glitch's
// block looks at a few cells, and a whole screen is listed in some hundred.
constexpr int kCellPixels = 128;
// Two rectangles a gap of g columns apart never join when g times the
// height of either is a request's cost or more: the union would send at
// least that many pixels more, for one request less. Rows alike.
constexpr int kReach = static_cast<int>(kRequestCost) - 1;

}  // namespace

DirtyRects::DirtyRects(int width, int height)
    : columns_((width + kCellPixels - 1) / kCellPixels),
      rows_((height + kCellPixels - 1) / kCellPixels) {}

DirtyRects::DirtyRects(DirtyRects&& other) noexcept
    : columns_(other.columns_),
      rows_(other.rows_),
      rects_(std::move(other.rects_)),
      free_(std::move(other.free_)),
      count_(std::exchange(other.count_, 0)),
      cells_(std::move(other.cells_)),
      seen_(std::move(other.seen_)),
      look_(other.look_) {
    other.rects_.clear();
    other.free_.clear();
    other.cells_.clear();
    other.seen_.clear();
}

DirtyRects& DirtyRects::operator=(DirtyRects&& other) noexcept {
    if (this != &other) {
        columns_ = other.columns_;
        rows_ = other.rows_;
        rects_ = std::move(other.rects_);
        free_ = std::move(other.free_);
        count_ = std::exchange(other.count_, 0);
        cells_ = std::move(other.cells_);
        seen_ = std::move(other.seen_);
        look_ = other.look_;
        other.rects_.clear();
        other.free_.clear();
        other.cells_.clear();
        other.seen_.clear();
    }
    return *this;
}

DirtyRects::Cells DirtyRects::cellsOf(const PixelRect& rect, int across, int down) const {
    return {std::max(rect.left - across, 0) / kCellPixels,
            std::max(rect.top - down, 0) / kCellPixels,
            std::min((rect.right - 1 + across) / kCellPixels + 1, columns_),
            std::min((rect.bottom - 1 + down) / kCellPixels + 1, rows_)};
}

void DirtyRects::add(PixelRect rect) {
    if (cells_.empty()) cells_.resize(static_cast<std::size_t>(columns_) * rows_);
    // A screen saver marks the same areas over and over: most marks fall
    // inside what is already dirty, which the first look finds. Each look
    // after a join weighs the grown union against its new neighbours, until
    // none is left that it costs less to join: a union that grew may now be
    // worth joining with one it was not before.
    for (bool first = true;; first = false) {
        if (++look_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            look_ = 1;
        }
        constexpr Slot kNone = ~Slot{0};
        Slot join = kNone;
        long long cheapest = 0;
        // Each look goes through every neighbour: for one that holds the
        // rectangle, and for the join that saves the most.
        const Cells near = cellsOf(rect, kReach / rect.height(), kReach / rect.width());
        for (int row = near.top; row < near.bottom; ++row) {
            for (int column = near.left; column < near.right; ++column) {
                for (const Slot slot : cells_[static_cast<std::size_t>(row) * columns_ + column]) {
                    if (seen_[slot] == look_) continue;
                    seen_[slot] = look_;
                    const PixelRect& known = rects_[slot];
                    if (first && known.united(rect) == known) return;
                    const long long cost = mergePenalty(known, rect);
                    if (cost < cheapest) {
                        cheapest = cost;
                        join = slot;
                    }
                }
            }
        }
        // Past kMaxDirtyRects the rectangle joins the one it costs least to
        // join, however far, so that what is kept stays bounded however
        // scattered the changes are.
        if (first && join == kNone && count_ >= kMaxDirtyRects) {
            long long best = 0;
            for (Slot slot = 0; slot < rects_.size(); ++slot) {
                if (rects_[slot].empty()) continue;
                const long long cost = mergePenalty(rects_[slot], rect);
                if (join == kNone || cost < best) {
                    best = cost;
                    join = slot;
                }
            }
        }
        if (join == kNone) break;
        rect = rects_[join].united(rect);
        remove(join);
    }
    insert(rect);
}

void DirtyRects::insert(const PixelRect& rect) {
    Slot slot;
    if (free_.empty()) {
        slot = static_cast<Slot>(rects_.size());
        rects_.push_back(rect);
        seen_.push_back(0);
    } else {
        slot = free_.back();
        free_.pop_back();
        rects_[slot] = rect;
    }
    ++count_;
    const Cells on = cellsOf(rect, 0, 0);
    for (int row = on.top; row < on.bottom; ++row)
        for (int column = on.left; column < on.right; ++column)
            cells_[static_cast<std::size_t>(row) * columns_ + column].push_back(slot);
}

void DirtyRects::remove(Slot slot) {
    const Cells on = cellsOf(rects_[slot], 0, 0);
    for (int row = on.top; row < on.bottom; ++row) {
        for (int column = on.left; column < on.right; ++column) {
            std::vector<Slot>& cell = cells_[static_cast<std::size_t>(row) * columns_ + column];
            *std::find(cell.begin(), cell.end(), slot) = cell.back();
            cell.pop_back();
        }
    }
    rects_[slot] = {};
    free_.push_back(slot);
    --count_;
}

std::vector<PixelRect> DirtyRects::take() {
    std::vector<PixelRect> out;
    out.reserve(count_);
    for (const PixelRect& rect : rects_) {
        if (rect.empty()) continue;
        out.push_back(rect);
        const Cells on = cellsOf(rect, 0, 0);
        for (int row = on.top; row < on.bottom; ++row)
            for (int column = on.left; column < on.right; ++column)
                cells_[static_cast<std::size_t>(row) * columns_ + column].clear();
    }
    rects_.clear();
    free_.clear();
    seen_.clear();
    count_ = 0;
    return out;
}

PixelRect DirtyRects::bounds() const {
    PixelRect all;
    for (const PixelRect& rect : rects_)
        if (!rect.empty()) all = all.empty() ? rect : all.united(rect);
    return all;
}

Framebuffer::Framebuffer(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      own_(static_cast<std::size_t>(width_) * height_, 0),
      pixels_(own_.data()),
      dirty_(width_, height_) {}

Framebuffer::Framebuffer(int width, int height, uint32_t* pixels)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pixels_(pixels),
      dirty_(width_, height_) {}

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
    if (!rect.empty()) dirty_.add(rect);
}

std::vector<PixelRect> Framebuffer::takeDirty() {
    return dirty_.take();
}

PixelRect Framebuffer::dirtyBounds() const {
    return dirty_.bounds();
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
