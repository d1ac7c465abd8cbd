#include "core/screens.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace host {

namespace {

// How far (x, y) lies outside `rect`, squared: 0 inside it.
int64_t distanceSquared(const PixelRect& rect, int x, int y) {
    const int64_t dx = x < rect.left ? rect.left - x : x >= rect.right ? x - rect.right + 1 : 0;
    const int64_t dy = y < rect.top ? rect.top - y : y >= rect.bottom ? y - rect.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

}  // namespace

std::vector<Monitor> Screens::distinct(std::vector<Monitor> monitors) {
    std::vector<Monitor> kept;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Monitor& monitor = monitors[i];
        bool own = true;
        for (std::size_t j = 0; j < monitors.size() && own; ++j) {
            const Monitor& other = monitors[j];
            if (j == i || other.desktop != monitor.desktop) continue;
            const bool holds = monitor.rect.intersected(other.rect) == other.rect;
            if (holds && other.rect == monitor.rect)
                own = j > i;  // of copies, the first
            else if (holds)
                own = false;
        }
        if (own) kept.push_back(monitor);
    }
    return kept;
}

void Screens::lay(std::vector<Monitor> monitors) {
    entries_.clear();
    entries_.reserve(monitors.size());
    for (Monitor& monitor : monitors) entries_.push_back({std::move(monitor), Shows::Saver});
}

void Screens::showBlack(std::size_t index) {
    if (index < entries_.size()) entries_[index].shows = Shows::Black;
}

void Screens::remove(std::size_t index) {
    if (index < entries_.size())
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Screens::change(std::size_t index, Monitor monitor) {
    if (index < entries_.size()) entries_[index].monitor = std::move(monitor);
}

Shows Screens::showsOn(const std::string& name) const {
    for (const Entry& entry : entries_)
        if (entry.monitor.name == name) return entry.shows;
    return Shows::Black;
}

std::optional<std::size_t> Screens::at(int desktop, int x, int y) const {
    std::optional<std::size_t> best;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        if (entry.shows != Shows::Saver || entry.monitor.desktop != desktop) continue;
        // The first of overlapping monitors (a mirrored pair) is the one.
        const int64_t distance = distanceSquared(entry.monitor.rect, x, y);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace host
