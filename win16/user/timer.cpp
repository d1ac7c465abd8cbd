// Timers: WM_TIMER made when nothing else is waiting, at most one pending per
// timer, on a fixed grid from the moment the timer was set.
//
// The grid: a timer of period p set at t is due at t+p, t+2p, ... A task
// that was busy past several periods gets one WM_TIMER, and the next one is
// due at the next point of the grid, so timers neither drift nor bunch. On
// the headless machine's virtual clock this is exact to the millisecond.
#include <algorithm>

#include "host/host.h"
#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

namespace {

// Windows 3.x had 16 timers for the whole system; a task that asks for more
// has a bug we want to see, so we keep the limit.
constexpr std::size_t kMaxTimers = 16;

bool isDue(const Timer& t, uint32_t now) {
    return int32_t(now - t.due) >= 0;
}

bool timerMatches(const Timer& t, HWND filter) {
    if (!filter) return true;
    return t.window && (t.window == filter || IsChild(filter, t.window));
}

}  // namespace

bool timerDue(HWND filter, UINT first, UINT last, MSG* out, bool remove) {
    (void)first;
    (void)last;
    UserState& s = state();
    const uint32_t now = s.system.host().now();
    Timer* best = nullptr;
    for (Timer& t : s.timers)
        if (isDue(t, now) && timerMatches(t, filter) && (!best || int32_t(t.due - best->due) < 0))
            best = &t;
    if (!best) return false;
    *out = MSG{best->window,
               WM_TIMER,
               WPARAM(best->id),
               reinterpret_cast<LPARAM>(best->procedure),
               now,
               {INT(s.pointerX), INT(s.pointerY)}};
    if (remove) {
        const uint32_t periods = (now - best->start) / best->interval + 1;
        best->due = best->start + periods * best->interval;
    }
    return true;
}

std::optional<uint32_t> nextTimerDeadline() {
    UserState& s = state();
    if (s.timers.empty()) return std::nullopt;
    const uint32_t now = s.system.host().now();
    int32_t soonest = INT32_MAX;
    for (const Timer& t : s.timers) soonest = std::min(soonest, int32_t(t.due - now));
    return now + uint32_t(std::max(soonest, 0));
}

TIMERCALLBACK timerProcedure(HWND window, UINT id, LPARAM lParam) {
    for (const Timer& t : state().timers)
        if (t.window == window && t.id == id && reinterpret_cast<LPARAM>(t.procedure) == lParam)
            return t.procedure;
    return nullptr;
}

void killTimersOf(HWND handle) {
    auto& timers = state().timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [handle](const Timer& t) { return t.window == handle; }),
                 timers.end());
}

void killAllTimers() {
    state().timers.clear();
}

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

UINT SetTimer(HWND handle, UINT id, UINT milliseconds, TIMERCALLBACK procedure) {
    UserState& s = state();
    if (handle && !realWindow(handle)) return 0;
    if (!handle && !procedure) return 0;  // nowhere to deliver it
    if (s.system.faults().shouldFail("SetTimer")) return 0;
    const uint32_t now = s.system.host().now();
    const UINT interval = std::max<UINT>(milliseconds, 1);
    if (handle) {
        // Setting a window's timer again restarts it with the new values.
        for (Timer& t : s.timers)
            if (t.window == handle && t.id == id) {
                t = Timer{handle, id, interval, procedure, now, now + interval};
                return id ? id : 1;
            }
    }
    if (s.timers.size() >= kMaxTimers) return 0;
    if (!handle) {
        // A task timer: the id asked for is ignored and a new one made.
        auto inUse = [&s](UINT candidate) {
            return std::any_of(s.timers.begin(), s.timers.end(), [candidate](const Timer& t) {
                return !t.window && t.id == candidate;
            });
        };
        while (s.nextTimerId == 0 || inUse(s.nextTimerId)) ++s.nextTimerId;
        id = s.nextTimerId++;
    }
    s.timers.push_back(Timer{handle, id, interval, procedure, now, now + interval});
    return id ? id : 1;
}

BOOL KillTimer(HWND handle, UINT id) {
    auto& timers = state().timers;
    auto found = std::find_if(timers.begin(), timers.end(),
                              [&](const Timer& t) { return t.window == handle && t.id == id; });
    if (found == timers.end()) return FALSE;
    // WM_TIMER is made only when it is taken, so nothing is left pending.
    timers.erase(found);
    return TRUE;
}
