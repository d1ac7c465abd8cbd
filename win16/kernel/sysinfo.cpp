// Time and system information.
#include <cstring>
#include <string>

#include "host/host.h"
#include "kernel/system.h"
#include "win16/kernel.h"

namespace {

// Copies a directory name the way GetWindowsDirectory documents it: the
// length without the terminating null when it fits, else the size of buffer
// it needs (terminating null included) and the buffer left untouched. A
// trailing separator is dropped unless the directory is the root, as Windows
// gives "C:\WINDOWS" but "C:\".
UINT copyDirectory(std::string name, LPSTR out, UINT size) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    // Longer than a UINT can count: report failure rather than a wrapped
    // size that a caller would allocate.
    if (name.size() >= 0xFFFF) return 0;
    // No directory at all is a failure, answered with 0 as Windows does.
    if (name.empty()) {
        if (out && size > 0) out[0] = '\0';
        return 0;
    }
    const UINT length = static_cast<UINT>(name.size());
    if (!out || size <= length) return static_cast<UINT>(length + 1);
    std::memcpy(out, name.c_str(), name.size() + 1);
    return length;
}

}  // namespace

DWORD GetTickCount() {
    return win16::System::current().host().now();
}

DWORD GetCurrentTime() {
    return GetTickCount();
}

DWORD GetVersion() {
    // Windows 3.10 on MS-DOS 5.0. The low word holds Windows' major version
    // in its low byte and the minor version in its high byte; the high word
    // holds MS-DOS's major version in its high byte and minor in its low.
    constexpr DWORD kWindows = MAKEWORD(3, 10);
    constexpr DWORD kDos = MAKEWORD(0, 5);
    return (kDos << 16) | kWindows;
}

UINT GetWindowsDirectory(LPSTR out, UINT size) {
    return copyDirectory(win16::System::current().windowsDirectory(), out, size);
}

UINT GetSystemDirectory(LPSTR out, UINT size) {
    // The system directory is the "system" folder inside the Windows
    // directory, as it was in a standard installation.
    const std::string& windows = win16::System::current().windowsDirectory();
    if (windows.empty()) return copyDirectory("", out, size);
    return copyDirectory(windows + (windows.back() == '/' ? "system" : "/system"), out, size);
}
