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

// Turns what a window goes through into text a test can compare. A test registers the class,
// creates windows under short tags, feeds input or calls the API, runs the message loop and reads
// back entries such as "plain:WM_LBUTTONDOWN". The window procedure is a plain function, so it
// reaches the running test through one shared pointer, set while the fixture lives. Each message
// is logged first, then offered to the test's handler, and goes on to DefWindowProc if the handler
// gives no answer.
inline const char* messageName(UINT message) {
    switch (message) {
        case WM_CREATE: return "WM_CREATE";
        case WM_DESTROY: return "WM_DESTROY";
        case WM_MOVE: return "WM_MOVE";
        case WM_SIZE: return "WM_SIZE";
        case WM_ACTIVATE: return "WM_ACTIVATE";
        case WM_SETFOCUS: return "WM_SETFOCUS";
        case WM_KILLFOCUS: return "WM_KILLFOCUS";
        case WM_ENABLE: return "WM_ENABLE";
        case WM_SETTEXT: return "WM_SETTEXT";
        case WM_GETTEXT: return "WM_GETTEXT";
        case WM_GETTEXTLENGTH: return "WM_GETTEXTLENGTH";
        case WM_PAINT: return "WM_PAINT";
        case WM_CLOSE: return "WM_CLOSE";
        case WM_QUIT: return "WM_QUIT";
        case WM_ERASEBKGND: return "WM_ERASEBKGND";
        case WM_SHOWWINDOW: return "WM_SHOWWINDOW";
        case WM_ACTIVATEAPP: return "WM_ACTIVATEAPP";
        case WM_SETCURSOR: return "WM_SETCURSOR";
        case WM_MOUSEACTIVATE: return "WM_MOUSEACTIVATE";
        case WM_GETMINMAXINFO: return "WM_GETMINMAXINFO";
        case WM_WINDOWPOSCHANGING: return "WM_WINDOWPOSCHANGING";
        case WM_WINDOWPOSCHANGED: return "WM_WINDOWPOSCHANGED";
        case WM_NCCREATE: return "WM_NCCREATE";
        case WM_NCDESTROY: return "WM_NCDESTROY";
        case WM_NCCALCSIZE: return "WM_NCCALCSIZE";
        case WM_NCHITTEST: return "WM_NCHITTEST";
        case WM_NCPAINT: return "WM_NCPAINT";
        case WM_NCACTIVATE: return "WM_NCACTIVATE";
        case WM_NCMOUSEMOVE: return "WM_NCMOUSEMOVE";
        case WM_NCLBUTTONDOWN: return "WM_NCLBUTTONDOWN";
        case WM_KEYDOWN: return "WM_KEYDOWN";
        case WM_KEYUP: return "WM_KEYUP";
        case WM_CHAR: return "WM_CHAR";
        case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
        case WM_SYSKEYUP: return "WM_SYSKEYUP";
        case WM_SYSCHAR: return "WM_SYSCHAR";
        case WM_SYSCOMMAND: return "WM_SYSCOMMAND";
        case WM_TIMER: return "WM_TIMER";
        case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
        case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
        case WM_LBUTTONUP: return "WM_LBUTTONUP";
        case WM_LBUTTONDBLCLK: return "WM_LBUTTONDBLCLK";
        case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
        case WM_RBUTTONUP: return "WM_RBUTTONUP";
        case WM_CANCELMODE: return "WM_CANCELMODE";
        // Messages without a case share this name, so the log cannot tell them apart: WM_COMMAND,
        // for one, is logged as "WM_?".
        default: return "WM_?";
    }
}

// The procedure of class "Logged": every message is recorded as
// "<tag>:<name>" (the tag is the window text at creation), then handed to
// the handler, whose answer (when it gives one) is returned instead of
// DefWindowProc's.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

class UserTest;
// Returns a reference so that the fixture can set and clear the pointer. The static in an inline
// function is one object for the whole program, whichever source file includes this header.
inline UserTest*& currentTest() {
    static UserTest* test = nullptr;
    return test;
}

class UserTest : public wrecktest::PlatformTest {
  protected:
    UserTest() { currentTest() = this; }
    ~UserTest() override {
        // Windows destroyed here still send messages to loggedProc, which uses currentTest() and
        // the members, so the pointer is cleared only afterwards. The members of a derived fixture
        // are already gone by now: a handler that uses them must be reset in TearDown.
        win16::user::cleanUpTask();
        currentTest() = nullptr;
    }

    void registerLogged(UINT classStyle = 0, HBRUSH background = nullptr,
                        HCURSOR cursor = nullptr) {
        WNDCLASS wc{};
        wc.style = classStyle;
        wc.lpfnWndProc = &UserTest::loggedProc;
        // Room for one LONG, the window's tag index, which loggedProc keeps at offset 0.
        wc.cbWndExtra = 4;
        wc.hbrBackground = background;
        wc.hCursor = cursor;
        wc.lpszClassName = "Logged";
        ASSERT_NE(RegisterClass(&wc), 0);
    }

    HWND create(const char* tag, DWORD style, int x, int y, int w, int h, HWND parent = nullptr,
                DWORD exStyle = 0, HMENU id = nullptr) {
        // Set before the call because the procedure already runs inside CreateWindowEx, and
        // messages ahead of WM_NCCREATE have no index to find their tag by.
        pendingTag = tag;
        return CreateWindowEx(exStyle, "Logged", tag, style, INT(x), INT(y), INT(w), INT(h), parent,
                              id, nullptr, nullptr);
    }

    // The messages logged since the last call, leaving out the noisy ones
    // (hit tests, cursor shapes, text queries) unless `all`.
    std::vector<std::string> take(bool all = false) {
        std::vector<std::string> out;
        for (auto& entry : log) {
            // The whole ending is compared, so WM_GETTEXT does not cover WM_GETTEXTLENGTH and both
            // are listed.
            if (!all && (entry.ends_with("WM_SETCURSOR") || entry.ends_with("WM_NCHITTEST") ||
                         entry.ends_with("WM_GETTEXT") || entry.ends_with("WM_GETTEXTLENGTH") ||
                         entry.ends_with("WM_MOUSEACTIVATE")))
                continue;
            out.push_back(entry);
        }
        // Entries left out above are dropped too; a later take(true) does not bring them back.
        log.clear();
        return out;
    }

    // Runs the loop over what is ready now, without waiting for time to pass.
    void pump() {
        MSG msg;
        // Only the return value ends the loop, so a WM_QUIT is taken out like any other message
        // and does not stop it.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }

    uint32_t pixel(int x, int y) { return host().framebuffer().row(y)[x]; }

    void fillScreen(uint32_t colour) {
        auto& fb = host().framebuffer();
        // The width is widened to size_t first, so the product is not computed in int.
        std::fill(fb.pixels(), fb.pixels() + std::size_t(fb.width()) * fb.height(), colour);
    }

    // Only builds the event; the caller schedules it. The character is given apart from the
    // virtual key, as in key(true, VK_ESCAPE, 0x1B), and stays 0 otherwise.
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

    // Also runs for messages sent during create(), before the test has the new window's handle.
    Handler handler;
    std::vector<std::string> log;

  private:
    static LRESULT loggedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        UserTest* test = currentTest();
        char tag[32] = "";
        if (message == WM_NCCREATE) {
            auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
            // Cuts the tag to 31 characters and the terminating null.
            lstrcpyn(tag, cs->lpszName ? cs->lpszName : "", sizeof tag);
            test->tags.push_back(tag);
            // The size after the push is a one-based index: the first window stores 1 and reads
            // tags[0]. Zero, the initial value of the extra bytes, thus means no tag yet.
            SetWindowLong(window, 0, LONG(test->tags.size()));
        } else {
            // The tag is kept in the window's extra bytes as an index.
            const LONG index = GetWindowLong(window, 0);
            if (index > 0 && std::size_t(index) <= test->tags.size())
                lstrcpyn(tag, test->tags[std::size_t(index) - 1].c_str(), sizeof tag);
            else  // before WM_NCCREATE: the window being made
                lstrcpyn(tag, test->pendingTag.c_str(), sizeof tag);
        }
        // Logged before the handler runs, so messages the handler itself sends come after the one
        // that caused them.
        test->log.push_back(std::string(tag) + ":" + messageName(message));
        // The test is whether an answer exists, not its value: a returned 0 still keeps
        // DefWindowProc from being called.
        if (test->handler)
            if (auto answer = test->handler(window, message, wParam, lParam)) return *answer;
        return DefWindowProc(window, message, wParam, lParam);
    }
    // Grows only, since windows hold indexes into it; removing an entry would shift the tags of
    // later windows.
    std::vector<std::string> tags;
    std::string pendingTag;
};

}  // namespace usertest
