// The end of the task: what it left is taken down so that the accounting
// comes out empty.
#include "user/task.h"

#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

void cleanUpTask() {
    System* system = System::currentOrNull();
    if (!system || !system->existingPart<UserState>()) return;
    UserState& s = state();
    // Taking down a window runs the task's own code (WM_DESTROY, and the
    // deactivation before it), which may open a dialog and wait; a stopped
    // task must still be taken down whole, so such a wait ends its loop.
    s.endingTask = true;
    s.stoppedWaitsWhileEnding = 0;
    struct Ended {
        UserState& s;
        ~Ended() { s.endingTask = false; }
    } ended{s};
    destroyWindowsOfTask();
    killAllTimers();
    removeAllHooks();
    s.posted.clear();
    s.input.clear();
    s.recentKeys.clear();
    s.quitPosted = false;
    s.focus = s.active = s.capture = s.lastActive = nullptr;
    s.appActive = false;
}

}  // namespace win16::user
