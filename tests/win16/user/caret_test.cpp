// The caret: made hidden, shown and hidden by counts, moved, blinking at
// the blink time, drawn by inverting what its window shows and kept whole
// while windows paint, cover it and go; and a blinking caret keeps no
// finished headless run alive.
#include <gmock/gmock.h>

#include "user_fixture.h"

namespace usertest {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

class CaretTest : public UserTest {
  protected:
    void SetUp() override {
        registerLogged(0, HBRUSH(WORD(COLOR_WINDOW + 1)));
        w = create("w", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100);
        pump();
        start = host().now() - host().elapsed();
    }
    // Lets virtual time run to `offset` ms since the start and takes what
    // is due then.
    void at(uint32_t offset) {
        host().wait(start + offset);
        pump();
    }
    // The screen pixels of a rectangle, row by row.
    std::vector<uint32_t> pixels(int x, int y, int width, int height) {
        std::vector<uint32_t> out;
        for (int row = y; row < y + height; ++row)
            for (int column = x; column < x + width; ++column) out.push_back(pixel(column, row));
        return out;
    }
    // Whether the caret of `width` x `height` shows in w at its client (x, y):
    // every pixel of it black on the white window.
    bool caretAt(int x, int y, int width = 2, int height = 10) {
        return pixels(100 + x, 100 + y, width, height) ==
               std::vector<uint32_t>(std::size_t(width) * height, kBlack);
    }
    bool windowWhite() {
        return pixels(100, 100, 200, 100) == std::vector<uint32_t>(20000, kWhite);
    }

    HWND w{};
    uint32_t start = 0;
};

TEST_F(CaretTest, ShownHiddenAndMovedByCounts) {
    CreateCaret(w, HBITMAP{}, 2, 10);
    SetCaretPos(20, 30);
    EXPECT_TRUE(windowWhite());  // made hidden
    ShowCaret(w);
    EXPECT_TRUE(caretAt(20, 30));
    POINT p;
    GetCaretPos(&p);
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 30);

    // Two hides take two shows; a show too many does nothing more.
    HideCaret(w);
    HideCaret(nullptr);  // the caret of the task, whoever owns it
    EXPECT_TRUE(windowWhite());
    ShowCaret(w);
    EXPECT_TRUE(windowWhite());
    ShowCaret(w);
    EXPECT_TRUE(caretAt(20, 30));
    ShowCaret(w);
    HideCaret(w);
    EXPECT_TRUE(windowWhite());
    ShowCaret(w);

    // Another window's calls leave it alone.
    HWND other = create("other", WS_POPUP | WS_VISIBLE, 400, 300, 50, 50);
    pump();
    HideCaret(other);
    EXPECT_TRUE(caretAt(20, 30));

    SetCaretPos(50, 60);
    EXPECT_TRUE(caretAt(50, 60));
    EXPECT_TRUE(pixels(120, 130, 2, 10) == std::vector<uint32_t>(20, kWhite));
    DestroyCaret();
    EXPECT_TRUE(windowWhite());

    // A new caret takes the place of the old one, wherever it was; a size
    // of 0 is the border's.
    CreateCaret(w, HBITMAP{}, 2, 10);
    ShowCaret(w);
    CreateCaret(other, HBITMAP{}, 0, 0);
    ShowCaret(other);
    EXPECT_TRUE(windowWhite());
    EXPECT_EQ(pixel(400, 300), kBlack);
    EXPECT_EQ(pixel(401, 300), kWhite);
    EXPECT_EQ(pixel(400, 301), kWhite);
    DestroyWindow(other);  // the caret goes with its window
    ShowCaret(w);
    EXPECT_TRUE(windowWhite());
}

TEST_F(CaretTest, BlinksAtTheBlinkTimeAndShowsAgainWhenMoved) {
    EXPECT_EQ(GetCaretBlinkTime(), 530u);
    CreateCaret(w, HBITMAP{}, 2, 10);
    ShowCaret(w);
    struct Step {
        uint32_t at;
        bool shown;
    } steps[] = {{529, true}, {530, false}, {1059, false}, {1060, true}, {1590, false}};
    for (const Step& s : steps) {
        at(s.at);
        EXPECT_EQ(caretAt(0, 0), s.shown) << s.at;
    }
    // Moved, it shows at once, and blinks from then on.
    SetCaretPos(10, 0);
    EXPECT_TRUE(caretAt(10, 0));
    at(2119);
    EXPECT_TRUE(caretAt(10, 0));
    at(2120);
    EXPECT_TRUE(windowWhite());

    SetCaretBlinkTime(100);
    EXPECT_EQ(GetCaretBlinkTime(), 100u);
    EXPECT_TRUE(caretAt(10, 0));
    at(2220);
    EXPECT_TRUE(windowWhite());
    at(2320);
    EXPECT_TRUE(caretAt(10, 0));
    SetCaretBlinkTime(530);
}

// The caret stays whole, and leaves nothing behind, however its window is
// painted, covered, uncovered and moved.
TEST_F(CaretTest, PaintingCoveringAndMovingKeepItWhole) {
    CreateCaret(w, HBITMAP{}, 2, 10);
    SetCaretPos(20, 30);
    ShowCaret(w);
    // The window paints itself white all over, the caret's place included.
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    EXPECT_TRUE(caretAt(20, 30));

    // A window over half of it, and gone again.
    HWND cover = create("cover", WS_POPUP | WS_VISIBLE, 100 + 21, 100 + 25, 30, 30);
    pump();
    EXPECT_EQ(pixel(120, 135), kBlack);
    EXPECT_EQ(pixel(121, 135), kWhite) << "drawn over the window above";
    DestroyWindow(cover);
    pump();
    EXPECT_TRUE(caretAt(20, 30));

    // Moved with its window: it shows at the new place, and the old one is
    // the desktop again.
    const uint32_t desktop = pixel(10, 10);
    MoveWindow(w, 300, 200, 200, 100, TRUE);
    pump();
    EXPECT_EQ(pixel(120, 135), desktop);
    EXPECT_EQ(pixel(300 + 20, 200 + 30), kBlack);
    EXPECT_EQ(pixel(300 + 21, 200 + 39), kBlack);

    DestroyCaret();
    EXPECT_EQ(pixel(300 + 20, 200 + 30), kWhite);
}

TEST_F(CaretTest, GreyAndBitmapShapes) {
    CreateCaret(w, HBITMAP(WORD(1)), 4, 4);
    ShowCaret(w);
    EXPECT_THAT(pixels(100, 100, 4, 2), ::testing::ElementsAre(kBlack, kWhite, kBlack, kWhite,
                                                               kWhite, kBlack, kWhite, kBlack));
    // A monochrome bitmap: its white pixels invert, its black ones do not.
    const uint8_t rows[] = {0xA0, 0, 0x50, 0};  // 1010 / 0101, rows of 16 bits
    HBITMAP shape = CreateBitmap(4, 2, 1, 1, rows);
    ASSERT_TRUE(shape);
    CreateCaret(w, shape, 0, 0);
    ShowCaret(w);
    EXPECT_THAT(pixels(100, 100, 4, 2), ::testing::ElementsAre(kBlack, kWhite, kBlack, kWhite,
                                                               kWhite, kBlack, kWhite, kBlack));
    DestroyCaret();
    EXPECT_TRUE(windowWhite());
    DeleteObject(shape);
}

// A headless run whose input is over ends as idle although a caret blinks:
// the blink is no reason to go on.
TEST_F(CaretTest, ABlinkingCaretKeepsNoFinishedRunAlive) {
    CreateCaret(w, HBITMAP{}, 2, 10);
    ShowCaret(w);
    MSG msg;
    EXPECT_THROW(GetMessage(&msg, nullptr, 0, 0), win16::TaskStopped);
    EXPECT_EQ(host().stopReason(), host::HeadlessHost::StopReason::Idle);
}

}  // namespace
}  // namespace usertest
