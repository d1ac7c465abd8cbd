// The entry of the module: pen registration, the help hook, the run modes.
#include "shell/context.h"
#include "shell/resource_ids.h"
#include "shell/scrnsave.h"

namespace {

const char kSaverClass[] = "WindowsScreenSaverClass";

// Registers with the pen extension (enable nonzero) or undoes it; the entry
// is looked up once at start and kept for the end.
RPAPROC FindPenRegistration() {
    HINSTANCE penModule = (HINSTANCE)(WORD)GetSystemMetrics(SM_PENWINDOWS);
    return (RPAPROC)GetProcAddress(penModule, "RegisterPenApp");
}

// The switches, in the order they are tried; the whole command line must
// match one of them.
BOOL IsSaverSwitch(LPCSTR commandLine) {
    return lstrcmpi(commandLine, "/s") == 0 || lstrcmpi(commandLine, "-s") == 0 ||
           lstrcmpi(commandLine, "s") == 0;
}

BOOL IsConfigureSwitch(LPCSTR commandLine) {
    return lstrcmpi(commandLine, "/c") == 0 || lstrcmpi(commandLine, "-c") == 0 ||
           lstrcmpi(commandLine, "c") == 0;
}

INT RunSaverLoop() {
    MSG msg;
    while (GetMessage(&msg, NULL, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return (INT)msg.wParam;
}

}  // namespace

INT WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, INT showCommand) {
    (void)showCommand;
    INT result;

    saverContext.instance = instance;

    RPAPROC penRegistration = FindPenRegistration();
    if (penRegistration) penRegistration(RPA_DEFAULT, TRUE);

    LoadString(instance, IDS_SECTION_NAME, saverContext.sectionName, SECTION_NAME_SIZE);
    saverContext.helpMessage = RegisterWindowMessage(saverContext.sectionName);

    if (saverContext.helpMessage) {
        saverContext.helpHookThunk =
            MakeProcInstance((FARPROC)HELPMESSAGEFILTERHOOKFUNCTION, instance);
        saverContext.nextHook = SetWindowsHook(WH_MSGFILTER, (HOOKPROC)saverContext.helpHookThunk);
    }

    LPCSTR line = commandLine ? commandLine : "";
    if (IsSaverSwitch(line)) {
        result = CreateSaverWindow(instance, previousInstance) ? RunSaverLoop() : 0;
    } else if (IsConfigureSwitch(line)) {
        result = RunConfigureDialog(instance, 1);
    } else {
        result = RunConfigureDialog(instance, 0);
    }

    if (penRegistration) penRegistration(RPA_DEFAULT, FALSE);
    if (saverContext.helpMessage) {
        UnhookWindowsHook(WH_MSGFILTER, (HOOKPROC)saverContext.helpHookThunk);
        FreeProcInstance(saverContext.helpHookThunk);
    }
    return result;
}

INT CreateSaverWindow(HINSTANCE instance, HINSTANCE previousInstance) {
    if (previousInstance) return 0;

    WNDCLASS windowClass;
    windowClass.hIcon = LoadIcon(instance, MAKEINTRESOURCE(IDI_SAVER));
    windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS;
    windowClass.lpfnWndProc = SCREENSAVERPROC;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hCursor = NULL;
    windowClass.lpszMenuName = NULL;
    windowClass.lpszClassName = kSaverClass;
    if (!RegisterClass(&windowClass)) return 0;

    INT width = (INT)GetSystemMetrics(SM_CXSCREEN);
    INT height = (INT)GetSystemMetrics(SM_CYSCREEN);
    saverContext.saverWindow = CreateWindowEx(WS_EX_TOPMOST, kSaverClass, "", WS_POPUP | WS_VISIBLE,
                                              0, 0, width, height, NULL, NULL, instance, NULL);
    return saverContext.saverWindow ? 1 : 0;
}

INT RunConfigureDialog(HINSTANCE instance, INT withOwner) {
    FARPROC thunk = MakeProcInstance((FARPROC)SCREENSAVERCONFIGUREDIALOG, instance);
    if (!thunk) return 0;

    HWND owner = withOwner ? GetActiveWindow() : NULL;
    if (RegisterConfigClasses(instance)) {
        saverContext.saverWindow = NULL;
        DialogBox(instance, MAKEINTRESOURCE(DLG_CONFIGURE), owner, (DLGPROC)thunk);
    }
    FreeProcInstance(thunk);
    return 1;
}
