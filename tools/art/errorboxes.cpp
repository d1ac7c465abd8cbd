// The four fake error boxes: dialog windows in the Windows 3.1 style with a
// teal frame and title bar, each with its caption, picture, message and
// buttons at fixed places.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "artwork.h"
#include "font.h"

namespace art {
namespace {

constexpr int kRight = kErrorBoxWidth - 1;  // the teal column beyond the outline
constexpr int kOutlineRight = kRight - 1;
constexpr int kTitleTop = 5, kTitleBottom = 32;
constexpr int kClientTop = 34;

struct Span {
    int x0, x1;
};

struct Line {
    std::string_view text;
    Span x;
    int top;  // of the capitals
    Weight weight;
};

struct Button {
    std::string_view label;
    int mnemonic;  // index of the underlined letter in the label
    Span x;
    int y0;
    int labelTop;
    int underlineRow;
    bool isDefault;
    Span focusX{0, -1};
    Span focusY{0, -1};
};

// Window decoration shared by all four: outline, frame, title bar and the
// control-menu box.
void drawWindow(Canvas& c) {
    const int h = c.height;
    c.fill(0, 0, kRight, h - 1, kTeal);
    c.frame(0, 0, kOutlineRight, h - 1, kBlack);
    // Inside the three teal rings: a white line at the top and the sides,
    // which the white client area continues down to the frame.
    c.hline(4, 394, 4, kWhite);
    c.vline(4, 4, h - 5, kWhite);
    c.vline(394, 4, h - 5, kWhite);
    c.fill(4, kClientTop, 394, h - 5, kWhite);
    c.hline(4, 394, kTitleBottom + 1, kWhite);

    // The control-menu box: a raised grey square with its bar.
    c.fill(5, kTitleTop, 32, kTitleBottom, kLightGrey);
    c.vline(32, kTitleTop, kTitleBottom, kDarkGrey);
    c.hline(5, 32, kTitleBottom, kDarkGrey);
    c.frame(9, 16, 26, 21, kBlack);
    c.fill(10, 17, 25, 20, kLightGrey);
    c.fill(11, 18, 25, 20, kWhite);
    c.vline(27, 17, 21, kDarkGrey);
    c.hline(10, 27, 22, kDarkGrey);
}

// A push button whose one-pixel border is the box x0..x1, y0..y0+37.
void drawButton(Canvas& c, const Button& b) {
    const int x0 = b.x.x0, x1 = b.x.x1, y0 = b.y0, y1 = b.y0 + 37;
    if (b.isDefault) {
        // The default button's second border leaves its corners out, so the
        // button keeps the rounded look of the plain one.
        c.hline(x0, x1, y0 - 1, kBlack);
        c.hline(x0, x1, y1 + 1, kBlack);
        c.vline(x0 - 1, y0, y1, kBlack);
        c.vline(x1 + 1, y0, y1, kBlack);
    }
    c.frame(x0, y0, x1, y1, kBlack);
    const int w = x1 - x0 - 1, h = y1 - y0 - 1;  // inside the border
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            uint8_t colour = kLightGrey;
            const bool nearRight = i >= w - 2, nearBottom = j >= h - 2;
            const bool nearLeft = i < 2, nearTop = j < 2;
            if (nearRight && nearTop)
                colour = i + j >= w - 1 ? kDarkGrey : kWhite;  // the diagonal corner
            else if (nearLeft && nearBottom)
                colour = i + j >= h - 1 ? kDarkGrey : kWhite;
            else if (nearRight || nearBottom)
                colour = kDarkGrey;
            else if (nearLeft || nearTop)
                colour = kWhite;
            c.set(x0 + 1 + i, y0 + 1 + j, colour);
        }
    }
    // The label sits at its natural spacing in the middle of the focus
    // rectangle when there is one, of the face otherwise.
    const int width = naturalWidth(b.label, Weight::Bold);
    const bool focused = b.focusX.x1 >= b.focusX.x0;
    const int twiceMiddle = focused ? b.focusX.x0 + b.focusX.x1 : x0 + x1;
    // An odd pixel left over goes to the right of the label.
    const int lx = (twiceMiddle - width + 2) / 2;
    const InkSpan letter =
        drawText(c, b.label, Weight::Bold, lx, lx + width - 1, b.labelTop, kBlack, b.mnemonic);
    c.hline(letter.x0, letter.x1, b.underlineRow, kBlack);
    if (focused) {
        // Every other pixel of the rectangle, on the grid of the screen's
        // checkerboard, as the focus rectangle's pattern brush draws it.
        for (int x = b.focusX.x0; x <= b.focusX.x1; ++x)
            for (int y : {b.focusY.x0, b.focusY.x1})
                if ((x + y) % 2 == 0) c.set(x, y, kBlack);
        for (int y = b.focusY.x0; y <= b.focusY.x1; ++y)
            for (int x : {b.focusX.x0, b.focusX.x1})
                if ((x + y) % 2 == 0) c.set(x, y, kBlack);
    }
}

// A round black bomb with its cap, fuse and spark, on its shadow.
void drawBomb(Canvas& c) {
    c.ellipse(28, 96, 70, 104, kDarkGrey);
    c.ellipse(30, 60, 68, 98, kBlack);
    // The light catches the upper left of the sphere: a short bright arc.
    const double cx = 49.5, cy = 79.5;
    for (int step = 0; step < 12; ++step) {
        const double a = (118 + step * 6) * 3.14159265358979 / 180;
        const double b = (118 + (step + 1) * 6) * 3.14159265358979 / 180;
        c.stroke(cx + 13 * std::cos(a), cy - 13 * std::sin(a), cx + 13 * std::cos(b),
                 cy - 13 * std::sin(b), 1.3, kLightGrey);
    }
    // Cap and fuse.
    c.fill(43, 55, 55, 62, kBlack);
    c.vline(44, 56, 61, kLightGrey);
    c.stroke(50.5, 55, 52.5, 51, 1.1, kLightGrey);
    c.stroke(52.5, 51, 57, 49.5, 1.1, kLightGrey);
    c.stroke(57, 49.5, 60, 50.5, 1.1, kLightGrey);
    // The spark: red rays around a yellow heart.
    const double sx = 62.5, sy = 50.5;
    for (int ray = 0; ray < 8; ++ray) {
        const double a = ray * 3.14159265358979 / 4;
        const double reach = ray % 2 ? 4.0 : 5.0;
        c.stroke(sx, sy, sx + reach * std::cos(a), sy - reach * std::sin(a), 0.6, kRed);
    }
    c.disc(sx, sy, 2.3, kYellow);
}

// A black skull over two crossed bones.
void drawSkull(Canvas& c) {
    // Pixel centres sit half a pixel in, so the picture's middle is x = 103.
    for (int side : {-1, 1}) {
        const double xa = 103 - side * 23, ya = 63.5, xb = 103 + side * 23, yb = 83.5;
        c.stroke(xa, ya, xb, yb, 2.6, kBlack);
        // Each end of a bone swells into two knuckles.
        for (const auto& end : {std::pair{xa, ya}, std::pair{xb, yb}}) {
            const double out = end.first < 103 ? -1 : 1;
            c.disc(end.first + out * 1.0, end.second - 3.0, 3.6, kBlack);
            c.disc(end.first - out * 2.0, end.second + 3.0, 3.6, kBlack);
        }
    }
    c.ellipse(86, 38, 119, 69, kBlack);  // cranium
    c.fill(92, 60, 113, 76, kBlack);     // jaw
    c.ellipse(90, 68, 115, 80, kBlack);
    c.ellipse(91, 50, 100, 59, kWhite);  // eye sockets
    c.ellipse(105, 50, 114, 59, kWhite);
    for (int row = 0; row < 5; ++row) c.hline(102 - row / 2, 103 + row / 2, 61 + row, kWhite);
    for (int tooth = 0; tooth < 5; ++tooth) c.fill(94 + tooth * 4, 70, 96 + tooth * 4, 74, kWhite);
}

// A black upright oval with a white exclamation mark.
void drawExclamation(Canvas& c) {
    c.ellipse(27, 56, 84, 121, kBlack);
    for (int y = 66; y <= 101; ++y) {
        // Tapers to the foot; the top row's corners are cut to round it.
        const int half = 5 - (y - 66) * 3 / 36 - (y == 66 ? 1 : 0);
        c.hline(55 - half + 1, 56 + half - 1, y, kWhite);
    }
    c.ellipse(51, 106, 60, 115, kWhite);
}

void drawLines(Canvas& c, const std::vector<Line>& lines, uint8_t colour) {
    for (const Line& l : lines) drawText(c, l.text, l.weight, l.x.x0, l.x.x1, l.top, colour);
}

}  // namespace

Canvas drawErrorBox(int number) {
    static const int kHeights[kErrorBoxCount] = {200, 100, 150, 200};
    const int index = number - kFirstErrorBox;
    if (index < 0 || index >= kErrorBoxCount) {
        std::fprintf(stderr, "art: there is no error box %d\n", number);
        std::abort();
    }
    Canvas c(kErrorBoxWidth, kHeights[index], kWhite);
    drawWindow(c);
    switch (number) {
        case 100:
            drawLines(c, {{"Error", {181, 218}, 12, Weight::Bold}}, kWhite);
            drawBomb(c);
            drawLines(c, {{"Unrecoverable system fault. [2D]", {85, 339}, 77, Weight::Regular}},
                      kBlack);
            drawButton(c, {"Ignore", 0, {53, 132}, 129, 142, 155, true, {63, 123}, {135, 160}});
            drawButton(c, {"Exit", 0, {165, 244}, 129, 142, 155, false});
            drawButton(c, {"Restart", 0, {278, 357}, 129, 142, 156, false});
            break;
        case 101:
            drawLines(c, {{"Fatal error", {167, 243}, 10, Weight::Bold}}, kWhite);
            drawSkull(c);
            drawLines(c,
                      {{"System failure", {154, 259}, 45, Weight::Bold},
                       {"Serious data loss", {138, 267}, 69, Weight::Bold}},
                      kBlack);
            break;
        case 102:
            drawLines(c, {{"System unstable", {125, 249}, 12, Weight::Bold}}, kWhite);
            drawExclamation(c);
            drawLines(c, {{"Terminating all applications!", {93, 313}, 60, Weight::Regular}},
                      kBlack);
            drawButton(c, {"OK", 0, {152, 231}, 91, 104, 118, true, {172, 203}, {96, 123}});
            break;
        case 103:
            drawLines(c, {{"WARNING!", {147, 227}, 12, Weight::Bold}}, kWhite);
            drawLines(c,
                      {{"Error on drive C", {129, 247}, 53, Weight::Bold},
                       {"Serious corruption of files", {96, 290}, 86, Weight::Bold}},
                      kBlack);
            drawButton(c, {"Quit", 0, {153, 232}, 131, 144, 158, true, {171, 213}, {137, 162}});
            break;
    }
    return c;
}

}  // namespace art
