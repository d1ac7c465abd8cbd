// One step of the glitch display, and its five effects.
#include "display/saver.h"
#include "shell/context.h"

namespace {

const DWORD kRopPatSrcDstXor = 0x00960169L;

// The terms every effect draws with. Each is exactly the draws it names, in
// that order; remainders are of non-negative 15-bit values by 16-bit
// divisors.
INT DrawSize() {
    return (INT)(RandomNext() % 50 + 50);
}
INT DrawX(const SaverState* state) {
    return (INT)(RandomNext() % state->screenWidth);
}
INT DrawY(const SaverState* state) {
    return (INT)(RandomNext() % state->screenHeight);
}

COLORREF DrawColor() {
    BYTE green = (BYTE)(RandomNext() % 255);
    BYTE red = (BYTE)(RandomNext() % 255);
    BYTE blue = (BYTE)(RandomNext() % 255);
    return RGB(red, green, blue);
}

void NoiseBlocks(HDC dc, const SaverState* state) {
    HBRUSH brush = CreateSolidBrush(DrawColor());
    HGDIOBJ keptBrush = SelectObject(dc, brush);

    INT w = DrawSize();
    INT h = DrawSize();
    HDC tileDC = CreateCompatibleDC(dc);
    HBITMAP tile = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ keptBitmap = SelectObject(tileDC, tile);

    for (INT n = DrawSize(); n > 0; n--) {
        INT x = (INT)(RandomNext() % w);
        INT y = (INT)(RandomNext() % h);
        SetPixel(tileDC, x, y, DrawColor());
    }
    for (INT m = DrawSize(); m > 0; m--) {
        INT x = DrawX(state);
        INT y = DrawY(state);
        BitBlt(dc, x, y, w, h, tileDC, 0, 0, kRopPatSrcDstXor);
    }

    SelectObject(tileDC, keptBitmap);
    DeleteObject(tile);
    DeleteDC(tileDC);
    SelectObject(dc, keptBrush);
    DeleteObject(brush);
}

DWORD DrawSnapshotRop() {
    if (RandomNext() % 2 == 0) return SRCINVERT;
    return RandomNext() % 2 == 0 ? MERGECOPY : SRCCOPY;
}

void SnapshotCopies(HDC dc, const SaverState* state) {
    if (saverContext.clearScreen) return;

    HBRUSH brush = CreateSolidBrush(DrawColor());
    HGDIOBJ keptBrush = SelectObject(dc, brush);
    HDC snapshotDC = OffscreenGetDC(state->snapshot);

    for (INT n = DrawSize(); n > 0; n--) {
        INT x = DrawX(state);
        INT y = DrawY(state);
        SetPixel(dc, x, y, GetPixel(snapshotDC, x, y));
    }
    for (INT m = DrawSize(); m > 0; m--) {
        DWORD rop = DrawSnapshotRop();
        INT x = DrawX(state);
        INT y = DrawY(state);
        INT width = DrawSize();
        INT height = DrawSize();
        INT sourceX = DrawX(state);
        INT sourceY = DrawY(state);
        BitBlt(dc, x, y, width, height, snapshotDC, sourceX, sourceY, rop);
    }

    SelectObject(dc, keptBrush);
    DeleteObject(brush);
}

void RandomPixels(HDC dc, const SaverState* state) {
    for (INT n = DrawSize(); n > 0; n--) {
        INT x = DrawX(state);
        INT y = DrawY(state);
        SetPixel(dc, x, y, DrawColor());
    }
}

void RandomCharacters(HDC dc, const SaverState* state) {
    COLORREF keptTextColor = SetTextColor(dc, DrawColor());
    INT keptBkMode = SetBkMode(dc, RandomNext() % 2 == 0 ? TRANSPARENT : OPAQUE);
    COLORREF keptBkColor = SetBkColor(dc, DrawColor());

    INT n = DrawSize();
    INT x = DrawX(state);
    INT y = DrawY(state);
    for (; n > 0; n--) {
        CHAR text[2];
        wsprintf(text, "%c", (INT)(RandomNext() % 255));
        TextOut(dc, x, y, text, 1);
        x = (INT)(x + (INT)LOWORD(GetTextExtent(dc, text, 1)));
        if (x >= state->screenWidth) {
            x = DrawX(state);
            y = DrawY(state);
        }
    }

    SetTextColor(dc, keptTextColor);
    SetBkMode(dc, keptBkMode);
    SetBkColor(dc, keptBkColor);
}

void FakeErrorBox(HDC dc, SaverState* state) {
    if (RandomNext() % 3 != 0) return;

    PackedDib image = state->images[RandomNext() % 4];
    DWORD size = DibGetSize(image);
    INT w = (INT)LOWORD(size);
    INT h = (INT)HIWORD(size);
    state->savedX = (INT)((INT)(state->screenWidth - w) / 2);
    state->savedY = (INT)((INT)(state->screenHeight - h) / 2);
    state->savedArea = OffscreenCreate(dc, w, h);
    OffscreenCapture(dc, state->savedArea, state->savedX, state->savedY);
    DibDraw(dc, image, state->savedX, state->savedY, SRCCOPY);
    state->holdTicks = ERROR_BOX_HOLD_TICKS;
}

}  // namespace

void SaverTick() {
    SaverState* state = GetSaverState();
    if (!state) return;

    if (!state->snapshotTaken) {
        HDC screen = GetDC(NULL);
        OffscreenCapture(screen, state->snapshot, 0, 0);
        ReleaseDC(NULL, screen);
        state->snapshotTaken = 1;
    }

    if (state->holdTicks > 0) {
        state->holdTicks--;
        return;
    }

    HDC dc = GetDC(saverContext.saverWindow);
    if (state->savedArea) {
        OffscreenPaint(dc, state->savedArea, state->savedX, state->savedY);
        OffscreenDestroy(state->savedArea);
        state->savedArea = NULL;
    }

    switch (RandomNext() % 5) {
        case 0: NoiseBlocks(dc, state); break;
        case 1: SnapshotCopies(dc, state); break;
        case 2: RandomPixels(dc, state); break;
        case 3: RandomCharacters(dc, state); break;
        case 4: FakeErrorBox(dc, state); break;
    }
    ReleaseDC(saverContext.saverWindow, dc);
}
