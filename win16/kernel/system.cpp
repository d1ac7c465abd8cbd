#include "kernel/system.h"

#include <cstdio>
#include <cstdlib>

namespace win16 {

namespace {
System* currentSystem = nullptr;
}

System::System(host::Host& host) : host_(host) {}

System::~System() {
    if (currentSystem == this) currentSystem = nullptr;
    // Parts may still refer to handles (a window's DC, a class brush), so they
    // go first, newest first; then whatever handles are left.
    while (!parts_.empty()) parts_.pop_back();
    handles_.clear();
}

System& System::current() {
    if (!currentSystem) {
        std::fputs("wreck: a Windows interface function was called with no system current\n",
                   stderr);
        std::abort();
    }
    return *currentSystem;
}

System* System::currentOrNull() {
    return currentSystem;
}

System* System::makeCurrent(System* system) {
    System* previous = currentSystem;
    currentSystem = system;
    return previous;
}

void System::report(const std::string& line) const {
    if (reporter_) {
        (*reporter_)(line);
        return;
    }
    std::fprintf(stderr, "wreck: %s\n", line.c_str());
    std::fflush(stderr);
}

std::vector<LiveResource> System::liveResources() const {
    std::vector<LiveResource> out;
    for (uint16_t handle : handles_.live()) {
        const HandleObject* object = handles_.find(handle);
        if (object->permanent()) continue;
        char id[16];
        std::snprintf(id, sizeof id, "0x%04X", handle);
        std::string detail = id;
        std::string more = object->describe();
        if (!more.empty()) detail += " " + more;
        out.push_back({handleKindName(object->kind()), std::move(detail)});
    }
    for (const auto& [type, part] : parts_) part->account(out);
    return out;
}

std::string System::describeLiveResources() const {
    std::string text;
    for (const auto& resource : liveResources()) {
        text += resource.kind;
        if (!resource.detail.empty()) text += ": " + resource.detail;
        text += '\n';
    }
    return text;
}

}  // namespace win16
