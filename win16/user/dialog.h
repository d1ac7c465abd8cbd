// The dialog manager: its state for each dialog, and what message boxes and
// the controls ask of it.
#pragma once

#include <map>
#include <vector>

#include "kernel/system.h"
#include "win16/windows.h"

namespace win16::user {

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

// The window procedure of the dialog class.
LRESULT DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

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

}  // namespace win16::user
