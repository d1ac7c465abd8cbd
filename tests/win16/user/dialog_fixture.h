// What the dialog, control, message-box and system-menu tests share: the
// test module with the dialogs of tests/fixtures/dialogs/dialogs.rc, a dialog
// procedure that records the commands it gets and can be given a handler per
// test, and keys typed as the machine types them.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/module.h"
#include "user_fixture.h"

namespace usertest {

// The controls of dialog 100 (see the fixture script).
enum : WORD {
    kKeysDialog = 100,
    kNameLabel = 101,
    kNameEdit = 102,
    kClearBox = 103,     // BS_CHECKBOX
    kAutoBox = 104,      // BS_AUTOCHECKBOX
    kHiddenBox = 105,    // not visible
    kDisabledBox = 106,  // disabled
    kThreeBox = 107,     // BS_AUTO3STATE
    kGoButton = 108,
    kPasswordLabel = 109,
    kPasswordEdit = 110,
    kControlsDialog = 200,
    kCodesDialog = 300,
    kWantingControl = 301,
};

struct Command {
    WORD id;
    WORD code;
    bool operator==(const Command&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Command& c) {
    return out << "{" << c.id << ", 0x" << std::hex << c.code << std::dec << "}";
}

using DialogHandler = std::function<std::optional<BOOL>(HWND, UINT, WPARAM, LPARAM)>;

class DialogTest : public UserTest {
  protected:
    void SetUp() override {
        std::string error;
        auto image = win16::embeddedModuleImage(error);
        ASSERT_TRUE(image) << error;
        image_ = *image;
        instance = win16::loadModule(system(), image_, &error);
        ASSERT_TRUE(instance) << error;
        current() = this;
    }
    void TearDown() override {
        current() = nullptr;
        win16::user::cleanUpTask();
        if (instance) win16::unloadModule(system(), instance);
    }

    // A recording procedure: WM_COMMAND is logged (id and notification
    // code) but for the edit controls' focus and update notices, which go
    // to `editNotices`; WM_INITDIALOG answers TRUE unless the handler says
    // otherwise.
    static BOOL recordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        DialogTest* test = current();
        if (!test) return FALSE;
        if (message == WM_COMMAND) {
            const WORD code = HIWORD(lParam);
            const bool editNotice = wParam != IDOK && wParam != IDCANCEL &&
                                    (code == EN_SETFOCUS || code == EN_KILLFOCUS ||
                                     code == EN_UPDATE || code == EN_CHANGE || code == EN_MAXTEXT);
            (editNotice ? test->editNotices : test->commands).push_back({WORD(wParam), code});
        }
        if (test->dialogHandler)
            if (auto answer = test->dialogHandler(dialog, message, wParam, lParam)) return *answer;
        return message == WM_INITDIALOG;
    }

    HWND openKeys(HWND owner = nullptr) {
        HWND dialog = CreateDialog(instance, MAKEINTRESOURCE(kKeysDialog), owner, recordingProc);
        if (dialog) ShowWindow(dialog, SW_SHOWNORMAL);
        return dialog;
    }

    // The character a key makes on this machine, as the hosts report it.
    static uint8_t characterOf(uint16_t vk, uint8_t modifiers) {
        switch (vk) {
            case VK_BACK: return 0x08;
            case VK_TAB: return 0x09;
            case VK_RETURN: return 0x0D;
            case VK_ESCAPE: return 0x1B;
            case VK_SPACE: return ' ';
        }
        if (vk >= 'A' && vk <= 'Z')
            return uint8_t((modifiers & host::kShift) ? vk : vk - 'A' + 'a');
        if (vk >= '0' && vk <= '9') return uint8_t(vk);
        return 0;
    }
    // A key pressed and released now (with Shift, Control or Alt held).
    void press(uint16_t vk, uint8_t modifiers = 0) {
        host().schedule(host().elapsed(), key(true, vk, characterOf(vk, modifiers), modifiers));
        host().schedule(host().elapsed(), key(false, vk, 0, modifiers));
    }
    void type(const char* text) {
        for (const char* p = text; *p; ++p) {
            const char c = *p;
            if (c >= 'a' && c <= 'z')
                press(uint16_t(c - 'a' + 'A'));
            else if (c >= 'A' && c <= 'Z')
                press(uint16_t(c), host::kShift);
            else {
                host().schedule(host().elapsed(), key(true, 0, uint8_t(c)));
                host().schedule(host().elapsed(), key(false, 0));
            }
        }
    }
    // Lets the input scheduled so far arrive and runs it through a modeless
    // dialog's loop (IsDialogMessage first, as a program's loop does).
    void deliver(HWND dialog) {
        const uint32_t start = host().now() - host().elapsed();
        const uint32_t until = host().elapsed();
        do {
            host().wait(start + until);
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
                if (dialog && IsDialogMessage(dialog, &msg)) continue;
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        } while (host().elapsed() < until);
    }
    // Runs a modal loop's input: what is scheduled arrives while the loop
    // waits. `after` milliseconds from now.
    void later(uint32_t after, uint16_t vk, uint8_t modifiers = 0) {
        host().schedule(host().elapsed() + after,
                        key(true, vk, characterOf(vk, modifiers), modifiers));
        host().schedule(host().elapsed() + after, key(false, vk, 0, modifiers));
    }

    WORD focusId() { return GetFocus() ? WORD(GetDlgCtrlID(GetFocus())) : 0; }

    // The style's button type, as BM_SETSTYLE leaves it.
    static UINT buttonType(HWND dialog, WORD id) {
        return UINT(GetWindowLong(GetDlgItem(dialog, id), GWL_STYLE) & 0x0F);
    }

    HINSTANCE instance = nullptr;
    std::vector<Command> commands;
    std::vector<Command> editNotices;
    DialogHandler dialogHandler;

  private:
    static DialogTest*& current() {
        static DialogTest* test = nullptr;
        return test;
    }
    win16::ModuleImage image_;
};

}  // namespace usertest
