// The saver window's procedure, and the start and stop of the glitch display.
#include "display/saver.h"
#include "shell/context.h"
#include "shell/resource_ids.h"

namespace {

// Address of the locked state block. Null in configuration mode, and when DisplayStart could not
// get the block.
SaverState* saverState;
// Set only in saver mode. A timer without a window gets its id from the system, so KillTimer needs
// this one.
UINT timerId;

struct TextToLoad {
    UINT id;
    LPSTR field;
    INT size;
};

// Fills the context's texts from the string resources. It has to run before the settings are read,
// because the section, one key and the ini file name are among them.
void LoadTexts() {
    const TextToLoad texts[] = {
        {IDS_SECTION_NAME, saverContext.sectionName, SECTION_NAME_SIZE},
        {IDS_KEY_PROTECTED, saverContext.keyProtected, KEY_PROTECTED_SIZE},
        {IDS_INI_FILE, saverContext.iniFile, INI_FILE_SIZE},
        {IDS_PASSWORD_SECTION, saverContext.passwordSection, PASSWORD_SECTION_SIZE},
        {IDS_KEY_PASSWORD, saverContext.keyPassword, KEY_PASSWORD_SIZE},
        {IDS_TEXT_MISMATCH, saverContext.textMismatch, MESSAGE_TEXT_SIZE},
        {IDS_CAPTION_CHANGE_PASSWORD, saverContext.captionChangePassword, CAPTION_SIZE},
        {IDS_TEXT_WRONG_OLD, saverContext.textWrongOld, MESSAGE_TEXT_SIZE},
        {IDS_HELP_FILE, saverContext.helpFile, HELP_FILE_SIZE},
        {IDS_TEXT_NO_HELP, saverContext.textNoHelp, MESSAGE_TEXT_SIZE},
    };
    for (const TextToLoad& text : texts)
        LoadString(saverContext.instance, text.id, text.field, text.size);
}

}  // namespace

extern "C" LRESULT SCREENSAVERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // The message is answered here and not passed on to SaverDefaultProc. With clearing off
        // nothing is painted, so what was on the screen is not blacked out.
        case WM_ERASEBKGND:
            if (saverContext.clearScreen) {
                RECT client;
                GetClientRect(window, &client);
                FillRect((HDC)wParam, &client, (HBRUSH)GetStockObject(BLACK_BRUSH));
            }
            return 0;
        case WM_CREATE:
            saverContext.saverWindow = window;
            // SaverStart and SaverStop both go by this mode, so it is set before the first of them
            // runs.
            saverContext.configMode = 0;
            SaverStart();
            break;
        case WM_DESTROY: SaverStop(); break;
    }
    return SaverDefaultProc(window, message, wParam, lParam);
}

// The timer runs even if DisplayStart made no state, so a tick can come while GetSaverState
// returns null.
extern "C" void TIMERPROC(HWND window, UINT message, UINT id, DWORD systemTime) {
    (void)window;
    (void)message;
    (void)id;
    (void)systemTime;
    SaverTick();
}

// Needs the context's instance and configMode set beforehand. Settings missing from the ini file
// default to no password and a cleared screen.
void SaverStart() {
    LoadTexts();
    saverContext.passwordProtected = (INT)GetPrivateProfileInt(
        saverContext.sectionName, saverContext.keyProtected, 0, saverContext.iniFile);
    saverContext.clearScreen =
        (INT)GetPrivateProfileInt(saverContext.sectionName, "Clear", 1, saverContext.iniFile);
    if (!saverContext.configMode) timerId = SetTimer(NULL, 0, TICK_MILLISECONDS, TIMERPROC);
    // Cleared first, so that an early return from DisplayStart leaves null and not a pointer from
    // an earlier run.
    saverState = NULL;
    DisplayStart(saverContext.instance, saverContext.configMode);
}

void SaverStop() {
    // The timer goes before the state is freed, so no tick is started on a freed block.
    if (!saverContext.configMode) KillTimer(NULL, timerId);
    DisplayStop(saverContext.configMode);
}

void DisplayStart(HINSTANCE instance, INT configMode) {
    // Set in both modes, as the configuration dialog passes the title to the About box.
    lstrcpy(saverContext.saverTitle, "WHOA!");
    if (configMode) return;

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(SaverState));
    SaverState* state = (SaverState*)GlobalLock(block);
    if (!state) return;

    state->screenWidth = (INT)GetSystemMetrics(SM_CXSCREEN);
    state->screenHeight = (INT)GetSystemMetrics(SM_CYSCREEN);
    state->savedArea = NULL;

    HDC screen = GetDC(NULL);
    state->snapshot = OffscreenCreate(screen, state->screenWidth, state->screenHeight);
    // Only the bitmap is made here; the screen is not copied into it yet.
    state->snapshotTaken = 0;
    ReleaseDC(NULL, screen);

    for (INT i = 0; i < ERROR_BOX_COUNT; i++)
        state->images[i] = DibLoadResource(instance, MAKEINTRESOURCE(IDB_FIRST_ERROR_BOX + i));

    // Only the low 16 bits seed the generator: a tick count of 70000 gives 4464, and there are at
    // most 65536 different runs of draws.
    RandomSeed(LOWORD(GetTickCount()));
    // Published last, once its fields are filled. The block stays locked, which keeps this address
    // valid until DisplayStop.
    SetSaverState(state);
}

void DisplayStop(INT configMode) {
    if (configMode) return;
    SaverState* state = GetSaverState();
    if (!state) return;

    // The bitmaps and images go first, as their handles are stored in the block freed below. Those
    // that were never made are 0 and skipped.
    if (state->snapshot) OffscreenDestroy(state->snapshot);
    if (state->savedArea) OffscreenDestroy(state->savedArea);
    for (INT i = 0; i < ERROR_BOX_COUNT; i++)
        if (state->images[i]) DibFree(state->images[i]);

    // Only the address was kept, so the handle is looked up from it; GlobalHandle returns it in
    // the low word. From the unlock on, state must not be used.
    HGLOBAL block = (HGLOBAL)LOWORD(GlobalHandle(state));
    GlobalUnlock(block);
    GlobalFree(block);
    // Nothing may reach the freed record through the module-wide pointer.
    SetSaverState(NULL);
}

SaverState* GetSaverState() {
    return saverState;
}

void SetSaverState(SaverState* state) {
    saverState = state;
}
