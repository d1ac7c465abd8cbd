// DrawText: formatted text in a rectangle, as static controls, buttons and
// message boxes lay out their labels; and GrayString, the dithered grey of
// disabled text on a screen without a solid grey to spare.
//
// The text is first read into display characters (the & prefix taken out and
// remembered as an underline on the next character, "&&" made one '&'), then
// cut into lines at line feeds and, with DT_WORDBREAK, between words, then
// each line is placed by the alignment flags and drawn with ExtTextOut,
// clipped to the rectangle unless DT_NOCLIP. Everything is measured and drawn
// through the DC's own font and text state.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "win16/gdi.h"
#include "win16/user.h"

namespace win16::user {

namespace {

struct DisplayChar {
    char c;
    bool underlined;
    INT advance;
};

struct Line {
    std::size_t begin, end;  // into the display characters, trailing blanks excluded
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::vector<DisplayChar> readText(std::string_view text, bool prefixes, bool singleLine) {
    std::vector<DisplayChar> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool underlined = false;
        if (prefixes && c == '&') {
            // A lone '&' at the very end has nothing to mark: it is dropped.
            if (++i == text.size()) break;
            c = text[i];
            underlined = c != '&';
        }
        // On a single line, line breaks show as blanks rather than boxes.
        if (singleLine && (c == '\r' || c == '\n')) c = ' ';
        out.push_back({c, underlined, 0});
    }
    return out;
}

class Layout {
  public:
    Layout(HDC dc, std::vector<DisplayChar>& chars, UINT format, int tabWidth)
        : chars_(chars), format_(format), tabWidth_(tabWidth) {
        for (DisplayChar& d : chars_)
            d.advance = static_cast<INT>(LOWORD(GetTextExtent(dc, &d.c, 1)));
    }

    // Where the next cell starts after character i, whose cell starts at x:
    // a tab jumps to the next stop when tabs are expanded.
    int after(std::size_t i, int x) const {
        if (chars_[i].c == '\t' && (format_ & DT_EXPANDTABS) && tabWidth_ > 0)
            return (x / tabWidth_ + 1) * tabWidth_;
        return x + chars_[i].advance;
    }

    // The line's width, and the step from each cell to the next.
    int place(const Line& line, std::vector<INT>* widths) const {
        int x = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const int next = after(i, x);
            if (widths) widths->push_back(static_cast<INT>(next - x));
            x = next;
        }
        return x;
    }

    std::vector<Line> lines(int maxWidth) const {
        std::vector<Line> out;
        const std::size_t n = chars_.size();
        if (format_ & DT_SINGLELINE) {
            // Line breaks do not break here; readText made them blanks.
            out.push_back({0, n});
            return out;
        }
        std::size_t start = 0;
        while (start < n) {
            // One paragraph: up to a line break (CR, LF or CR LF). A break at
            // the very end starts no further line.
            std::size_t end = start;
            while (end < n && chars_[end].c != '\r' && chars_[end].c != '\n') ++end;
            if (format_ & DT_WORDBREAK)
                wrap(start, end, maxWidth, out);
            else
                out.push_back({start, end});
            if (end >= n) break;
            // CR LF and LF CR are one break; two of the same are two.
            const bool pair = end + 1 < n &&
                              (chars_[end + 1].c == '\r' || chars_[end + 1].c == '\n') &&
                              chars_[end + 1].c != chars_[end].c;
            start = end + (pair ? 2 : 1);
        }
        return out;
    }

  private:
    // Cuts [start, end) into lines no wider than maxWidth, breaking only
    // between words; the blanks at a break are dropped, and a word wider
    // than the whole line stands on a line of its own, to be clipped.
    void wrap(std::size_t start, std::size_t end, int maxWidth, std::vector<Line>& out) const {
        if (start == end) {
            out.push_back({start, end});
            return;
        }
        std::size_t pos = start;
        while (pos < end) {
            std::size_t fits = pos;  // the end of the last word that fits
            std::size_t i = pos;
            int x = 0;
            while (i < end) {
                while (i < end && isBlank(chars_[i].c)) x = after(i++, x);
                while (i < end && !isBlank(chars_[i].c)) x = after(i++, x);
                if (x > maxWidth) {
                    if (fits == pos) fits = i;
                    break;
                }
                fits = i;
            }
            std::size_t lineEnd = fits;
            while (lineEnd > pos && isBlank(chars_[lineEnd - 1].c)) --lineEnd;
            out.push_back({pos, lineEnd});
            pos = fits;
            while (pos < end && isBlank(chars_[pos].c)) ++pos;
        }
    }

    std::vector<DisplayChar>& chars_;
    UINT format_;
    int tabWidth_;
};

}  // namespace

}  // namespace win16::user

using namespace win16::user;

INT DrawText(HDC dc, LPCSTR text, INT count, RECT* rect, UINT format) {
    if (!text || !rect) return 0;
    const std::size_t length = count < 0 ? std::strlen(text) : static_cast<std::size_t>(count);
    TEXTMETRIC tm{};
    if (!GetTextMetrics(dc, &tm)) return 0;

    // With DT_TABSTOP the high byte is the tab size in characters, and so
    // cannot also carry the flags that live there.
    int tabChars = 8;
    if (format & DT_TABSTOP) {
        tabChars = HIBYTE(format);
        format &= 0x00FF;
    }
    const int lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);

    std::vector<DisplayChar> chars =
        readText({text, length}, !(format & DT_NOPREFIX), format & DT_SINGLELINE);
    Layout layout(dc, chars, format, tabChars * tm.tmAveCharWidth);
    const int width = rect->right - rect->left;
    const std::vector<Line> lines = chars.empty() ? std::vector<Line>{} : layout.lines(width);
    const int height = static_cast<int>(lines.size()) * lineHeight;

    if (format & DT_CALCRECT) {
        // The rectangle shrinks or grows to the widest line (a word too long
        // for the width widens it) and its bottom moves to the last line:
        // what a message box sizes itself by.
        int widest = 0;
        for (const Line& line : lines) widest = std::max(widest, layout.place(line, nullptr));
        rect->right = static_cast<INT>(rect->left + widest);
        rect->bottom = static_cast<INT>(rect->top + height);
        return static_cast<INT>(height);
    }
    if (lines.empty()) return 0;

    int y = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineHeight;
    }

    const UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
    const UINT clipOption = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    std::string run;
    std::vector<INT> widths;
    for (const Line& line : lines) {
        run.clear();
        widths.clear();
        const int lineWidth = layout.place(line, &widths);
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (width - lineWidth) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - lineWidth;
        for (std::size_t i = line.begin; i < line.end; ++i)
            run += chars[i].c == '\t' && (format & DT_EXPANDTABS) ? ' ' : chars[i].c;
        ExtTextOut(dc, static_cast<INT>(x), static_cast<INT>(y), clipOption, rect, run.data(),
                   static_cast<UINT>(run.size()), widths.data());

        // Mnemonic underlines: one pixel row under the baseline with a row
        // of air between, as wide as the character, in the text colour.
        int cellX = x;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const INT step = widths[i - line.begin];
            if (chars[i].underlined) {
                const int underlineY = y + std::min<int>(tm.tmAscent + 1, tm.tmHeight - 1);
                RECT bar{static_cast<INT>(cellX), static_cast<INT>(underlineY),
                         static_cast<INT>(cellX + std::max<int>(chars[i].advance - 1, 1)),
                         static_cast<INT>(underlineY + 1)};
                if (clipOption) {
                    bar.left = std::max(bar.left, rect->left);
                    bar.right = std::min(bar.right, rect->right);
                    bar.top = std::max(bar.top, rect->top);
                    bar.bottom = std::min(bar.bottom, rect->bottom);
                }
                if (bar.left < bar.right && bar.top < bar.bottom) {
                    const COLORREF oldBk = SetBkColor(dc, GetTextColor(dc));
                    ExtTextOut(dc, 0, 0, ETO_OPAQUE, &bar, nullptr, 0, nullptr);
                    SetBkColor(dc, oldBk);
                }
            }
            cellX += step;
        }
        y += lineHeight;
    }
    SetTextAlign(dc, oldAlign);
    return static_cast<INT>(height);
}

// The text (or what the output procedure draws) goes black on white into a
// monochrome bitmap of the string's size; every other pixel of it, in a
// checkerboard from the string's top-left corner, is then whitened; and the
// black that is left is painted on the DC with the brush (the window text's
// colour without one), the rest of the DC left as it was.
BOOL GrayString(HDC dc, HBRUSH brush, GRAYSTRINGPROC output, LPARAM data, INT count, INT x, INT y,
                INT width, INT height) {
    const LPCSTR text = output ? nullptr : reinterpret_cast<LPCSTR>(data);
    if (!output && !text) return FALSE;
    if (text && count <= 0)
        count = static_cast<INT>(std::min<std::size_t>(std::strlen(text), 0x7FFF));
    if (text && (width == 0 || height == 0)) {
        const DWORD extent = GetTextExtent(dc, text, count);
        if (width == 0) width = static_cast<INT>(LOWORD(extent));
        if (height == 0) height = static_cast<INT>(HIWORD(extent));
    }
    if (width <= 0 || height <= 0) return output ? FALSE : TRUE;

    HDC memory = CreateCompatibleDC(dc);
    HBITMAP picture = memory ? CreateBitmap(width, height, 1, 1, nullptr) : HBITMAP{};
    if (!picture) {
        if (memory) DeleteDC(memory);
        return FALSE;
    }
    const HGDIOBJ oldBitmap = SelectObject(memory, picture);
    // The DC's own font, found by swapping it out for a moment.
    const HGDIOBJ font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SelectObject(dc, font);
    const HGDIOBJ oldFont = SelectObject(memory, font);
    PatBlt(memory, 0, 0, width, height, WHITENESS);
    SetTextColor(memory, RGB(0, 0, 0));
    SetBkColor(memory, RGB(255, 255, 255));
    SetBkMode(memory, TRANSPARENT);
    const BOOL drawn = output ? output(memory, data, count) : TextOut(memory, 0, 0, text, count);

    // A count of -1 and an output procedure that answers FALSE: shown, not grayed.
    if (drawn || count != -1) {
        static constexpr uint8_t kCheckerboard[16] = {0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0,
                                                      0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0};
        HBITMAP pattern = CreateBitmap(8, 8, 1, 1, kCheckerboard);
        HBRUSH gray = pattern ? CreatePatternBrush(pattern) : HBRUSH{};
        if (gray) {
            const HGDIOBJ oldBrush = SelectObject(memory, gray);
            PatBlt(memory, 0, 0, width, height, 0x00FA0089L);  // DPo: the pattern's white wins
            SelectObject(memory, oldBrush);
            DeleteObject(gray);
        }
        if (pattern) DeleteObject(pattern);
    }
    if (drawn || count == -1) {
        // Black source pixels take the brush, white ones keep the DC: PSDPxax.
        HBRUSH own = brush ? HBRUSH{} : CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT));
        const HGDIOBJ oldBrush = SelectObject(dc, brush ? brush : own);
        const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
        const COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 255));
        BitBlt(dc, x, y, width, height, memory, 0, 0, 0x00B8074AL);
        SetBkColor(dc, oldBk);
        SetTextColor(dc, oldText);
        SelectObject(dc, oldBrush);
        if (own) DeleteObject(own);
    }
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(picture);
    DeleteDC(memory);
    return drawn;
}
