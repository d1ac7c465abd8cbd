// The dialog manager's own state and the pieces its controls and message
// boxes share.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kernel/system.h"
#include "win16/windows.h"

namespace win16 {

// The class every dialog window belongs to.
inline constexpr const char* kDialogClass = "#32770";

struct DialogData {
    DLGPROC procedure = nullptr;
    HFONT font = NULL;  // the dialog font (NULL: the system font)
    bool ownsFont = false;
    bool ended = false;
    INT result = 0;
    WORD defaultId = 0;  // set by DM_SETDEFID; 0: the template's default button
    bool defaultIdSet = false;
    HWND savedFocus = NULL;      // the control that had the focus when the dialog lost it
    std::vector<HWND> controls;  // in template order: the tab and group order
    INT baseX = 8, baseY = 16;   // dialog base units of its font
};

class DialogManager : public SystemPart {
  public:
    explicit DialogManager(System& system);

    DialogData* find(HWND dialog);
    DialogData& add(HWND dialog) { return dialogs_[dialog.value()]; }
    void remove(HWND dialog) { dialogs_.erase(dialog.value()); }

    // Made on first use: the internal message a mnemonic or Enter sends a
    // button so that it acts as if clicked.
    UINT clickMessage() const { return clickMessage_; }

  private:
    std::map<WORD, DialogData> dialogs_;
    UINT clickMessage_ = 0;
};

DialogManager& dialogManager();

// Registers BUTTON, EDIT, STATIC and the dialog class, once per system.
void registerControlClasses();

// Creates a dialog (hidden unless its template says WS_VISIBLE), sends
// WM_INITDIALOG and sets the first focus. NULL when it cannot be made.
HWND createDialogWindow(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM initParam);
struct DialogTemplate;
// The same from a template in memory (message boxes build theirs).
HWND createDialogFromTemplate(const DialogTemplate& dialogTemplate, HINSTANCE instance, HWND owner,
                              DLGPROC procedure, LPARAM initParam);
// Dialog base units of a font (NULL: the system font), as GetDialogBaseUnits
// gives them: the average width of the letters and the height.
void dialogBaseUnits(HFONT font, INT& baseX, INT& baseY);
// Runs the modal loop of a dialog until EndDialog; returns its result.
INT runModalDialog(HWND dialog, HWND owner, UINT filterCode);
// Moves the focus the way the dialog manager does: the default-button
// border follows it, and an edit control reached this way selects its text.
void setDialogFocus(HWND dialog, HWND control, bool selectText);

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

// Registers a class of the platform's own (global, no instance) unless it is
// registered already.
void registerSystemClass(const char* name, WNDPROC procedure, UINT style, INT extraBytes,
                         LPCSTR cursor);

// Window procedures of the built-in classes.
LRESULT ButtonWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The mnemonic of a control's text ('&x'), upper-cased, or 0.
CHAR mnemonicOf(LPCSTR text);
// Notifies a control's parent: WM_COMMAND with the id, the window and the code.
void notifyParent(HWND control, WORD code);

// The system menu (sysmenu.cpp): whether a command of a window's system menu
// may run (a greyed Close does nothing), and its removal with the window.
bool systemCommandEnabled(HWND window, UINT command);
void destroySystemMenu(HWND window);
// Shows a window's system menu under its system-menu box and runs it with the
// keyboard and the mouse; a chosen command is posted as WM_SYSCOMMAND.
void trackSystemMenu(HWND window);

}  // namespace win16
