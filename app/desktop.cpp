#include "desktop.h"

#include <algorithm>

#include "headless/headless_host.h"
#include "kernel/system.h"
#include "user/task.h"
#include "win16/windows.h"

namespace wreck {

namespace {

// Program Manager as it stood after setup: a window in the upper left of the
// desktop with the groups minimised along the bottom of its workspace.
const char kClassName[] = "WreckProgramManager";
const char* const kGroups[] = {"Main", "Accessories", "Games", "StartUp", "Applications"};

constexpr INT kIconSize = 32;
// Icon slots across the workspace, as Arrange Icons spaces them.
constexpr INT kIconSpacing = 80;

// A program group icon: a small window with its caption and six program
// icons in two rows, drawn with GDI.
void DrawGroupIcon(HDC dc, INT x, INT y) {
    auto box = [dc](INT left, INT top, INT right, INT bottom, COLORREF colour) {
        HBRUSH brush = CreateSolidBrush(colour);
        RECT r = {(INT)left, (INT)top, (INT)right, (INT)bottom};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    };
    box(x + 2, y + 4, x + 30, y + 28, RGB(0, 0, 0));         // frame
    box(x + 3, y + 5, x + 29, y + 10, RGB(0, 0, 128));       // caption
    box(x + 3, y + 10, x + 29, y + 27, RGB(255, 255, 255));  // workspace
    static const COLORREF programs[] = {RGB(255, 255, 0), RGB(0, 128, 128), RGB(255, 0, 0),
                                        RGB(0, 128, 0),   RGB(0, 0, 255),   RGB(128, 0, 128)};
    for (INT i = 0; i < 6; ++i) {
        const INT px = x + 6 + (i % 3) * 8, py = y + 12 + (i / 3) * 7;
        box(px, py, px + 5, py + 5, programs[i]);
    }
}

// Draws Program Manager on the painter's screen and copies that screen to
// `out` while the window still stands.
void DrawProgramManager(INT screenWidth, INT screenHeight, const host::Framebuffer& canvas,
                        host::Framebuffer& out) {
    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = DefWindowProc;
    windowClass.hbrBackground = (HBRUSH)(COLOR_APPWORKSPACE + 1);
    windowClass.lpszClassName = kClassName;
    if (!RegisterClass(&windowClass)) return;

    const INT width = std::min<INT>(screenWidth - 40, std::max<INT>(420, screenWidth * 2 / 3));
    const INT height = std::min<INT>(screenHeight - 40, std::max<INT>(300, screenHeight * 3 / 5));
    HWND window = CreateWindow(kClassName, "Program Manager", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20,
                               20, width, height, NULL, NULL, NULL, NULL);
    if (window) {
        UpdateWindow(window);
        MSG msg;
        while (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        // The picture is the screen the saver or its dialog appears over, and
        // that takes the activation: Program Manager's caption is inactive.
        SendMessage(window, WM_NCACTIVATE, FALSE, 0);

        RECT client;
        GetClientRect(window, &client);
        HDC dc = GetDC(window);
        // Icon titles are set in the small dialog face, 8 points at VGA's
        // 96 dots an inch.
        HFONT font = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                                VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        const INT top = client.bottom - kIconSize - 28;
        for (INT i = 0; i < (INT)(sizeof kGroups / sizeof kGroups[0]); ++i) {
            const INT slot = 8 + i * kIconSpacing;
            if (slot + kIconSpacing > client.right) break;
            DrawGroupIcon(dc, slot + (kIconSpacing - kIconSize) / 2, top);
            RECT label = {(INT)slot, (INT)(top + kIconSize + 2), (INT)(slot + kIconSpacing),
                          (INT)(top + kIconSize + 20)};
            DrawText(dc, kGroups[i], -1, &label, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        SelectObject(dc, oldFont);
        DeleteObject(font);
        ReleaseDC(window, dc);
        std::copy(canvas.pixels(),
                  canvas.pixels() + static_cast<std::size_t>(screenWidth) * screenHeight,
                  out.pixels());
        DestroyWindow(window);
    }
    UnregisterClass(kClassName, NULL);
}

}  // namespace

void drawDefaultDesktop(host::Framebuffer& framebuffer) {
    const int width = framebuffer.width(), height = framebuffer.height();
    // The picture is drawn through our own USER and GDI on a machine and a
    // platform of its own, then copied: the run's platform starts from a
    // finished screen and owns nothing the drawing made.
    host::HeadlessHost::Options options;
    options.width = width;
    options.height = height;
    host::HeadlessHost painter(options);
    host::Framebuffer& canvas = painter.framebuffer();
    std::fill(canvas.pixels(), canvas.pixels() + static_cast<std::size_t>(width) * height,
              kDesktopColour);
    {
        win16::System system(painter);
        win16::CurrentSystem current(system);
        // Windows of 3.1 do not fit on a screen much smaller than VGA's
        // quarter; such a screen shows the desktop colour only.
        std::copy(canvas.pixels(), canvas.pixels() + static_cast<std::size_t>(width) * height,
                  framebuffer.pixels());
        if (width >= 200 && height >= 150) DrawProgramManager(width, height, canvas, framebuffer);
        win16::user::cleanUpTask();
    }
    framebuffer.markAllDirty();
}

}  // namespace wreck
