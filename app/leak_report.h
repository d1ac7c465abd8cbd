// What a task leaves allocated when it ends: reported, and in checking runs
// a failure.
#pragma once

#include <iosfwd>
#include <vector>

#include "kernel/system.h"
#include "run.h"

namespace wreck {

// Whether resources left behind fail this run: as the hooks say, else in
// checking builds or with WRECK_LEAKS=error in the environment.
bool leaksAreErrors(const RunHooks& hooks);

// Lists what is still allocated, one resource a line; nothing when nothing is.
void reportLeaks(const std::vector<win16::LiveResource>& left, std::ostream& err);

}  // namespace wreck
