// Moving a window, as the system command SC_MOVE does it: a modal loop in
// which an outline of the window follows the pointer (Windows 3.1 dragged an
// outline, never the window), the arrow keys move it too, and the window
// goes where the outline is when the button comes up or Enter is pressed;
// Escape leaves it where it was.
#include <algorithm>

#include "gdi/display.h"
#include "host/host.h"
#include "look.h"
#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

namespace {

// How far an arrow key moves the outline. (Windows 3.1's step is not
// documented; this is a choice.)
constexpr int kArrowStep = 8;

// The outline: the window's frame, as thick as its border, in a halftone
// inverted on the screen, so that drawing it again takes it away.
class DragOutline {
  public:
    DragOutline(int thickness) : thickness_(std::max(thickness, 1)) {
        // Every other pixel, as the halftone of a 1-bit 8x8 pattern.
        static const uint8_t halftone[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0,
                                             0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
        pattern_ = CreateBitmap(8, 8, 1, 1, halftone);
        brush_ = pattern_ ? CreatePatternBrush(pattern_) : HBRUSH{};
    }
    ~DragOutline() {
        hide();
        if (brush_) DeleteObject(brush_);
        if (pattern_) DeleteObject(pattern_);
    }
    DragOutline(const DragOutline&) = delete;
    DragOutline& operator=(const DragOutline&) = delete;

    void show(const Rect& rect) {
        if (shown_) return;
        rect_ = rect;
        invert();
        shown_ = true;
    }
    void hide() {
        if (!shown_) return;
        invert();
        shown_ = false;
    }
    void moveTo(const Rect& rect) {
        if (shown_ && rect == rect_) return;
        hide();
        show(rect);
    }

  private:
    void invert() {
        if (!brush_) return;
        // The screen's own DC: the outline crosses every window.
        HDC dc = gdi::createDisplayDC(HWND{}, 0, 0, Region(gdi::screenBounds()));
        if (!dc) return;
        HGDIOBJ previous = SelectObject(dc, HGDIOBJ(brush_.value()));
        const int t = std::min({thickness_, rect_.width() / 2, rect_.height() / 2});
        const int l = rect_.left, r = rect_.right, top = rect_.top, b = rect_.bottom;
        PatBlt(dc, INT(l), INT(top), INT(r - l), INT(t), PATINVERT);
        PatBlt(dc, INT(l), INT(b - t), INT(r - l), INT(t), PATINVERT);
        PatBlt(dc, INT(l), INT(top + t), INT(t), INT(b - top - 2 * t), PATINVERT);
        PatBlt(dc, INT(r - t), INT(top + t), INT(t), INT(b - top - 2 * t), PATINVERT);
        SelectObject(dc, previous);
        gdi::releaseDisplayDC(dc);
    }

    int thickness_;
    HBITMAP pattern_;
    HBRUSH brush_;
    Rect rect_;
    bool shown_ = false;
};

bool isPointerMessage(UINT message) {
    return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
}

bool isKeyMessage(UINT message) {
    return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

}  // namespace

void moveWindowByUser(HWND handle, bool byMouse, POINT grab) {
    Window* w = realWindow(handle);
    // Only a window with a caption can be taken hold of: the saver's
    // full-screen window, a bare popup, has nothing to move it by.
    if (!w || !hasCaption(w->style) || !isVisibleOnScreen(handle)) return;
    // A top-level window on a desktop of windows moves as the desktop's own
    // do, snapping and crossing monitors; the machine says where it went.
    if (byMouse && w->parent == state().desktop &&
        state().system.host().moveSurface(handle.value(), grab.x, grab.y))
        return;
    const Rect start = w->windowRect;
    if (!byMouse) {
        // From the keyboard the pointer comes to the middle of the caption,
        // as if the mouse held it there.
        const Rect band = captionBand(start.width(), start.height(), w->style, w->exStyle)
                              .offset(start.left, start.top);
        grab = {INT((band.left + band.right) / 2), INT((band.top + band.bottom) / 2)};
        SetCursorPos(grab.x, grab.y);
        GetCursorPos(&grab);
    }
    const HCURSOR previousCursor = SetCursor(systemCursor(IDC_SIZE_ID));
    SetCapture(handle);
    // The caret stays off the screen while the outline crosses it.
    suspendCaret();
    struct Resume {
        ~Resume() { resumeCaret(); }
    } resume;

    Rect outline = start;
    bool accepted = false;
    {
        DragOutline drawn(frameThickness(w->style, w->exStyle));
        drawn.show(outline);
        MSG msg;
        bool done = false;
        while (!done && IsWindow(handle) && GetCapture() == handle) {
            if (!GetMessage(&msg, NULL, 0, 0)) {
                PostQuitMessage(INT(msg.wParam));
                break;
            }
            if (CallMsgFilter(&msg, MSGF_MOVE)) continue;
            if (isPointerMessage(msg.message)) {
                // The outline keeps the place the window was held by under
                // the pointer: where it is now (a move made by the arrows
                // below may still be on its way), and where the button came
                // up for the end.
                POINT at = msg.pt;
                if (msg.message != WM_LBUTTONUP) GetCursorPos(&at);
                outline = start.offset(at.x - grab.x, at.y - grab.y);
                drawn.moveTo(outline);
                if (msg.message == WM_LBUTTONUP) done = accepted = true;
                continue;
            }
            if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
                POINT at;
                GetCursorPos(&at);
                switch (msg.wParam) {
                    case VK_RETURN: done = accepted = true; continue;
                    case VK_ESCAPE: done = true; continue;
                    // The arrows move the pointer, and the outline with it.
                    case VK_LEFT: at.x = INT(at.x - kArrowStep); break;
                    case VK_RIGHT: at.x = INT(at.x + kArrowStep); break;
                    case VK_UP: at.y = INT(at.y - kArrowStep); break;
                    case VK_DOWN: at.y = INT(at.y + kArrowStep); break;
                    default: continue;
                }
                SetCursorPos(at.x, at.y);
                GetCursorPos(&at);  // kept on the screen
                outline = start.offset(at.x - grab.x, at.y - grab.y);
                drawn.moveTo(outline);
                continue;
            }
            if (isKeyMessage(msg.message)) continue;
            // Everything else goes on meanwhile (the saver keeps drawing),
            // with the outline off the screen while it draws.
            drawn.hide();
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            drawn.show(outline);
        }
    }
    if (GetCapture() == handle) ReleaseCapture();
    SetCursor(previousCursor);
    w = realWindow(handle);
    if (!w || !accepted || outline == start) return;
    const POINT at = pointInParent(*w, outline.left, outline.top);
    SetWindowPos(handle, HWND{}, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace win16::user
