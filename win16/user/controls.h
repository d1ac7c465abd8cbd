// What the built-in controls (BUTTON, EDIT, STATIC) and the platform's other
// classes of its own share: their registration, the state each keeps per
// window, and the helpers for their texts and their parents.
#pragma once

#include <map>

#include "kernel/system.h"
#include "win16/windows.h"

namespace win16::user {

// Registers BUTTON, EDIT, STATIC and the dialog class, once per system.
void registerControlClasses();

// Registers a class of the platform's own (global, no instance) unless it is
// registered already.
void registerSystemClass(const char* name, WNDPROC procedure, UINT style, INT extraBytes,
                         LPCSTR cursor);

// Window procedures of the built-in classes.
LRESULT ButtonWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The state a built-in control keeps for each of its windows, made on first
// use and forgotten at WM_NCDESTROY: one table per kind of state.
template <class State>
class ControlStates : public SystemPart {
  public:
    explicit ControlStates(System&) {}
    State& of(HWND window) { return states_[window.value()]; }
    void forget(HWND window) { states_.erase(window.value()); }

  private:
    std::map<WORD, State> states_;
};

template <class State>
State& controlState(HWND window) {
    return System::current().part<ControlStates<State>>().of(window);
}
template <class State>
void forgetControlState(HWND window) {
    System::current().part<ControlStates<State>>().forget(window);
}

// The mnemonic of a control's text ('&x'), upper-cased, or 0.
CHAR mnemonicOf(LPCSTR text);
// Notifies a control's parent: WM_COMMAND with the id, the window and the code.
void notifyParent(HWND control, WORD code);

}  // namespace win16::user
