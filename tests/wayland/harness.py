"""What the Wayland tests share: sway headless as a compositor of their own,
run as a user the test may hand its files to; the built program copied where
that user can read it; and the clients the tests drive it with (grim for the
output's picture, wtype for keys, swaymsg for the tree, our overlay probe).

Each test gets its own compositor, runtime folder and Windows directory, so
ctest may run them side by side. As root (CI), sway refuses to run, so the
compositor and every client run as a system user made for these tests and
reused by later runs; otherwise as the current user."""

import atexit
import contextlib
import fcntl
import json
import os
import pwd
import selectors
import shutil
import signal
import socket as socketlib
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install"))
import support  # noqa: E402  (the install tests' process helpers)

from support import descendants, wait_until  # noqa: E402,F401

# Set by main from the command line.
PROGRAM = None
PROBE = None

# The user made for these tests, and the mark that tells it is ours.
TEST_USER = "wreck-wayland"
TEST_USER_MARK = "WRECK Wayland tests"
USER_LOCK = "/run/wreck-wayland-user.lock"

# The desktop: one colour no glitch makes in quantity, on an output of a
# fixed size.
DESKTOP = (0x33, 0x66, 0x99)
WIDTH, HEIGHT = 640, 480

# "Secret42" as control.ini stores it.
STORED_SECRET42 = "3Bv~P042"

# Generous: a sanitizer build on a busy machine starts slowly.
START_LIMIT = 15.0


def main(argv):
    """--build DIR --source DIR --program WRECK [--probe PROBE], then
    unittest's own arguments; 77 when every test was skipped."""
    global PROGRAM, PROBE
    rest = []
    i = 0
    while i < len(argv):
        if argv[i] in ("--program", "--probe") and i + 1 < len(argv):
            if argv[i] == "--program":
                PROGRAM = argv[i + 1]
            else:
                PROBE = argv[i + 1]
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    support.main(rest)


def test_user():
    """The passwd entry the compositor and the clients run as."""
    if os.geteuid() != 0:
        return pwd.getpwuid(os.getuid())
    # useradd takes /etc/passwd's lock and fails when another holds it: one
    # test at a time makes the user, the others find it made. The lock file
    # is in a folder only root may write, so no one can put a link there.
    fd = os.open(USER_LOCK, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    with os.fdopen(fd, "r+") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            entry = pwd.getpwnam(TEST_USER)
        except KeyError:
            subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                            "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin",
                            "--comment", TEST_USER_MARK, TEST_USER],
                           check=True, capture_output=True, timeout=30)
            entry = pwd.getpwnam(TEST_USER)
    if entry.pw_gecos != TEST_USER_MARK or entry.pw_uid == 0:
        raise RuntimeError(f"a user {TEST_USER} exists that these tests did not make")
    return entry


_app_copy = None


def app_folder(test):
    """The program's folder of the build (the program, its help file, the
    maker's library), copied where the test user can read it: the build may
    sit under a home folder no one else may enter. One copy per test program."""
    global _app_copy
    if _app_copy is None:
        if not PROGRAM or not os.path.exists(PROGRAM):
            test.skipTest("no program built")
        folder = tempfile.mkdtemp(prefix="wreck-wayland-app-")
        os.chmod(folder, 0o755)
        source = os.path.dirname(os.path.abspath(PROGRAM))
        for name in os.listdir(source):
            path = os.path.join(source, name)
            if os.path.isfile(path) and not name.endswith((".a", ".cmake")):
                shutil.copy2(path, folder)
                os.chmod(os.path.join(folder, name), 0o755)
        atexit.register(shutil.rmtree, folder, True)
        _app_copy = folder
    return _app_copy


def program(test):
    return os.path.join(app_folder(test), os.path.basename(PROGRAM))


class Picture:
    """An output's picture as grim took it: rows of RGB bytes."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @staticmethod
    def from_ppm(data):
        # P6, width, height, maxval 255, one blank, then the pixels.
        fields, start = [], 0
        while len(fields) < 4:
            while data[start:start + 1].isspace():
                start += 1
            end = start
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[start:end])
            start = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not a PPM grim writes")
        width, height = int(fields[1]), int(fields[2])
        rgb = data[start + 1:start + 1 + 3 * width * height]
        if len(rgb) != 3 * width * height:
            raise ValueError("a short PPM")
        return Picture(width, height, rgb)

    def pixels(self):
        rgb = self.rgb
        return zip(rgb[0::3], rgb[1::3], rgb[2::3])

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def mixed_blocks(self, n, width, height):
        """0 when each n x n block on the grid from the top left, over width
        x height of the picture, is of one colour; else a count of the places
        where one is not."""
        mixed = 0
        stride = 3 * self.width
        for by in range(height // n):
            top = self.rgb[by * n * stride:by * n * stride + 3 * width]
            for dy in range(1, n):
                start = (by * n + dy) * stride
                if self.rgb[start:start + 3 * width] != top:
                    # The rows differ: count the blocks that do.
                    for bx in range(width // n):
                        a, b = 3 * bx * n, 3 * (bx + 1) * n
                        if self.rgb[start + a:start + b] != top[a:b]:
                            mixed += 1
            for bx in range(width // n):
                a = 3 * bx * n
                if top[a:a + 3 * n] != top[a:a + 3] * n:
                    mixed += 1
        return mixed

    def share(self, colour):
        """The share of pixels of exactly this colour, from 0 to 1."""
        colour = tuple(colour)
        n = sum(1 for p in self.pixels() if p == colour)
        return n / (self.width * self.height)

    def differs(self, other):
        """The share of pixels that differ from another picture of the same size."""
        if (other.width, other.height) != (self.width, self.height):
            return 1.0
        n = sum(1 for p, q in zip(self.pixels(), other.pixels()) if p != q)
        return n / (self.width * self.height)

    def colours(self):
        return len(set(self.pixels()))

    def write_png(self, path):
        """Through ImageMagick, which reads the PPM as grim wrote it."""
        header = f"P6\n{self.width} {self.height}\n255\n".encode()
        subprocess.run(["convert", "ppm:-", "png:" + path], input=header + self.rgb,
                       check=True, timeout=30)


def error_boxes():
    """The module's four fake error boxes as their files hold them (4-bit,
    bottom row first, a colour table of 16): (width, height, rows of RGB)."""
    boxes = []
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "module",
                          "resources")
    for number in range(100, 104):
        with open(os.path.join(folder, f"errorbox{number}.bmp"), "rb") as f:
            data = f.read()
        bits, header = struct.unpack_from("<I", data, 10)[0], struct.unpack_from("<I", data, 14)[0]
        width, height = struct.unpack_from("<ii", data, 18)
        table = 14 + header
        colours = [(data[table + 4 * i + 2], data[table + 4 * i + 1], data[table + 4 * i])
                   for i in range(16)]
        stride = (width * 4 + 31) // 32 * 4
        rows = []
        for y in range(height):
            row = data[bits + (height - 1 - y) * stride:]
            rows.append([colours[row[x // 2] & 15 if x % 2 else row[x // 2] >> 4]
                         for x in range(width)])
        boxes.append((width, height, rows))
    return boxes


class Compositor:
    """sway 1.7 headless with outputs of a known size and colour side by
    side (one unless told; `spare` more are described for outputs made
    later with `add_output`), as the test user, in a folder of its own that
    is removed when the test ends."""

    def __init__(self, test, width=WIDTH, height=HEIGHT, desktop=DESKTOP, outputs=1, spare=0):
        for needed in ("sway", "swaymsg", "grim", "wtype"):
            if not shutil.which(needed):
                test.skipTest(f"no {needed} (tools/packages.txt)")
        self.test = test
        self.user = test_user()
        self.width, self.height, self.desktop = width, height, desktop
        self.processes = []
        self.home = tempfile.mkdtemp(prefix="wreck-wayland-")
        test.addCleanup(shutil.rmtree, self.home, True)
        self.runtime = os.path.join(self.home, "run")
        self.windows = os.path.join(self.home, "windows")
        os.mkdir(self.runtime, 0o700)
        os.mkdir(self.windows, 0o700)
        config = os.path.join(self.home, "sway.config")
        colour = "#%02x%02x%02x" % desktop
        self.outputs = outputs
        with open(config, "w") as f:
            for n in range(outputs + spare):
                f.write(f"output HEADLESS-{n + 1} resolution {width}x{height} "
                        f"position {n * width} 0 bg {colour} solid_color\n")
            f.write("xwayland disable\n"
                    "default_border none\n")
        for path in (self.home, self.runtime, self.windows, config):
            os.chown(path, self.user.pw_uid, self.user.pw_gid)
        os.chmod(self.home, 0o755)
        self.base_env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": self.home,
            "USER": self.user.pw_name,
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
        }
        self.log = open(os.path.join(self.home, "sway.log"), "w+")
        test.addCleanup(self.log.close)
        # Cleanups run last first: the clients end before the compositor.
        self.sway = self._start(["sway", "--config", config], dict(
            self.base_env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
            WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS=str(outputs)), stdout=self.log,
            stderr=subprocess.STDOUT)
        socket = wait_until(lambda: self._socket("wayland-"), START_LIMIT)
        ipc = wait_until(lambda: self._socket("sway-ipc."), START_LIMIT)
        if not socket or not ipc:
            test.fail("sway did not start: " + self.log_text())
        self.env = dict(self.base_env, WAYLAND_DISPLAY=socket, SWAYSOCK=os.path.join(
            self.runtime, ipc))
        # The output is up and swaybg has painted it.
        if not wait_until(lambda: self._shows_desktop(), START_LIMIT, 0.1):
            test.fail("the desktop never showed: " + self.log_text())
        # A keyboard plugged in all along, as on a desktop: without one the
        # seat has none until wtype makes one, and a client that asks for
        # the keyboard then misses the first keys.
        self.start(["wtype", "-s", "300000"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)

    def _socket(self, prefix):
        for name in sorted(os.listdir(self.runtime)):
            if name.startswith(prefix) and not name.endswith(".lock"):
                return name
        return None

    def _shows_desktop(self):
        try:
            shot = self.screenshot()
            return shot.width == self.outputs * self.width and shot.share(self.desktop) == 1.0
        except (subprocess.SubprocessError, ValueError):
            return False

    def log_text(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()[-4000:]

    def _as_user(self):
        if os.geteuid() != 0:
            return {}
        return {"user": self.user.pw_uid, "group": self.user.pw_gid, "extra_groups": []}

    def _start(self, argv, env, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(argv, env=env, cwd=self.home, start_new_session=True,
                                   **self._as_user(), **kwargs)
        self.test.addCleanup(support.end_tree, process)
        self.processes.append(process)
        return process

    def start(self, argv, env=None, **kwargs):
        """A client as the test user on this compositor; it and whatever it
        started are ended when the test ends."""
        return self._start(argv, dict(self.env, **(env or {})), **kwargs)

    def run(self, argv, timeout=20, env=None, **kwargs):
        """A client run to its end, with a time limit."""
        return subprocess.run(argv, env=dict(self.env, **(env or {})), cwd=self.home,
                              timeout=timeout, capture_output=True, **self._as_user(), **kwargs)

    def add_output(self):
        """One more headless output, as a monitor plugged in."""
        self.outputs += 1
        result = self.run(["swaymsg", "create_output"])
        self.test.assertEqual(result.returncode, 0, result.stderr)

    def set_scale(self, scale, output="HEADLESS-1"):
        """The output's scale as a user sets it ("2", "1.5"); screenshots
        are then taken at that scale, so that they hold the output's own
        pixels, none resampled."""
        result = self.run(["swaymsg", "output", output, "scale", scale])
        self.test.assertEqual(result.returncode, 0, result.stderr)
        self.shot_scale = scale

    shot_scale = None

    def screenshot(self):
        """The outputs as they show now, side by side."""
        scale = ["-s", self.shot_scale] if self.shot_scale else []
        shot = self.run(["grim", *scale, "-t", "ppm", "-"], timeout=20)
        if shot.returncode != 0:
            raise subprocess.SubprocessError(shot.stderr.decode(errors="replace"))
        return Picture.from_ppm(shot.stdout)

    def type(self, text, delay_ms=20):
        """Text typed through a virtual keyboard, a key press and release each."""
        result = self.run(["wtype", "-d", str(delay_ms), "--", text])
        self.test.assertEqual(result.returncode, 0, result.stderr)

    def key(self, *names):
        """Keys pressed and released by their keysym names (Return, Escape)."""
        argv = ["wtype"]
        for name in names:
            argv += ["-k", name]
        result = self.run(argv)
        self.test.assertEqual(result.returncode, 0, result.stderr)

    def tree(self):
        """sway's tree of outputs, workspaces and windows, as its IPC gives it."""
        result = self.run(["swaymsg", "-r", "-t", "get_tree"])
        self.test.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def pointer(self, *commands, span=(WIDTH, HEIGHT)):
        """The virtual pointer's commands (move X Y, down, up, click, sleep
        MS), its positions in the compositor's logical pixels over `span`."""
        driver = os.environ.get("WRECK_POINTER_DRIVER")
        if not driver or not os.path.exists(driver):
            self.test.skipTest("no pointer driver built")
        copy = os.path.join(app_folder(self.test), "pointer_driver")
        if not os.path.exists(copy):
            shutil.copy2(driver, copy)
            os.chmod(copy, 0o755)
        result = self.run([copy, str(span[0]), str(span[1])] + [str(c) for c in commands])
        self.test.assertEqual(result.returncode, 0, result.stderr)

    def write_profile(self, text):
        """control.ini of the Windows directory, as the test user's file."""
        path = os.path.join(self.windows, "control.ini")
        with open(path, "w", newline="") as f:
            f.write(text)
        os.chown(path, self.user.pw_uid, self.user.pw_gid)

    def protect(self, stored=STORED_SECRET42):
        """Password protection on, with this stored password ("Secret42")."""
        self.write_profile("[Screen Saver.WHOA!]\r\nPWProtected=1\r\n"
                           f"[ScreenSaver]\r\nPassword={stored}\r\n")


class Wreck:
    """The program run as the test user on a compositor, its errors kept."""

    def __init__(self, compositor, args, env=None, descriptors=None):
        """`descriptors`: its limit of open files (ulimit -n), if any."""
        self.compositor = compositor
        self.errors = tempfile.TemporaryFile()
        compositor.test.addCleanup(self.errors.close)
        limit = ["prlimit", f"--nofile={descriptors}"] if descriptors else []
        self.process = compositor.start(
            limit + [program(compositor.test)] + list(args),
            env=dict({"WRECK_WINDOWS_DIR": compositor.windows}, **(env or {})),
            stdout=subprocess.DEVNULL, stderr=self.errors)
        self.pid = self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait(self, limit=5.0):
        """Its exit status, or None while it still runs after the limit."""
        try:
            return self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            return None

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")

    def saver_child(self, other=None, limit=START_LIMIT):
        """The saver the keeper started (a process of the same program below
        it), other than `other`; None when none comes."""
        exe = os.path.realpath(program(self.compositor.test))

        def find():
            for pid in descendants(self.pid):
                if pid != other and support.program_of(pid) == exe:
                    return pid
            return None
        return wait_until(find, limit)

    def kill(self, sig=signal.SIGTERM):
        with contextlib.suppress(ProcessLookupError):
            os.kill(self.pid, sig)


class Probe:
    """Another client's layer-shell surface on the overlay layer, asking for
    the keyboard; it prints a line for every key it is given. Started with
    focused, it is ready once it has the keyboard; else once it is shown."""

    COLOUR = (0xCC, 0x33, 0x33)

    def __init__(self, compositor, width=64, height=64, focused=True):
        if not PROBE or not os.path.exists(PROBE):
            compositor.test.skipTest("no overlay probe built")
        probe = os.path.join(app_folder(compositor.test), "overlay_probe")
        if not os.path.exists(probe):
            shutil.copy2(PROBE, probe)
            os.chmod(probe, 0o755)
        self.output = tempfile.TemporaryFile()
        compositor.test.addCleanup(self.output.close)
        self.process = compositor.start([probe, str(width), str(height)],
                                        stdout=self.output, stderr=subprocess.STDOUT)
        ready = "enter" if focused else "ready"
        if not wait_until(lambda: ready in self.lines() or self.process.poll() is not None,
                          START_LIMIT):
            compositor.test.fail(f"the probe never said {ready}: " + self.text())
        compositor.test.assertIsNone(self.process.poll(), "the probe ended: " + self.text())

    def text(self):
        self.output.seek(0)
        return self.output.read().decode(errors="replace")

    def lines(self):
        return self.text().splitlines()

    def keys(self):
        """The key events it was given, as "key KEYSYM pressed|released" lines."""
        return [line for line in self.lines() if line.startswith("key ")]

    def presses(self):
        """The keys pressed while it had the keyboard. (A key whose press
        ended a lock may come released to the client that has the keyboard
        next: that types nothing.)"""
        return [line for line in self.keys() if line.endswith(" pressed")]


class HiddenGlobals:
    """The compositor seen through a socket of our own that hides some of its
    globals: a compositor that lacks a protocol, made from the one we have.
    Requests pass as they are; of the events, only the registry's
    announcements of the hidden interfaces are dropped."""

    def __init__(self, compositor, hidden=()):
        self.hidden = {name.encode() for name in hidden}
        # The clients' registries, with the outputs each was told of, and the
        # client sockets, for remove_output.
        self.outputs = []  # (client socket, registry, global name), as announced
        self.sending = threading.Lock()
        self.upstream = os.path.join(compositor.runtime, compositor.env["WAYLAND_DISPLAY"])
        self.name = "wayland-hidden"
        path = os.path.join(compositor.runtime, self.name)
        self.listener = socketlib.socket(socketlib.AF_UNIX, socketlib.SOCK_STREAM)
        self.listener.bind(path)
        os.chown(path, compositor.user.pw_uid, compositor.user.pw_gid)
        self.listener.listen(8)
        self.stopping = False
        self.threads = [threading.Thread(target=self._accept, daemon=True)]
        self.threads[0].start()
        compositor.test.addCleanup(self.stop)
        self.env = {"WAYLAND_DISPLAY": self.name}

    def remove_output(self, index=0):
        """Tells every client that output `index` (in the order the
        compositor announced them) is gone, as an unplugged monitor is: a
        wl_registry.global_remove. The compositor itself keeps it."""
        names = []
        for _, _, name in self.outputs:
            if name not in names:
                names.append(name)
        gone = names[index]
        for client, registry, name in self.outputs:
            if name == gone:
                with self.sending:
                    client.sendall(struct.pack("=III", registry, (12 << 16) | 1, name))

    def stop(self):
        self.stopping = True
        with contextlib.suppress(OSError):
            self.listener.shutdown(socketlib.SHUT_RDWR)
        self.listener.close()
        for thread in self.threads:
            thread.join(timeout=5)

    def _accept(self):
        while not self.stopping:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socketlib.socket(socketlib.AF_UNIX, socketlib.SOCK_STREAM)
            server.connect(self.upstream)
            thread = threading.Thread(target=self._relay, args=(client, server), daemon=True)
            self.threads.append(thread)
            thread.start()

    @staticmethod
    def _messages(buffer):
        """The whole messages at the start of buffer, and what is left."""
        messages = []
        while len(buffer) >= 8:
            size = struct.unpack_from("=I", buffer, 4)[0] >> 16
            if size < 8 or len(buffer) < size:
                break
            messages.append(buffer[:size])
            buffer = buffer[size:]
        return messages, buffer

    def _relay(self, client, server):
        registries = set()
        requests, events = b"", b""
        held_fds = []
        ends = selectors.DefaultSelector()
        ends.register(client, selectors.EVENT_READ)
        ends.register(server, selectors.EVENT_READ)
        try:
            while not self.stopping:
                for key, _ in ends.select(timeout=0.2):
                    data, fds, _, _ = socketlib.recv_fds(key.fileobj, 65536, 28)
                    if not data:
                        return
                    if key.fileobj is client:
                        # wl_display.get_registry (object 1, request 1) makes a
                        # registry whose announcements we filter.
                        messages, requests = self._messages(requests + data)
                        for message in messages:
                            target, opcode = struct.unpack_from("=II", message)
                            if target == 1 and opcode & 0xFFFF == 1:
                                registries.add(struct.unpack_from("=I", message, 8)[0])
                        self._send(server, data, fds)
                        continue
                    messages, events = self._messages(events + data)
                    for message in messages:
                        self._note_output(client, message, registries)
                    kept = b"".join(m for m in messages if not self._hides(m, registries))
                    held_fds += fds
                    if kept:
                        with self.sending:
                            self._send(client, kept, held_fds)
                        held_fds = []
        except OSError:
            return
        finally:
            client.close()
            server.close()

    def _note_output(self, client, message, registries):
        target, opcode = struct.unpack_from("=II", message)
        if target in registries and opcode & 0xFFFF == 0:
            length = struct.unpack_from("=I", message, 12)[0]
            if message[16:16 + length - 1] == b"wl_output":
                self.outputs.append((client, target, struct.unpack_from("=I", message, 8)[0]))

    def _hides(self, message, registries):
        target, opcode = struct.unpack_from("=II", message)
        if target not in registries or opcode & 0xFFFF != 0:
            return False
        # wl_registry.global: name, interface (length with its NUL, padded), version.
        length = struct.unpack_from("=I", message, 12)[0]
        return message[16:16 + length - 1] in self.hidden

    @staticmethod
    def _send(sock, data, fds):
        """Bytes and the file descriptors that came with them, which travel
        with the first bytes sent after they arrived."""
        if fds:
            sent = socketlib.send_fds(sock, [data], fds)
            for fd in fds:
                os.close(fd)
            data = data[sent:]
        if data:
            sock.sendall(data)


def settle(seconds):
    time.sleep(seconds)
