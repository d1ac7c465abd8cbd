// What the USER tests share: a platform on a headless machine, a window
// class whose procedure records the messages it gets (by name) and can be
// given a handler per test, and a few helpers for pixels and input.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/test_system.h"
#include "user/task.h"
#include "win16/windows.h"

namespace usertest {

inline const char* messageName(UINT message) {
    switch (message) {
#define NAME(m) \
    case m: return #m;
        NAME(WM_CREATE)
        NAME(WM_DESTROY)
        NAME(WM_MOVE)
        NAME(WM_SIZE)
        NAME(WM_ACTIVATE)
        NAME(WM_SETFOCUS)
        NAME(WM_KILLFOCUS)
        NAME(WM_ENABLE)
        NAME(WM_SETTEXT)
        NAME(WM_GETTEXT)
        NAME(WM_GETTEXTLENGTH)
        NAME(WM_PAINT)
        NAME(WM_CLOSE)
        NAME(WM_QUIT)
        NAME(WM_ERASEBKGND)
        NAME(WM_SHOWWINDOW)
        NAME(WM_ACTIVATEAPP)
        NAME(WM_SETCURSOR)
        NAME(WM_MOUSEACTIVATE) NAME(WM_GETMINMAXINFO) NAME(WM_WINDOWPOSCHANGING)
            NAME(WM_WINDOWPOSCHANGED) NAME(WM_NCCREATE) NAME(WM_NCDESTROY) NAME(WM_NCCALCSIZE)
                NAME(WM_NCHITTEST) NAME(WM_NCPAINT) NAME(WM_NCACTIVATE) NAME(WM_NCMOUSEMOVE)
                    NAME(WM_NCLBUTTONDOWN) NAME(WM_KEYDOWN) NAME(WM_KEYUP) NAME(WM_CHAR)
                        NAME(WM_SYSKEYDOWN) NAME(WM_SYSKEYUP) NAME(WM_SYSCHAR) NAME(WM_SYSCOMMAND)
                            NAME(WM_TIMER) NAME(WM_MOUSEMOVE) NAME(WM_LBUTTONDOWN)
                                NAME(WM_LBUTTONUP) NAME(WM_LBUTTONDBLCLK) NAME(WM_RBUTTONDOWN)
                                    NAME(WM_RBUTTONUP) NAME(WM_CANCELMODE)
#undef NAME
                                        default : return "WM_?";
    }
}

// The procedure of class "Logged": every message is recorded as
// "<tag>:<name>" (the tag is the window text at creation), then handed to
// the handler, whose answer (when it gives one) is returned instead of
// DefWindowProc's.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

class UserTest;
inline UserTest*& currentTest() {
    static UserTest* test = nullptr;
    return test;
}

class UserTest : public wrecktest::PlatformTest {
  protected:
    UserTest() { currentTest() = this; }
    ~UserTest() override {
        win16::user::cleanUpTask();
        currentTest() = nullptr;
    }

    void registerLogged(UINT classStyle = 0, HBRUSH background = nullptr,
                        HCURSOR cursor = nullptr) {
        WNDCLASS wc{};
        wc.style = classStyle;
        wc.lpfnWndProc = &UserTest::loggedProc;
        wc.cbWndExtra = 4;
        wc.hbrBackground = background;
        wc.hCursor = cursor;
        wc.lpszClassName = "Logged";
        ASSERT_NE(RegisterClass(&wc), 0);
    }

    HWND create(const char* tag, DWORD style, int x, int y, int w, int h, HWND parent = nullptr,
                DWORD exStyle = 0, HMENU id = nullptr) {
        pendingTag = tag;
        return CreateWindowEx(exStyle, "Logged", tag, style, INT(x), INT(y), INT(w), INT(h), parent,
                              id, nullptr, nullptr);
    }

    // The messages logged since the last call, leaving out the noisy ones
    // (hit tests, cursor shapes, text queries) unless `all`.
    std::vector<std::string> take(bool all = false) {
        std::vector<std::string> out;
        for (auto& entry : log) {
            if (!all && (entry.ends_with("WM_SETCURSOR") || entry.ends_with("WM_NCHITTEST") ||
                         entry.ends_with("WM_GETTEXT") || entry.ends_with("WM_GETTEXTLENGTH") ||
                         entry.ends_with("WM_MOUSEACTIVATE")))
                continue;
            out.push_back(entry);
        }
        log.clear();
        return out;
    }

    // Runs the loop over what is ready now, without waiting for time to pass.
    void pump() {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }

    uint32_t pixel(int x, int y) { return host().framebuffer().row(y)[x]; }

    void fillScreen(uint32_t colour) {
        auto& fb = host().framebuffer();
        std::fill(fb.pixels(), fb.pixels() + std::size_t(fb.width()) * fb.height(), colour);
    }

    static host::InputEvent key(bool down, uint16_t vk, uint8_t character = 0,
                                uint8_t modifiers = 0) {
        host::InputEvent e;
        e.kind = down ? host::InputEvent::Kind::KeyDown : host::InputEvent::Kind::KeyUp;
        e.virtualKey = vk;
        e.character = character;
        e.modifiers = modifiers;
        return e;
    }
    static host::InputEvent pointer(host::InputEvent::Kind kind, int x, int y,
                                    host::Button button = host::Button::Left) {
        host::InputEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.button = button;
        return e;
    }

    Handler handler;
    std::vector<std::string> log;

  private:
    static LRESULT loggedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        UserTest* test = currentTest();
        char tag[32] = "";
        if (message == WM_NCCREATE) {
            auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
            lstrcpyn(tag, cs->lpszName ? cs->lpszName : "", sizeof tag);
            test->tags.push_back(tag);
            SetWindowLong(window, 0, LONG(test->tags.size()));
        } else {
            // The tag is kept in the window's extra bytes as an index.
            const LONG index = GetWindowLong(window, 0);
            if (index > 0 && std::size_t(index) <= test->tags.size())
                lstrcpyn(tag, test->tags[std::size_t(index) - 1].c_str(), sizeof tag);
            else  // before WM_NCCREATE: the window being made
                lstrcpyn(tag, test->pendingTag.c_str(), sizeof tag);
        }
        test->log.push_back(std::string(tag) + ":" + messageName(message));
        if (test->handler)
            if (auto answer = test->handler(window, message, wParam, lParam)) return *answer;
        return DefWindowProc(window, message, wParam, lParam);
    }
    std::vector<std::string> tags;
    std::string pendingTag;
};

}  // namespace usertest
