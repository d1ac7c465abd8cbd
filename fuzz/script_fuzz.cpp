// libFuzzer target for the headless machine's input scripts: any text is
// parsed, and what parses is planned. A script either names the first bad
// line it has, or gives events in time order that the plan delivers in time
// order, every pointer position on the screen.
//
//   ./script_fuzz -max_total_time=600 corpus/   (seeds: tests/fixtures/scripts)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "headless/script.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr int kWidth = 640, kHeight = 480;
    auto parsed = host::parseScript(text, kWidth, kHeight);
    int lines = 1;
    for (char c : text) lines += c == '\n';
    if (auto* error = std::get_if<host::ScriptError>(&parsed)) {
        check(error->line >= 1 && error->line <= lines && !error->message.empty());
        return 0;
    }
    const auto& events = std::get<std::vector<host::ScriptEvent>>(parsed);
    uint32_t last = 0;
    int lastLine = 0;
    for (const auto& event : events) {
        check(event.at >= last && event.line > lastLine && event.line <= lines);
        last = event.at;
        lastLine = event.line;
        if (event.kind == host::ScriptEvent::Kind::Move ||
            event.kind == host::ScriptEvent::Kind::Click)
            check(event.x >= 0 && event.x < kWidth && event.y >= 0 && event.y < kHeight);
    }
    const host::ScriptPlan plan = host::planScript(events, kWidth / 2, kHeight / 2);
    uint32_t at = 0;
    for (const auto& timed : plan.events) {
        check(timed.at >= at);
        at = timed.at;
        check(timed.event.x >= 0 && timed.event.x < kWidth && timed.event.y >= 0 &&
              timed.event.y < kHeight);
    }
    return 0;
}
