#include "leak_report.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

namespace wreck {

bool leaksAreErrors(const RunHooks& hooks) {
    if (hooks.leaksAreErrors) return *hooks.leaksAreErrors;
#ifdef WRECK_CHECKING
    return true;
#else
    const char* mode = std::getenv("WRECK_LEAKS");
    return mode && std::strcmp(mode, "error") == 0;
#endif
}

void reportLeaks(const std::vector<win16::LiveResource>& left, std::ostream& err) {
    if (left.empty()) return;
    err << "wreck: the program left " << left.size() << " resource" << (left.size() == 1 ? "" : "s")
        << " allocated:\n";
    for (const auto& r : left)
        err << "  " << r.kind << (r.detail.empty() ? "" : ": ") << r.detail << '\n';
}

}  // namespace wreck
