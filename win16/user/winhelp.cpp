// WinHelp: a help window showing one topic of a help file in our own text
// format, found in the Windows directory or else in the program's own.
//
// The format: a first line "WRECK HELP 1", then topics, each starting with a
// line "@<context number> <title>" followed by its text; lines starting with
// ';' are comments. A blank line ends a paragraph; other line breaks join
// words. The file is read whole on every request.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "controls.h"
#include "look.h"
#include "rect.h"
#include "user_state.h"

namespace win16::user {

namespace {

constexpr const char* kHelpClass = "WreckHelp";
constexpr const char* kHelpMagic = "WRECK HELP 1";
constexpr INT kHelpWidth = 440;
constexpr INT kHelpButtonWidth = 80;
constexpr INT kHelpButtonHeight = 24;
constexpr INT kHelpMargin = 8;
constexpr WORD kCloseButtonId = IDCANCEL;

struct HelpTopic {
    std::string title;
    std::string text;
};

class HelpWindows : public SystemPart {
  public:
    explicit HelpWindows(System&) {}
    HWND window = NULL;
    HFONT font = NULL;  // the topic's text, 8-point MS Sans Serif; lives with the window
    HelpTopic topic;
};

HelpWindows& help() {
    return System::current().part<HelpWindows>();
}

// A bare name is the Windows directory's file; when it has none, the first
// copy in the program's help directories.
std::filesystem::path helpPath(LPCSTR file) {
    const std::filesystem::path name(file);
    if (name.has_parent_path()) return name;
    const System& system = System::current();
    std::error_code error;
    if (std::filesystem::exists(system.windowsDirectory() / name, error))
        return system.windowsDirectory() / name;
    for (const auto& directory : system.helpDirectories())
        if (std::filesystem::is_regular_file(directory / name, error)) return directory / name;
    return system.windowsDirectory() / name;
}

std::optional<HelpTopic> readTopic(LPCSTR file, DWORD context) {
    std::ifstream in(helpPath(file), std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != kHelpMagic) return std::nullopt;

    std::optional<HelpTopic> found;
    bool inTopic = false;
    bool paragraphOpen = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == ';') continue;
        if (!line.empty() && line[0] == '@') {
            if (inTopic) break;
            char* end = nullptr;
            const unsigned long number = std::strtoul(line.c_str() + 1, &end, 10);
            if (end == line.c_str() + 1 || number != context) continue;
            inTopic = true;
            found = HelpTopic{};
            while (*end == ' ') ++end;
            found->title = end;
            continue;
        }
        if (!inTopic) continue;
        if (line.empty()) {
            if (paragraphOpen) found->text += "\n\n";
            paragraphOpen = false;
            continue;
        }
        if (paragraphOpen) found->text += ' ';
        found->text += line;
        paragraphOpen = true;
    }
    if (found) {
        while (!found->text.empty() && found->text.back() == '\n') found->text.pop_back();
    }
    return found;
}

LRESULT HelpWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            RECT client;
            GetClientRect(window, &client);
            fillSolid(dc, fromRECT(client), GetSysColor(COLOR_WINDOW));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            RECT text = client;
            InflateRect(&text, (INT)-kHelpMargin, (INT)-kHelpMargin);
            text.bottom = (INT)(text.bottom - kHelpButtonHeight - kHelpMargin);
            HGDIOBJ previous = help().font ? SelectObject(dc, help().font) : HGDIOBJ();
            DrawText(dc, help().topic.text.c_str(), -1, &text,
                     DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
            if (help().font) SelectObject(dc, previous);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_COMMAND:
            if (wParam == kCloseButtonId) DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            if (help().window == window) {
                help().window = NULL;
                if (help().font) DeleteObject(help().font);
                help().font = NULL;
            }
            break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

void registerHelpClass() {
    registerSystemClass(kHelpClass, HelpWindowProc, 0, 0, IDC_ARROW);
}

BOOL showTopic(HWND owner, LPCSTR file, DWORD context) {
    std::optional<HelpTopic> topic = readTopic(file, context);
    if (!topic) return FALSE;
    registerHelpClass();
    registerControlClasses();
    HelpWindows& state = help();
    state.topic = *topic;
    std::string caption = "Help";
    if (!topic->title.empty()) caption += " - " + topic->title;
    if (state.window && IsWindow(state.window)) {
        SetWindowText(state.window, caption.c_str());
        InvalidateRect(state.window, NULL, TRUE);
    } else {
        // Help lives on after its caller and is owned by nobody; it opens on
        // its caller's monitor.
        const auto monitor = monitorOfWindow(owner);
        state.font =
            CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
        // As tall as its text needs, up to the monitor's height, at the top of
        // the monitor beside the dialogs that asked, which sit in the middle.
        HDC dc = GetDC(NULL);
        HGDIOBJ previous = state.font ? SelectObject(dc, state.font) : HGDIOBJ();
        RECT text{0, 0, (INT)(kHelpWidth - 2 * kHelpMargin - 2), 0};
        DrawText(dc, state.topic.text.c_str(), -1, &text,
                 DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
        if (state.font) SelectObject(dc, previous);
        ReleaseDC(NULL, dc);
        const INT frame = (INT)(GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYBORDER));
        const INT monitorHeight = (INT)monitor.height();
        INT height = (INT)(text.bottom + 3 * kHelpMargin + kHelpButtonHeight + frame);
        if (height > monitorHeight - 8) height = (INT)(monitorHeight - 8);
        const INT x = (INT)(monitor.left + (monitor.width() - kHelpWidth) / 2);
        state.window = CreateWindowEx(
            0, kHelpClass, caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_BORDER, x,
            (INT)(monitor.top + 4), kHelpWidth, height, NULL, NULL, NULL, NULL);
        if (!state.window) {
            if (state.font) DeleteObject(state.font);
            state.font = NULL;
            return FALSE;
        }
        RECT client;
        GetClientRect(state.window, &client);
        CreateWindowEx(0, "BUTTON", "Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                       (INT)(client.right - kHelpButtonWidth - kHelpMargin),
                       (INT)(client.bottom - kHelpButtonHeight - kHelpMargin / 2), kHelpButtonWidth,
                       kHelpButtonHeight, state.window, (HMENU)kCloseButtonId, NULL, NULL);
    }
    // Help shows beside its caller without taking the keyboard from it: the
    // dialog that asked goes on answering Escape and Enter, and closes help
    // with HELP_QUIT when it ends.
    ShowWindow(state.window, SW_SHOWNOACTIVATE);
    UpdateWindow(state.window);
    return TRUE;
}

}  // namespace

}  // namespace win16::user

BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, DWORD data) {
    using namespace win16;
    using namespace win16::user;
    if (System::current().faults().shouldFail("WinHelp", helpFile ? helpFile : "")) return FALSE;
    switch (command) {
        case HELP_CONTEXT:
            if (!helpFile) return FALSE;
            return showTopic(window, helpFile, data);
        case HELP_QUIT:
            if (help().window && IsWindow(help().window)) DestroyWindow(help().window);
            help().window = NULL;
            return TRUE;
        case HELP_INDEX:
            // The first topic of the file stands for its contents.
            return helpFile ? showTopic(window, helpFile, 0) : FALSE;
    }
    return FALSE;
}
