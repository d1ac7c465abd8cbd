"""`wreck /c` on a Wayland desktop: each top-level window of the task is an
xdg_toplevel of its own, framed by us, that sway floats, titles and focuses;
the keys typed into it through a virtual keyboard reach the dialog that has
the focus, and what it saves is what the headless machine saves.

    configure_test.py --program WRECK [--probe PROBE] [unittest arguments]
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

import harness

# The dialog as the headless machine draws it on a screen of the output's
# size: its place there, and its frame's size.
DIALOG = (177, 151, 293, 202)
# The caption's height: below it, a window shows what the headless machine draws.
CAPTION_HEIGHT = 20
OFF = "[Screen Saver.WHOA!]\r\nClear=0\r\n"
# "Clear Screen First" in the dialog, and a point of the caption, from its
# upper left corner.
CLEAR_BOX = (230 - 177, 213 - 151)
CAPTION = (150, 8)
# The caption's colour without the focus.
INACTIVE = (0xFF, 0xFF, 0xFF)


def views(node):
    """sway's windows in its tree, at any depth, floating or tiled."""
    found = []
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        if child.get("type") in ("con", "floating_con") and child.get("pid"):
            found.append(child)
        found += views(child)
    return found


class ConfigureTest(unittest.TestCase):
    def setUp(self):
        self.sway = harness.Compositor(self)

    def ours(self):
        return [v for v in views(self.sway.tree()) if v.get("app_id") == "wreck"]

    def wait_for_view(self, title):
        found = []

        def look():
            found[:] = [v for v in self.ours() if v.get("name") == title]
            return found or not self.wreck.running()
        harness.wait_until(look, harness.START_LIMIT, 0.1)
        self.assertTrue(found, f"no window titled {title}: {self.wreck.stderr()}")
        return found[0]

    def wait_for_count(self, count):
        self.assertTrue(harness.wait_until(lambda: len(self.ours()) == count, 5.0, 0.1),
                        f"not {count} windows of ours: {self.ours()} {self.wreck.stderr()}")

    def keys(self, *argv):
        """wtype with its own arguments: -M alt -k c -m alt is Alt+C. Each
        wtype is a new virtual keyboard, which a client hears of only after
        the seat tells it there is one: the keys wait for it a moment."""
        result = self.sway.run(["wtype", "-s", "150", "-d", "20"] + list(argv))
        self.assertEqual(result.returncode, 0, result.stderr)

    def pointer(self, *commands):
        """The virtual pointer's commands (move X Y, down, up, click, sleep MS)."""
        self.sway.pointer(*commands)

    def view_named(self, title):
        return next((v for v in self.ours() if v.get("name") == title), None)

    def toplevels(self):
        """Our toplevels in the order they were made, each as its title and
        the index of the one it was given as its parent (None for none), as
        the program told the compositor (WAYLAND_DEBUG's record)."""
        made, latest = [], {}
        for m in re.finditer(r"-> xdg_toplevel@(\d+)\.(set_title|set_parent)\(([^)]*)\)|"
                             r"get_toplevel\(new id xdg_toplevel@(\d+)\)", self.wreck.stderr()):
            if m.group(4):
                latest[m.group(4)] = len(made)
                made.append({"title": None, "parent": None})
            elif m.group(2) == "set_title":
                made[latest[m.group(1)]]["title"] = m.group(3).strip('"')
            else:
                parent = re.match(r"xdg_toplevel@(\d+)", m.group(3))
                made[latest[m.group(1)]]["parent"] = latest[parent.group(1)] if parent else None
        return made

    def profile(self):
        with open(os.path.join(self.sway.windows, "control.ini"), newline="") as f:
            return f.read()

    def settled(self, view):
        """The output's picture once two looks a moment apart agree on the view."""
        shots = []

        def same():
            shots.append(self.crop(self.sway.screenshot(), view))
            return len(shots) > 1 and shots[-1] == shots[-2]
        harness.wait_until(same, 5.0, 0.1)
        return shots[-1]

    @staticmethod
    def crop(picture, view):
        r = view["rect"]
        rows = []
        for y in range(r["height"]):
            start = 3 * ((r["y"] + y) * picture.width + r["x"])
            rows.append(picture.rgb[start:start + 3 * r["width"]])
        return harness.Picture(r["width"], r["height"], b"".join(rows))

    @staticmethod
    def below_caption(picture):
        """A window's picture without its caption, whose colours follow the focus."""
        row = 3 * picture.width
        return harness.Picture(picture.width, picture.height - CAPTION_HEIGHT,
                               picture.rgb[CAPTION_HEIGHT * row:])

    def headless_dialog(self, profile=None, script=None):
        """The dialog's pixels as the headless machine draws them, from this
        control.ini and after this input script."""
        folder = tempfile.mkdtemp(prefix="wreck-headless-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        shot = os.path.join(folder, "dialog.png")
        args = [harness.program(self), "--host=headless", "--windows-dir=" + folder,
                "--screen=%dx%d" % (harness.WIDTH, harness.HEIGHT), "--duration=500",
                "--screenshot=" + shot]
        if profile is not None:
            with open(os.path.join(folder, "control.ini"), "w", newline="") as f:
                f.write(profile)
        if script is not None:
            with open(os.path.join(folder, "input.txt"), "w") as f:
                f.write(script)
            args.append("--input=" + os.path.join(folder, "input.txt"))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        run = subprocess.run(args + ["/c"], env=env, capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 124, run.stderr)
        ppm = subprocess.run(["convert", shot, "ppm:-"], capture_output=True, check=True,
                             timeout=30).stdout
        whole = harness.Picture.from_ppm(ppm)
        x, y, width, height = DIALOG
        return self.crop(whole, {"rect": {"x": x, "y": y, "width": width, "height": height}})

    # The dialog is one floating window of its frame's size, titled by its
    # caption, with no frame of sway's, showing what the headless machine
    # draws; Escape ends it.
    def test_the_dialog_is_one_window_of_its_frame_size(self):
        drawn = self.headless_dialog()
        # The protocol as the program speaks it, to see what it asked for.
        self.wreck = harness.Wreck(self.sway, ["/c"], env={"WAYLAND_DEBUG": "client"})
        view = self.wait_for_view("WHOA!")
        self.assertEqual((view["geometry"]["width"], view["geometry"]["height"]), DIALOG[2:])
        self.assertEqual((view["rect"]["width"], view["rect"]["height"]), DIALOG[2:])
        self.assertEqual(view["type"], "floating_con")
        # Decorations of our own: asked for (mode 1 is client_side), and sway
        # draws no border ("csd", or "none" where that is its default).
        self.assertRegex(self.wreck.stderr(), r"zxdg_toplevel_decoration_v1@\d+\.set_mode\(1\)")
        self.assertIn(view["border"], ("csd", "none"))
        self.assertEqual(len(self.ours()), 1)
        self.assertEqual(self.below_caption(self.settled(view)).differs(self.below_caption(drawn)),
                         0.0)
        if os.environ.get("WRECK_E2E_SCREENSHOTS"):
            self.sway.screenshot().write_png(
                os.path.join(os.environ["WRECK_E2E_SCREENSHOTS"], "wayland-configure.png"))
        self.keys("-k", "Escape")
        self.assertEqual(self.wreck.wait(5.0), 1, self.wreck.stderr())

    # At a scale the dialog's window shows each of its pixels as a block of
    # the output's own pixels, the picture the headless machine draws: on an
    # output of scale 2 by itself, at its logical size; with --scale=2 on an
    # output of scale 1, at twice its size. The output is 1280x960, so that
    # the screen of either is the 640x480 the dialog is drawn for.
    def scaled_dialog(self, output_scale, argv, size):
        drawn = self.below_caption(self.headless_dialog())
        result = self.sway.run(["swaymsg", "output", "HEADLESS-1", "resolution", "1280x960"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.sway.set_scale(output_scale)
        self.wreck = harness.Wreck(self.sway, argv, env={"WAYLAND_DEBUG": "client"})
        view = self.wait_for_view("WHOA!")
        # The buffer is at the output's own pixels, so that the compositor
        # shows it one to one and resamples nothing.
        self.assertRegex(self.wreck.stderr(),
                         r"create_buffer\(new id wl_buffer@\d+, 0, %d, %d," %
                         (2 * DIALOG[2], 2 * DIALOG[3]))
        self.assertRegex(self.wreck.stderr(), r"set_buffer_scale\(%s\)" % output_scale)
        self.assertEqual((view["rect"]["width"], view["rect"]["height"]), size)
        self.settled(view)
        # In the output's own pixels: the view's rect times the output's scale.
        out = int(output_scale)
        r = view["rect"]
        window = self.crop(self.sway.screenshot(),
                           {"rect": {"x": r["x"] * out, "y": r["y"] * out,
                                     "width": r["width"] * out, "height": r["height"] * out}})
        self.assertEqual((window.width, window.height), (2 * DIALOG[2], 2 * DIALOG[3]))
        self.assertEqual(window.mixed_blocks(2, window.width, window.height), 0)
        # Below its caption, the headless machine's picture in 2x2 blocks.
        below = harness.Picture(window.width, window.height - 2 * CAPTION_HEIGHT,
                                window.rgb[2 * CAPTION_HEIGHT * 3 * window.width:])
        wrong = sum(1 for y in range(drawn.height) for x in range(drawn.width)
                    if below.at(2 * x, 2 * y) != drawn.at(x, y))
        self.assertEqual(wrong, 0)
        self.keys("-k", "Escape")
        self.assertEqual(self.wreck.wait(5.0), 1, self.wreck.stderr())

    def test_the_dialog_on_an_output_of_scale_2_shows_each_pixel_as_a_block(self):
        self.scaled_dialog("2", ["/c"], DIALOG[2:])

    def test_the_dialog_at_scale_2_on_an_output_of_scale_1_is_twice_its_size(self):
        self.scaled_dialog("1", ["--scale=2", "/c"], (2 * DIALOG[2], 2 * DIALOG[3]))

    # The keyboard's way through the conversation: Change Password is a
    # second window, owned by the dialog, which takes the keys while it
    # stands; two passwords that differ bring a message box owned by it, and
    # once that is gone the keys go to Change Password again. Its OK and the
    # dialog's write control.ini as the headless machine writes it.
    def test_the_keyboard_sets_protection_and_the_password(self):
        self.sway.write_profile(OFF)
        self.wreck = harness.Wreck(self.sway, ["/c"], env={"WAYLAND_DEBUG": "client"})
        self.wait_for_view("WHOA!")
        self.keys("-M", "alt", "-k", "c", "-k", "p", "-k", "s", "-m", "alt")
        change = self.wait_for_view("Change Password")
        self.assertEqual(change["type"], "floating_con")
        self.assertEqual(len(self.ours()), 2)
        self.assertTrue(harness.wait_until(lambda: any(
            v["focused"] and v["name"] == "Change Password" for v in self.ours()), 5.0, 0.1))
        self.keys("Secret42", "-k", "Tab", "Other", "-k", "Return")
        self.wait_for_count(3)
        self.assertEqual(self.toplevels(), [{"title": "WHOA!", "parent": None},
                                            {"title": "Change Password", "parent": 0},
                                            {"title": "Change Password", "parent": 1}])
        self.keys("-k", "Return")
        self.wait_for_count(2)
        # The box leaves the focus in the first field, emptied; Tab selects
        # what the second holds, which the typing replaces.
        self.keys("Secret42", "-k", "Tab", "Secret42", "-k", "Return")
        self.wait_for_count(1)
        self.keys("-k", "Return")
        self.assertEqual(self.wreck.wait(5.0), 1, self.wreck.stderr())
        self.assertEqual(self.profile(), "[Screen Saver.WHOA!]\r\nClear=1\r\nPWProtected=1\r\n"
                         "\r\n[ScreenSaver]\r\nPassword=" + harness.STORED_SECRET42 + "\r\n")

    # Keys repeat in the client on Wayland: a Backspace held empties a field
    # of a dozen characters, where one press would leave eleven and the two
    # passwords would differ.
    def test_a_held_key_repeats(self):
        self.sway.write_profile(OFF)
        self.wreck = harness.Wreck(self.sway, ["/c"])
        self.wait_for_view("WHOA!")
        self.keys("-M", "alt", "-k", "p", "-k", "s", "-m", "alt")
        self.wait_for_view("Change Password")
        self.keys("x" * 12, "-P", "BackSpace", "-s", "1500", "-p", "BackSpace",
                  "Secret42", "-k", "Tab", "Secret42", "-k", "Return")
        self.wait_for_count(1)
        self.keys("-k", "Return")
        self.assertEqual(self.wreck.wait(5.0), 1, self.wreck.stderr())
        self.assertEqual(self.profile(), "[Screen Saver.WHOA!]\r\nClear=0\r\nPWProtected=1\r\n"
                         "\r\n[ScreenSaver]\r\nPassword=" + harness.STORED_SECRET42 + "\r\n")

    # sway's kill is the compositor's close: for the dialog, Cancel, so what
    # was changed is not written. Before it, two boxes ticked one after the
    # other show as the headless machine draws them: each change reached the
    # window whichever of its buffers it came in.
    def test_closing_the_window_is_cancel(self):
        self.sway.write_profile(OFF)
        ticked = self.headless_dialog(OFF, "100 key alt+c\n200 key alt+p\n")
        self.wreck = harness.Wreck(self.sway, ["/c"])
        view = self.wait_for_view("WHOA!")
        for key in ("c", "p"):
            before = self.settled(view)
            self.keys("-M", "alt", "-k", key, "-m", "alt")
            self.assertTrue(harness.wait_until(
                lambda: self.crop(self.sway.screenshot(), view).rgb != before.rgb, 5.0, 0.1))
        self.assertEqual(self.below_caption(self.settled(view)).differs(self.below_caption(ticked)),
                         0.0)
        closed = self.sway.run(["swaymsg", "[app_id=wreck title=WHOA!] kill"])
        self.assertEqual(closed.returncode, 0, closed.stderr)
        self.assertEqual(self.wreck.wait(5.0), 1, self.wreck.stderr())
        self.assertEqual(self.profile(), OFF)

    # A drag on our caption is sway's move of the window; a click then lands
    # on what the dialog shows where it went, and focus going to another
    # client's surface greys the caption until it comes back.
    def test_the_caption_moves_the_window_and_follows_the_focus(self):
        self.sway.write_profile(OFF)
        # A keyboard on the seat all along, without which no client hears
        # where the keyboard's focus is.
        self.sway.start(["wtype", "-s", "60000"])
        self.wreck = harness.Wreck(self.sway, ["/c"])
        start = self.wait_for_view("WHOA!")["rect"]
        self.settled(self.view_named("WHOA!"))
        x, y = start["x"] + 100, start["y"] + CAPTION[1]
        # Held a moment, as a hand holds it.
        self.pointer("move", x, y, "down", "sleep", 400, "move", x + 30, y + 20, "sleep", 100,
                     "move", x + 60, y + 40, "sleep", 200, "up")
        moved = lambda: self.view_named("WHOA!")["rect"]  # noqa: E731
        self.assertTrue(harness.wait_until(
            lambda: (moved()["x"], moved()["y"]) == (start["x"] + 60, start["y"] + 40), 5.0, 0.1),
            f"the window stayed at {moved()}")
        now = moved()
        self.pointer("move", now["x"] + CLEAR_BOX[0], now["y"] + CLEAR_BOX[1], "click")

        view = self.view_named("WHOA!")
        caption = lambda: self.crop(self.sway.screenshot(), view).at(*CAPTION)  # noqa: E731
        active = caption()
        self.assertNotEqual(active, INACTIVE, "the caption is not active with the focus")
        probe = harness.Probe(self.sway)
        self.assertTrue(harness.wait_until(lambda: caption() == INACTIVE, 5.0, 0.1),
                        "the caption stayed active without the focus")
        probe.process.terminate()
        probe.process.wait(5)
        self.assertTrue(harness.wait_until(lambda: caption() == active, 5.0, 0.1),
                        "the caption did not come back")
        # The click ticked the box: OK saves it.
        self.keys("-k", "Return")
        self.assertEqual(self.wreck.wait(5.0), 1, self.wreck.stderr())
        self.assertEqual(self.profile(), "[Screen Saver.WHOA!]\r\nClear=1\r\nPWProtected=0\r\n")

    # The compositor going away ends the dialog, as a stop, and says so.
    def test_the_compositor_going_ends_it_and_says_so(self):
        self.wreck = harness.Wreck(self.sway, ["/c"])
        self.wait_for_view("WHOA!")
        self.sway.sway.terminate()
        self.assertEqual(self.wreck.wait(5.0), 124, self.wreck.stderr())
        self.assertIn("the Wayland compositor closed the connection", self.wreck.stderr())

    # What a compositor must offer for the dialog, and what it need not: no
    # xdg-shell is a display that cannot be used, said so; no xdg-decoration
    # only means there is no one to tell that we draw our own frame.
    def test_without_xdg_shell_it_refuses_and_says_why(self):
        hiding = harness.HiddenGlobals(self.sway, ["xdg_wm_base"])
        self.wreck = harness.Wreck(self.sway, ["/c"], env=hiding.env)
        self.assertEqual(self.wreck.wait(harness.START_LIMIT), 1, self.wreck.stderr())
        self.assertIn("xdg_wm_base", self.wreck.stderr())
        self.assertEqual(self.ours(), [])

    def test_without_xdg_decoration_the_dialog_still_shows(self):
        hiding = harness.HiddenGlobals(self.sway, ["zxdg_decoration_manager_v1"])
        self.wreck = harness.Wreck(self.sway, ["/c"], env=hiding.env)
        view = self.wait_for_view("WHOA!")
        self.assertEqual((view["rect"]["width"], view["rect"]["height"]), DIALOG[2:])
        self.keys("-k", "Escape")
        self.assertEqual(self.wreck.wait(5.0), 1, self.wreck.stderr())


if __name__ == "__main__":
    harness.main(sys.argv)
