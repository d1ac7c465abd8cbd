"""What the tests of the installed program share: installing into a folder of
their own, running programs with a time limit, a private Xvfb, and a few
Xlib calls (through ctypes) to make windows and read back what they show."""

import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

# Set by each test program's main from its command line.
BUILD_DIR = None
SOURCE_DIR = None
VERSION = None


def parse_arguments(argv):
    """--build DIR --source DIR --version V, then unittest's own arguments."""
    global BUILD_DIR, SOURCE_DIR, VERSION
    rest = [argv[0]]
    i = 1
    while i < len(argv):
        if argv[i] in ("--build", "--source", "--version") and i + 1 < len(argv):
            value = argv[i + 1]
            if argv[i] == "--build":
                BUILD_DIR = value
            elif argv[i] == "--source":
                SOURCE_DIR = value
            else:
                VERSION = value
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    return rest


def main(argv):
    """Runs the tests named on the command line; a test that was skipped
    (its program missing) exits with 77, which ctest reports as skipped."""
    program = unittest.main(argv=parse_arguments(argv), exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped and result.testsRun == len(result.skipped) else 0)


def scratch(test, readable=False):
    """A folder removed when the test ends; readable by every user when the
    test hands it to another one."""
    path = tempfile.mkdtemp(prefix="wreck-install-")
    if readable:
        os.chmod(path, 0o755)
    test.addCleanup(shutil.rmtree, path, True)
    return path


def install(test, destdir, prefix="/usr/local", readable=False):
    """cmake --install of the build into DESTDIR; the prefix's path in it.
    Readable: by every user, whatever the umask."""
    env = dict(os.environ, DESTDIR=destdir)
    result = subprocess.run(
        ["cmake", "--install", BUILD_DIR, "--prefix", prefix],
        env=env, capture_output=True, text=True, timeout=120)
    test.assertEqual(result.returncode, 0, result.stdout + result.stderr)
    if readable:
        subprocess.run(["chmod", "-R", "a+rX", destdir], check=True, timeout=30)
    return destdir + prefix


def headless_env(windows_dir, **more):
    """The environment of a headless run: no display, a Windows directory of
    its own, and no data folder but what the program finds itself."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WRECK_DATA_DIR", "WRECK_WINDOWS_DIR", "XSCREENSAVER_WINDOW")}
    env["WRECK_WINDOWS_DIR"] = windows_dir
    env.update(more)
    return env


def run(argv, timeout=60, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=timeout, **kwargs)


def wait_until(condition, limit=10.0, step=0.05):
    end = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            return value
        time.sleep(step)


def children(pid):
    """The processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def descendants(pid):
    found = []
    for child in children(pid):
        found.append(child)
        found.extend(descendants(child))
    return found


def program_of(pid):
    """The program a process runs (its /proc/PID/exe), None once it is gone."""
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def end_tree(process, pids=()):
    """Ends a process this test started and every process below it that is
    still there, and the processes named: SIGTERM, then SIGKILL."""
    tree = set(pids)
    if process.poll() is None:
        tree.update(descendants(process.pid))
        tree.add(process.pid)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in tree:
            try:
                os.kill(pid, sig)
            except OSError:
                pass
        if process.poll() is None:
            try:
                process.wait(timeout=3)
            except subprocess.TimeoutExpired:
                continue
        if not any(program_of(pid) for pid in tree if pid != process.pid):
            break


class Xvfb:
    """A private X server: it picks a free display itself (-displayfd) and
    does not reset when its last client leaves."""

    def __init__(self, test, width=640, height=480):
        xvfb = shutil.which("Xvfb")
        if not xvfb:
            test.skipTest("no Xvfb")
        read, write = os.pipe()
        self.process = subprocess.Popen(
            [xvfb, "-displayfd", str(write), "-noreset", "-nolisten", "tcp",
             "-screen", "0", f"{width}x{height}x24"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        test.addCleanup(self.stop)
        test.assertTrue(number, "Xvfb did not start")
        self.display = ":" + number
        self.width, self.height = width, height

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as the pixels need.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class X:
    """One client connection to a display, for the few calls the tests make."""

    def __init__(self, test, display):
        name = ctypes.util.find_library("X11")
        if not name:
            test.skipTest("no libX11")
        x = ctypes.CDLL(name)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
            [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        x.XCreatePixmap.restype = ctypes.c_ulong
        x.XCreatePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_uint] * 3
        x.XCreateGC.restype = ctypes.c_void_p
        x.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
        x.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
        x.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p] + \
            [ctypes.c_int] * 2 + [ctypes.c_uint] * 2
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_void_p, ctypes.c_int]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
            [ctypes.c_uint] * 2 + [ctypes.c_ulong, ctypes.c_int]
        for fn in ("XMapRaised", "XDestroyWindow", "XClearWindow"):
            getattr(x, fn).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_ulong]
        x.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(display.encode())
        test.assertTrue(self.display, "cannot open " + display)
        test.addCleanup(x.XCloseDisplay, self.display)
        self.root = x.XDefaultRootWindow(self.display)

    def sync(self):
        self.x.XSync(self.display, 0)

    def window(self, x, y, width, height, colour):
        """A plain window of this client in one colour, mapped on top."""
        w = self.x.XCreateSimpleWindow(self.display, self.root, x, y, width, height, 0, 0, colour)
        self.x.XMapRaised(self.display, w)
        self.sync()
        return w

    def leave_desktop_picture(self, window, width, height, colour):
        """What XScreenSaver 6 does before it starts a display mode: a picture
        of the desktop (here: one colour) as a pixmap named by the window's
        _SCREENSAVER_SCREENSHOT property."""
        pixmap = self.x.XCreatePixmap(self.display, window, width, height, 24)
        gc = self.x.XCreateGC(self.display, pixmap, 0, None)
        self.x.XSetForeground(self.display, gc, colour)
        self.x.XFillRectangle(self.display, pixmap, gc, 0, 0, width, height)
        atom = self.x.XInternAtom(self.display, b"_SCREENSAVER_SCREENSHOT", 0)
        value = ctypes.c_ulong(pixmap)
        xa_pixmap = 20
        self.x.XChangeProperty(self.display, window, atom, xa_pixmap, 32, 0,
                               ctypes.byref(value), 1)
        self.sync()

    def paint_desktop(self, colour):
        self.x.XSetWindowBackground(self.display, self.root, colour)
        self.x.XClearWindow(self.display, self.root)
        self.sync()

    def destroy(self, window):
        self.x.XDestroyWindow(self.display, window)
        self.sync()

    def keyboard_grabbed_by_another(self):
        """Whether another client holds the keyboard: our own grab fails."""
        status = self.x.XGrabKeyboard(self.display, self.root, 0, 1, 1, 0)
        if status == 0:
            self.x.XUngrabKeyboard(self.display, 0)
        self.sync()
        return status == 1  # AlreadyGrabbed

    def pixels(self, drawable, width, height):
        """What the drawable shows, as 0xRRGGBB words, row by row."""
        image = self.x.XGetImage(self.display, drawable, 0, 0, width, height, 0xFFFFFFFF, 2)
        if not image:
            return []
        im = image.contents
        stride, data = im.bytes_per_line, im.data
        raw = ctypes.string_at(data, stride * im.height)
        words = []
        for y in range(im.height):
            row = raw[y * stride:y * stride + 4 * im.width]
            words.extend(int.from_bytes(row[i:i + 4], "little") & 0xFFFFFF
                         for i in range(0, len(row), 4))
        self.x.XFree(data)
        self.x.XFree(image)
        return words


def share(pixels, colour):
    """The share of pixels of exactly this colour, from 0 to 1."""
    return pixels.count(colour) / len(pixels) if pixels else 0.0
