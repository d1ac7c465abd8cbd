#include "core/screens.h"

#include <utility>

namespace host {

void Screens::lay(std::vector<Monitor> monitors, std::size_t primary) {
    if (primary >= monitors.size()) primary = 0;
    entries_.clear();
    entries_.reserve(monitors.size());
    for (std::size_t i = 0; i < monitors.size(); ++i)
        entries_.push_back({std::move(monitors[i]), i == primary ? Shows::Saver : Shows::Black});
}

const Monitor* Screens::saverMonitor() const {
    for (const Entry& entry : entries_)
        if (entry.shows == Shows::Saver) return &entry.monitor;
    return nullptr;
}

Shows Screens::showsOn(const std::string& name) const {
    for (const Entry& entry : entries_)
        if (entry.monitor.name == name) return entry.shows;
    return Shows::Black;
}

}  // namespace host
