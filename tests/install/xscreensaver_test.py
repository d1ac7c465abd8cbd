"""WHOA! as the programs that start screen savers run it: the settings file
XScreenSaver's settings window reads (its format, and the commands it makes
of it), the XScreenSaver daemon itself running the installed program, and
xsecurelock running it as its saver.

    xscreensaver_test.py --build DIR --source DIR --version V [unittest arguments]
"""

import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ElementTree

import support

STOCK_CONFIG = "/usr/share/xscreensaver/config"
HACK_DIR = "/usr/libexec/xscreensaver"

# What each tag of a settings file may carry, as XScreenSaver's notes on the
# format (config/README beside the stock files) describe them.
ATTRIBUTES = {
    "command": {"arg"},
    "fullcommand": {"arg"},
    "boolean": {"id", "_label", "arg-set", "arg-unset"},
    "number": {"id", "type", "arg", "_label", "_low-label", "_high-label", "low", "high", "step",
               "default", "convert"},
    "select": {"id"},
    "option": {"id", "_label", "arg-set"},
    "string": {"id", "_label", "arg"},
    "file": {"id", "_label", "arg"},
    "hgroup": set(),
    "vgroup": set(),
    "_description": set(),
    "xscreensaver-text": set(),
    "xscreensaver-image": set(),
    "xscreensaver-updater": set(),
    "video": {"href"},
}
CONTROLS = {"boolean", "number", "select", "string", "file"}


def problems_of(path):
    """What is wrong with a settings file, as messages; none when it has the
    shape of the stock files."""
    problems = []
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError as error:
        return [f"not XML: {error}"]
    if root.tag != "screensaver":
        return [f"the root is <{root.tag}>, not <screensaver>"]
    for needed in ("name", "_label"):
        if not root.get(needed):
            problems.append(f"<screensaver> has no {needed}")
    # XScreenSaver finds the file by the program's name.
    stem = os.path.splitext(os.path.basename(path))[0]
    if root.get("name") and root.get("name") != stem:
        problems.append(f"name {root.get('name')!r} is not the file's {stem!r}")

    def check(element, parent):
        tag = element.tag
        if tag not in ATTRIBUTES or (tag == "option") != (parent == "select"):
            problems.append(f"<{tag}> inside <{parent}>")
            return
        for attribute in element.attrib:
            if attribute not in ATTRIBUTES[tag]:
                problems.append(f"<{tag}> has {attribute}")
        for attribute in ("arg", "arg-set", "arg-unset"):
            value = element.get(attribute)
            if value is not None and not value.startswith("-"):
                problems.append(f"<{tag}> {attribute}={value!r} is no option")
        if tag in CONTROLS and not element.get("id"):
            problems.append(f"<{tag}> has no id")
        if tag == "boolean":
            if not element.get("_label"):
                problems.append(f"<boolean id={element.get('id')!r}> has no _label")
            # The notes: the setting that is the default inserts nothing, so
            # a check box names what to insert for the other one only.
            if (element.get("arg-set") is None) == (element.get("arg-unset") is None):
                problems.append(f"<boolean id={element.get('id')!r}> needs exactly one of "
                                "arg-set and arg-unset")
        if tag == "select":
            # The notes: one option, the default, inserts nothing.
            sets = [option.get("arg-set") for option in element]
            if sets.count(None) != 1:
                problems.append(f"<select id={element.get('id')!r}> needs exactly one option "
                                "without arg-set")
        for child in element:
            check(child, tag)

    for child in root:
        check(child, "screensaver")
    tags = [element.tag for element in root.iter()]
    if tags.count("_description") != 1 or not (root.findtext("_description") or "").strip():
        problems.append("not one <_description> with text")
    if "xscreensaver-updater" not in tags:
        problems.append("no <xscreensaver-updater/>, which every stock file has")
    if not [c for c in root if c.tag in ("command", "fullcommand")]:
        problems.append("no <command>")
    return problems


def command_lines(path):
    """The command lines XScreenSaver's settings make of the file: the
    program with its <command> arguments and the defaults of its check
    boxes, then each check box turned the other way."""
    root = ElementTree.parse(path).getroot()
    base = [root.get("name")] + [c.get("arg") for c in root if c.tag in ("command", "fullcommand")]
    lines = {"default": base}
    for box in root.iter("boolean"):
        turned = box.get("arg-set") or box.get("arg-unset")
        lines[box.get("id") + (" on" if box.get("arg-set") else " off")] = base + [turned]
    for select in root.iter("select"):
        for option in select:
            if option.get("arg-set"):
                lines[select.get("id") + " " + option.get("id")] = base + [option.get("arg-set")]
    return lines


def installed_wreck(test):
    """An install of the build in a folder every user can read."""
    return support.install(test, os.path.join(support.scratch(test, readable=True), "root"),
                           readable=True)


class SettingsFileTest(unittest.TestCase):
    def setUp(self):
        self.xml = os.path.join(support.SOURCE_DIR, "wreck.xml")

    def test_has_the_shape_of_the_stock_files(self):
        self.assertEqual(problems_of(self.xml), [])
        # The check reads the format as the stock files use it, and refuses
        # what the notes advise against.
        if os.path.isdir(STOCK_CONFIG):
            stock = sorted(f for f in os.listdir(STOCK_CONFIG) if f.endswith(".xml"))
            self.assertTrue(stock)
            for name in stock:
                self.assertEqual(problems_of(os.path.join(STOCK_CONFIG, name)), [], name)
        work = support.scratch(self)
        bad = os.path.join(work, "wreck.xml")
        with open(bad, "w") as f:
            f.write('<?xml version="1.0" encoding="ISO-8859-1"?>\n'
                    '<screensaver name="wreck" _label="WHOA!">\n'
                    '  <command arg="--root"/>\n'
                    '  <boolean id="clear" _label="Clear" arg-set="--clear=1" arg-unset="--clear=0"/>\n'
                    '  <select id="scale">\n'
                    '    <option id="1" _label="1" arg-set="--scale=1"/>\n'
                    '    <option id="2" _label="2" arg-set="--scale=2"/>\n'
                    '  </select>\n'
                    '  <_description>x</_description>\n'
                    '</screensaver>\n')
        found = problems_of(bad)
        self.assertTrue(any("exactly one of arg-set and arg-unset" in p for p in found), found)
        self.assertTrue(any("xscreensaver-updater" in p for p in found), found)
        self.assertTrue(any("exactly one option without arg-set" in p for p in found), found)

    def test_each_command_it_makes_draws_on_the_window_it_is_given(self):
        # As XScreenSaver runs a display mode: its window in
        # XSCREENSAVER_WINDOW, a picture of the desktop left on it, the
        # program found on PATH, SIGTERM to end it.
        lines = command_lines(self.xml)
        self.assertEqual(lines, {"default": ["wreck", "--root"],
                                 "clear off": ["wreck", "--root", "--no-clear"],
                                 "scale 1": ["wreck", "--root", "--scale=1"],
                                 "scale 2": ["wreck", "--root", "--scale=2"],
                                 "scale 3": ["wreck", "--root", "--scale=3"]})
        server = support.Xvfb(self)
        x = support.X(self, server.display)
        desktop = 0x3366CC
        path = os.path.join(support.BUILD_DIR, "app") + os.pathsep + "/usr/bin:/bin"
        for name, argv in lines.items():
            window = x.window(0, 0, 320, 240, 0x000000)
            x.leave_desktop_picture(window, 320, 240, desktop)
            work = support.scratch(self)
            env = support.headless_env(os.path.join(work, "windows"), DISPLAY=server.display,
                                       XSCREENSAVER_WINDOW=str(window), PATH=path)
            with open(os.path.join(work, "err.txt"), "w") as err:
                process = subprocess.Popen(argv, env=env, cwd=work, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=err)
            self.addCleanup(support.end_tree, process)
            # The breakdown starts from the desktop's picture, which the
            # glitches then wear away; with the screen cleared first that
            # picture never shows.
            # Chance: glitch colours may be the desktop's in a few pixels; how much stays varies.
            most, drawn = 0.0, False
            deadline = time.monotonic() + 1.5
            while time.monotonic() < deadline or not drawn and time.monotonic() < deadline + 10:
                shown = x.pixels(window, 320, 240)
                most = max(most, support.share(shown, desktop))
                drawn = drawn or (support.share(shown, 0) < 0.9 and
                                  support.share(shown, desktop) < 0.9)
                time.sleep(0.02)
            self.assertTrue(drawn, f"{name}: nothing drawn: {self.errors(work)}")
            if name == "clear off":
                self.assertGreater(most, 0.1, name)
            else:
                self.assertLess(most, 0.001, name)
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=10), 0, f"{name}: {self.errors(work)}")
            x.destroy(window)

    @staticmethod
    def errors(work):
        with open(os.path.join(work, "err.txt")) as f:
            return f.read()


def as_user(user):
    """What runs a program as that user: nothing when we are that user
    already, else setpriv (XScreenSaver runs no display mode for root)."""
    if os.getuid() != 0:
        return []
    return ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"]


def wrecks_below(pid, program):
    return [p for p in support.descendants(pid) if support.program_of(p) == program]


class PeerTest(unittest.TestCase):
    def setUp(self):
        self.server = support.Xvfb(self)
        self.x = support.X(self, self.server.display)
        self.desktop = 0x3366CC
        self.x.paint_desktop(self.desktop)
        self.prefix = installed_wreck(self)
        self.program = os.path.realpath(os.path.join(self.prefix, "bin/wreck"))

    def screen(self):
        return self.x.pixels(self.x.root, self.server.width, self.server.height)

    def breaking_down(self):
        """The screen shows the saver: neither the desktop nor the black of
        the program that started it."""
        # Chance: random glitches leave a varying share of either colour, never half.
        shown = self.screen()
        return support.share(shown, self.desktop) < 0.5 and support.share(shown, 0) < 0.5

    def test_the_xscreensaver_daemon_runs_it_from_the_programs_line(self):
        if not shutil.which("xscreensaver"):
            self.skipTest("no xscreensaver (Debian package xscreensaver)")
        user = pwd.getpwnam("nobody") if os.getuid() == 0 else pwd.getpwuid(os.getuid())
        home = support.scratch(self, readable=True)
        os.chown(home, user.pw_uid, user.pw_gid)
        # The line the README and the manual page tell a user to add.
        with open(os.path.join(home, ".xscreensaver"), "w") as f:
            f.write("mode:\t\tone\nselected:\t0\nlock:\t\tFalse\nfade:\t\tFalse\n"
                    "unfade:\t\tFalse\nsplash:\t\tFalse\n"
                    "programs:\t\t\t\t\t\t\t\t      \\\n"
                    '  "WHOA!"  wreck --root                                    \\n\\\n\n')
        env = {"DISPLAY": self.server.display, "HOME": home,
               "PATH": os.path.join(self.prefix, "bin") + ":/usr/bin:/bin"}
        # The daemon looks in its own folder of display modes first, then on
        # PATH: ours, unless a wreck is installed on this machine.
        found = shutil.which("wreck", path=HACK_DIR + os.pathsep + env["PATH"])
        program = os.path.realpath(found)
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        run_as = as_user(user)
        log = open(os.path.join(home, "xscreensaver.log"), "w")
        self.addCleanup(log.close)
        daemon = subprocess.Popen(run_as + ["xscreensaver", "--no-splash", "--verbose"], env=env,
                                  cwd=home, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.addCleanup(support.end_tree, daemon)

        def command(*args):
            return subprocess.run(run_as + ["xscreensaver-command"] + list(args), env=env,
                                  capture_output=True, text=True, timeout=10).returncode == 0

        def journal():
            with open(os.path.join(home, "xscreensaver.log")) as f:
                return f.read()

        self.assertTrue(support.wait_until(lambda: command("--time"), 15), journal())
        self.assertTrue(command("--activate"))
        running = support.wait_until(lambda: wrecks_below(daemon.pid, program), 15)
        self.assertTrue(running, "no wreck under the daemon: " + journal())
        self.assertTrue(support.wait_until(self.breaking_down), journal())
        self.assertTrue(command("--deactivate"))
        self.assertTrue(support.wait_until(
            lambda: not any(support.program_of(p) for p in running), 10),
            "wreck did not end: " + journal())
        self.assertTrue(support.wait_until(
            lambda: support.share(self.screen(), self.desktop) == 1.0, 10))

    def test_xsecurelock_runs_it_as_its_saver_and_a_killed_saver_does_not_unlock(self):
        if not shutil.which("xsecurelock"):
            self.skipTest("no xsecurelock (Debian package xsecurelock)")
        home = support.scratch(self)
        # The recipe: a folder that holds only WHOA!.
        savers = os.path.join(home, "wreck-saver")
        os.mkdir(savers)
        os.symlink(os.path.join(self.prefix, "bin/wreck"), os.path.join(savers, "wreck"))
        env = dict(os.environ, DISPLAY=self.server.display, HOME=home,
                   XSECURELOCK_SAVER="saver_xscreensaver", XSECURELOCK_XSCREENSAVER_PATH=savers)
        env.pop("XSCREENSAVER_WINDOW", None)
        log = open(os.path.join(home, "xsecurelock.log"), "w")
        self.addCleanup(log.close)
        lock = subprocess.Popen(["xsecurelock"], env=env, cwd=home, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log)
        seen = []
        self.addCleanup(lambda: support.end_tree(lock, seen))

        def journal():
            with open(os.path.join(home, "xsecurelock.log")) as f:
                return f.read()

        def saver():
            found = wrecks_below(lock.pid, self.program)
            seen.extend(found)
            return found

        first = support.wait_until(saver, 15)
        self.assertTrue(first, "no wreck under xsecurelock: " + journal())
        self.assertTrue(support.wait_until(self.breaking_down), journal())
        self.assertTrue(self.x.keyboard_grabbed_by_another())

        os.kill(first[0], signal.SIGKILL)
        self.assertTrue(support.wait_until(lambda: support.program_of(first[0]) is None, 5))
        # The lock holds while the saver is gone, and starts it again.
        self.assertTrue(self.x.keyboard_grabbed_by_another())
        self.assertLess(support.share(self.screen(), self.desktop), 0.001)
        again = support.wait_until(lambda: [p for p in saver() if p != first[0]], 15)
        self.assertTrue(again, "the saver was not started again: " + journal())
        self.assertTrue(lock.poll() is None, journal())


class RecipeTest(unittest.TestCase):
    """The README's XScreenSaver recipe as a user follows it, with the
    daemon running: the settings window writes ~/.xscreensaver once a
    setting changes, the WHOA! line goes into its programs: entry, the
    daemon is restarted, and WHOA! runs from it; with Clear Screen First off
    it breaks down the desktop."""

    # Where the settings window's Blank After buttons and its Close button
    # are, from its top-left corner, as xscreensaver-settings 6 lays it out
    # on a 1024x768 screen.
    BLANK_AFTER_PLUS = (269, 504)
    BLANK_AFTER_MINUS = (234, 504)
    CLOSE = (969, 633)
    WHOA_LINE = '  "WHOA!"  wreck --root                                    \\n\\\n'

    def setUp(self):
        for program in ("xscreensaver", "xscreensaver-settings", "xdotool"):
            if not shutil.which(program):
                self.skipTest(f"no {program}")
        self.server = support.Xvfb(self, 1024, 768)
        self.x = support.X(self, self.server.display)
        self.desktop = 0x3366CC
        self.x.paint_desktop(self.desktop)
        self.prefix = installed_wreck(self)
        self.user = pwd.getpwnam("nobody") if os.getuid() == 0 else pwd.getpwuid(os.getuid())
        self.home = support.scratch(self, readable=True)
        os.chown(self.home, self.user.pw_uid, self.user.pw_gid)
        self.env = {"DISPLAY": self.server.display, "HOME": self.home,
                    "PATH": os.path.join(self.prefix, "bin") + ":/usr/bin:/bin"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        self.run_as = as_user(self.user)
        self.settings_file = os.path.join(self.home, ".xscreensaver")

    def start(self, argv, log_name):
        log = open(os.path.join(self.home, log_name), "w")
        self.addCleanup(log.close)
        process = subprocess.Popen(self.run_as + argv, env=self.env, cwd=self.home,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.addCleanup(support.end_tree, process)
        return process

    def journal(self, log_name="xscreensaver.log"):
        with open(os.path.join(self.home, log_name)) as f:
            return f.read()

    def command(self, *args):
        return support.run(self.run_as + ["xscreensaver-command"] + list(args), env=self.env,
                           timeout=10).returncode == 0

    def xdotool(self, *args):
        return support.run(["xdotool"] + list(args), env={"DISPLAY": self.server.display})

    def click(self, window, at):
        self.xdotool("mousemove", "--window", window, str(at[0]), str(at[1]), "click", "1")

    def test_the_readme_recipe_as_written(self):
        daemon = self.start(["xscreensaver", "--no-splash", "--verbose"], "xscreensaver.log")
        self.assertTrue(support.wait_until(lambda: self.command("--time"), 15), self.journal())

        # Step one: opening and closing the settings window writes nothing;
        # a setting changed and changed back does.
        settings = self.start(["xscreensaver-settings"], "settings.log")

        def settings_window():
            found = self.xdotool("search", "--onlyvisible", "--name", "^XScreenSaver: ")
            return found.stdout.split()[0] if found.stdout.split() else None

        window = support.wait_until(settings_window, 20)
        self.assertTrue(window, "no settings window: " + self.journal("settings.log"))
        time.sleep(1)  # laid out and drawn
        self.assertFalse(os.path.exists(self.settings_file))
        self.click(window, self.BLANK_AFTER_PLUS)
        self.click(window, self.BLANK_AFTER_MINUS)
        self.assertTrue(support.wait_until(lambda: os.path.exists(self.settings_file), 10),
                        "the settings window wrote no ~/.xscreensaver")
        self.click(window, self.CLOSE)
        self.assertTrue(support.wait_until(lambda: settings.poll() is not None, 10),
                        "the settings window did not close")
        with open(self.settings_file) as f:
            written = f.read()
        self.assertRegex(written, r"(?m)^timeout:\s+0:10:00$", "Blank After is as it was")
        self.assertRegex(written, r"(?m)^grabDesktopImages:\s+False$")

        # Step two: the WHOA! line first in programs:, and, for the desktop,
        # Clear Screen First off (as wreck /c saves it). Debian's
        # grabDesktopImages: False stays: it is for the display modes that
        # fetch pictures of the desktop themselves, and the daemon leaves its
        # picture on WHOA!'s window all the same.
        lines = written.splitlines(keepends=True)
        at = next(i for i, line in enumerate(lines) if line.startswith("programs:"))
        lines.insert(at + 1, self.WHOA_LINE)
        # No fading in and out, so that what shows of the desktop is what
        # WHOA! draws of it.
        edited, faded = re.subn(r"(?m)^(un)?fade:(\s+)True$", r"\1fade:\2False", "".join(lines))
        self.assertEqual(faded, 2)
        with open(self.settings_file, "w") as f:
            f.write(edited)
        windows = os.path.join(self.home, ".config", "wreck")
        os.makedirs(windows)
        with open(os.path.join(windows, "control.ini"), "w") as f:
            f.write("[Screen Saver.WHOA!]\nClear=0\n")
        for folder in (os.path.join(self.home, ".config"), windows):
            os.chown(folder, self.user.pw_uid, self.user.pw_gid)
        os.chown(os.path.join(windows, "control.ini"), self.user.pw_uid, self.user.pw_gid)

        # Step three: the daemon restarted reads it; WHOA! is the first of
        # its list, and runs over the desktop's picture.
        self.assertTrue(self.command("--restart"), self.journal())
        self.assertTrue(support.wait_until(lambda: self.command("--time"), 15), self.journal())
        found = shutil.which("wreck", path=HACK_DIR + os.pathsep + self.env["PATH"])
        program = os.path.realpath(found)
        self.assertTrue(self.command("--select", "1"), self.journal())

        def below_daemon():
            return [p for p in support.descendants(daemon.pid) if support.program_of(p) == program]

        running = support.wait_until(below_daemon, 20)
        self.assertTrue(running, "no wreck under the daemon: " + self.journal())
        width, height = self.server.width, self.server.height
        most, broken = 0.0, False
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not (broken and most > 0.1):
            shown = self.x.pixels(self.x.root, width, height)
            desktop = support.share(shown, self.desktop)
            most = max(most, desktop)
            broken = broken or (0.0 < desktop < 0.9 and support.share(shown, 0) < 0.5)
            time.sleep(0.05)
        self.assertTrue(broken, "the desktop never broke down: " + self.journal())
        self.assertGreater(most, 0.1, "the desktop's picture never showed: " + self.journal())
        self.assertTrue(self.command("--deactivate"))
        self.assertTrue(support.wait_until(
            lambda: not any(support.program_of(p) for p in running), 10),
            "wreck did not end: " + self.journal())


if __name__ == "__main__":
    support.main(sys.argv)
