// The message-filter hooks of the old interface: SetWindowsHook returns the
// hook it goes in front of, the installer keeps that value and hands its
// address to DefHookProc, and removing a hook rewrites the value the hook
// above it kept, so the chain a program walks stays whole.
//
// We keep the chain ourselves as well: DefHookProc goes to the hook after the
// one being called, whatever the kept value says, and corrects the kept value
// when it is stale.
#include <algorithm>

#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

namespace {

HOOKPROC failedHook() {
    return reinterpret_cast<HOOKPROC>(intptr_t(-1));
}

// The hook after `index` in the chain of its kind, or nullptr.
Hook* nextOfKind(std::size_t index) {
    auto& hooks = state().hooks;
    for (std::size_t i = index + 1; i < hooks.size(); ++i)
        if (hooks[i].kind == hooks[index].kind) return &hooks[i];
    return nullptr;
}

std::optional<std::size_t> indexOf(HOOKPROC procedure) {
    auto& hooks = state().hooks;
    for (std::size_t i = 0; i < hooks.size(); ++i)
        if (hooks[i].procedure == procedure) return i;
    return std::nullopt;
}

LRESULT callHook(HOOKPROC procedure, INT code, WPARAM wParam, LPARAM lParam) {
    UserState& s = state();
    s.hookStack.push_back(procedure);
    struct Pop {
        UserState& s;
        ~Pop() { s.hookStack.pop_back(); }
    } pop{s};
    return procedure(code, wParam, lParam);
}

}  // namespace

void removeAllHooks() {
    state().hooks.clear();
}

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

HOOKPROC SetWindowsHook(INT kind, HOOKPROC procedure) {
    UserState& s = state();
    // Only the message filter exists here: the module filters the messages
    // of its own modal loops and nothing more.
    if (kind != WH_MSGFILTER || !procedure) return failedHook();
    if (s.system.faults().shouldFail("SetWindowsHook")) return failedHook();
    HOOKPROC previous = nullptr;
    for (const Hook& h : s.hooks)
        if (h.kind == kind) {
            previous = h.procedure;
            break;
        }
    s.hooks.insert(s.hooks.begin(), Hook{kind, procedure, nullptr});
    return previous;
}

BOOL UnhookWindowsHook(INT kind, HOOKPROC procedure) {
    auto& hooks = state().hooks;
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < hooks.size(); ++i)
        if (hooks[i].kind == kind && hooks[i].procedure == procedure) {
            at = i;
            break;
        }
    if (!at) return FALSE;
    Hook* below = nextOfKind(*at);
    HOOKPROC after = below ? below->procedure : nullptr;
    // The hook just above kept this one as its next: it now keeps the one
    // after.
    for (std::size_t i = *at; i-- > 0;)
        if (hooks[i].kind == kind) {
            if (hooks[i].kept) *hooks[i].kept = after;
            break;
        }
    hooks.erase(hooks.begin() + std::ptrdiff_t(*at));
    return TRUE;
}

DWORD DefHookProc(INT code, WPARAM wParam, LPARAM lParam, HOOKPROC* next) {
    UserState& s = state();
    HOOKPROC target = nullptr;
    std::optional<std::size_t> current;
    if (!s.hookStack.empty()) current = indexOf(s.hookStack.back());
    if (current) {
        Hook& self = s.hooks[*current];
        if (next && !self.kept) self.kept = next;
        Hook* after = nextOfKind(*current);
        target = after ? after->procedure : nullptr;
        if (next && *next != target) *next = target;
    } else if (next && *next && indexOf(*next)) {
        // Called outside a hook call: trust the kept value only when it
        // names a hook that is installed.
        target = *next;
    }
    if (!target) return 0;
    return static_cast<DWORD>(callHook(target, code, wParam, lParam));
}

BOOL CallMsgFilter(MSG* message, INT code) {
    UserState& s = state();
    for (const Hook& h : s.hooks)
        if (h.kind == WH_MSGFILTER)
            return callHook(h.procedure, code, 0, reinterpret_cast<LPARAM>(message)) ? TRUE : FALSE;
    return FALSE;
}
