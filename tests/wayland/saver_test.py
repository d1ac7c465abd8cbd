"""`wreck /s` on a Wayland desktop (sway headless), as a user meets it: it
covers the output and breaks down the desktop it found, a key ends it, the
password when one is set; while it runs no other client gets the keys, and a
crash of the saver child neither uncovers the output nor frees the keyboard.
The program finds the compositor by WAYLAND_DISPLAY alone, as when swayidle
starts it.

    saver_test.py --program WRECK [--probe PROBE] [unittest arguments]
"""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import time
import unittest

import harness

BLACK = (0, 0, 0)
# The password prompt's frame, 265 by 185 pixels centred on the output: a
# black line around a line of the active caption's colour. No glitch draws
# inside the prompt, and none makes that ring whole.
PROMPT = (265, 185)
CAPTION = (0x00, 0x00, 0x80)


class Lock:
    """What the tests of a running saver share; self.sway is the compositor."""

    def start(self, args=("/s",), env=None):
        """The saver, once it covers the output."""
        wreck = harness.Wreck(self.sway, args, env=env)
        # Chance: the first frames may be the desktop; how soon random glitches hide half varies.
        covered = harness.wait_until(
            lambda: not wreck.running() or self.sway.screenshot().share(harness.DESKTOP) < 0.5,
            harness.START_LIMIT, 0.1)
        self.assertTrue(wreck.running(), "it ended: " + wreck.stderr())
        self.assertTrue(covered, "the output was never covered: " + wreck.stderr())
        return wreck

    def assertEndsWith(self, wreck, status, limit=5.0):
        got = wreck.wait(limit)
        self.assertIsNotNone(got, "it did not end: " + wreck.stderr())
        self.assertEqual(got, status, wreck.stderr())

    def assertDesktopBack(self, *others):
        """The desktop shows again, and nothing but it (and the colours of
        other clients' surfaces)."""
        def back():
            shot = self.sway.screenshot()
            return sum(shot.share(c) for c in (harness.DESKTOP,) + others) == 1.0
        self.assertTrue(harness.wait_until(back, 5.0), "the desktop did not come back whole")

    # The glitches draw random colours, each the desktop's by a chance of
    # about one in 2^24, and the noise blocks repeat a dot of one colour in
    # many places: after a few seconds, now and then a handful of pixels are
    # the desktop's colour by chance. The desktop showing through is an
    # area: a strip along one edge of a 320x240 output is 240 pixels.
    CHANCE_PIXELS = 64

    def assertDesktopHidden(self, seconds):
        """No more of the desktop's colour than chance gives, in any picture
        of the output over a while."""
        worst, end = 0, time.monotonic() + seconds
        while time.monotonic() < end:
            shot = self.sway.screenshot()
            worst = max(worst, round(shot.share(harness.DESKTOP) * shot.width * shot.height))
        self.assertLess(worst, self.CHANCE_PIXELS, "pixels of the desktop showed")

    def prompt_shows(self):
        return self.prompt_in(self.sway.screenshot(), 0)

    def prompt_in(self, shot, left):
        """The prompt in the middle of the output at `left` of the shot."""
        width, height = PROMPT
        left, top = left + self.sway.width // 2 - width // 2, self.sway.height // 2 - height // 2
        right, bottom = left + width - 1, top + height - 1
        for ring, colour in enumerate((BLACK, CAPTION)):
            for x in range(left + ring, right - ring + 1):
                if shot.at(x, top + ring) != colour or shot.at(x, bottom - ring) != colour:
                    return False
            for y in range(top + ring, bottom - ring + 1):
                if shot.at(left + ring, y) != colour or shot.at(right - ring, y) != colour:
                    return False
        return True

    def type_password(self, password):
        """A key opens the prompt unless it is open (then what keys typed
        before left in it is erased); the password, then Enter."""
        if self.prompt_shows():
            self.sway.key(*["BackSpace"] * 21)
        else:
            self.sway.key("space")
            self.assertTrue(harness.wait_until(self.prompt_shows, 5.0), "no prompt showed")
        self.sway.type(password)
        self.sway.key("Return")

    def protect_cleared(self):
        """Protected, on black: any pixel of the desktop's colour is the
        desktop showing through."""
        self.sway.write_profile("[Screen Saver.WHOA!]\r\nPWProtected=1\r\nClear=1\r\n"
                                f"[ScreenSaver]\r\nPassword={harness.STORED_SECRET42}\r\n")


    def bind_chord(self):
        """A key binding of the compositor's own, Ctrl+Alt+t, that leaves a
        file; returns what presses it and tells whether it ran."""
        marker = os.path.join(self.sway.home, "chord-ran")
        bound = self.sway.run(["swaymsg", "bindsym", "Ctrl+Alt+t", "exec", "touch " + marker])
        self.assertEqual(bound.returncode, 0, bound.stderr)

        def press():
            chord = self.sway.run(["wtype", "-M", "ctrl", "-M", "alt", "-k", "t",
                                   "-m", "alt", "-m", "ctrl"])
            self.assertEqual(chord.returncode, 0, chord.stderr)
            return harness.wait_until(lambda: os.path.exists(marker), 1.0)
        return press


class SaverTest(Lock, unittest.TestCase):
    def setUp(self):
        self.sway = harness.Compositor(self)

    def test_breaks_down_the_desktop_it_found_and_a_key_ends_it(self):
        self.sway.write_profile("[Screen Saver.WHOA!]\r\nClear=0\r\n")
        desktop = self.sway.screenshot()
        wreck = self.start()
        # Its first frame is the desktop it found through screencopy; within
        # a second the glitches have changed most of it, and what stays (or
        # is copied about) is the desktop's colour, not black. How much stays
        # is chance: runs have kept as little as 1.6 % of it.
        harness.settle(1.5)
        broken = self.sway.screenshot()
        self.assertGreater(broken.differs(desktop), 0.3)
        self.assertGreater(broken.share(harness.DESKTOP), 0.005)
        self.assertGreater(broken.colours(), 16)
        self.assertTrue(wreck.running(), wreck.stderr())
        self.sway.type("a")
        self.assertEndsWith(wreck, 0)
        self.assertDesktopBack()

    # Four colours, one to each quarter of what the output shows: a picture
    # turned, flipped or shrunk puts them in other quarters.
    QUARTERS = ((0xC0, 0x20, 0x20), (0x20, 0xC0, 0x20), (0x20, 0x20, 0xC0), (0xC0, 0xC0, 0x20))

    def quarter_of(self, shot, x, y):
        return (y >= shot.height // 2) * 2 + (x >= shot.width // 2)

    def in_their_quarters(self, shot):
        """Of the pixels of the four colours, the share in their own quarter."""
        own = elsewhere = 0
        for i, p in enumerate(shot.pixels()):
            if p in self.QUARTERS:
                x, y = i % shot.width, i // shot.width
                if self.QUARTERS.index(p) == self.quarter_of(shot, x, y):
                    own += 1
                else:
                    elsewhere += 1
        return own / max(1, own + elsewhere)

    def hold_at_its_first_saver(self, wreck):
        """Stops the keeper the moment it has a child, before the child's
        first frame can be shown; False if it never has one."""
        children = f"/proc/{wreck.pid}/task/{wreck.pid}/children"
        end = time.monotonic() + harness.START_LIMIT
        while time.monotonic() < end:
            try:
                with open(children) as f:
                    if f.read().split():
                        os.kill(wreck.pid, signal.SIGSTOP)
                        return True
            except OSError:
                return False
        return False

    # Too few descriptors for a saver on every output: refused before
    # anything shows, with the reason, rather than covered outputs with no
    # saver behind them and no way in. The lowest limit it takes works.
    def test_too_few_descriptors_are_refused_before_anything_shows(self):
        for outputs in (1, 2):
            with self.subTest(outputs=outputs):
                self.sway = harness.Compositor(self, outputs=outputs)
                self.sway.protect()
                # From 7: below, the sanitizers' runtime of a checking build fails first.
                for limit in range(7, 32):
                    wreck = harness.Wreck(self.sway, ["/s"], descriptors=limit)
                    # Until it ends, or covers the outputs: then it took the lock.
                    covered = harness.wait_until(
                        lambda: not wreck.running() or
                        self.sway.screenshot().share(harness.DESKTOP) < 1.0,
                        harness.START_LIMIT, 0.02)
                    self.assertTrue(covered, "it neither ended nor covered: " + wreck.stderr())
                    if wreck.running():
                        break
                    self.assertEqual(wreck.wait(), 1, wreck.stderr())
                    self.assertIn("too few file descriptors", wreck.stderr())
                self.assertTrue(wreck.running(), "no limit up to 31 was enough")
                self.type_password("Secret42")
                self.assertEndsWith(wreck, 0)
                self.assertNotIn("cannot", wreck.stderr())

    # The desktop it breaks down is the desktop as the user sees it, on an
    # output turned or flipped, or of a fractional scale, as on any other.
    def test_breaks_down_the_desktop_as_a_turned_or_scaled_output_shows_it(self):
        for transform, scale in (("90", None), ("180", None), ("270", None), ("flipped", None),
                                 ("flipped-90", None), ("flipped-180", None),
                                 ("flipped-270", None), ("normal", "1.5"), ("90", "1.5")):
            with self.subTest(transform=transform, scale=scale):
                self.sway = harness.Compositor(self, width=960, height=720)
                if scale:
                    self.sway.set_scale(scale)
                turned = self.sway.run(["swaymsg", "output", "HEADLESS-1", "transform",
                                        transform])
                self.assertEqual(turned.returncode, 0, turned.stderr)
                shown = self.sway.screenshot()
                picture = bytearray()
                for y in range(shown.height):
                    for x in range(shown.width):
                        picture += bytes(self.QUARTERS[self.quarter_of(shown, x, y)])
                path = os.path.join(self.sway.home, "quarters.png")
                harness.Picture(shown.width, shown.height, bytes(picture)).write_png(path)
                painted = self.sway.run(["swaymsg", "output", "HEADLESS-1", "bg", path,
                                         "stretch"])
                self.assertEqual(painted.returncode, 0, painted.stderr)
                self.assertTrue(harness.wait_until(
                    lambda: self.in_their_quarters(self.sway.screenshot()) == 1.0, 5.0))
                self.sway.write_profile("[Screen Saver.WHOA!]\r\nClear=0\r\n")
                wreck = harness.Wreck(self.sway, ["/s"])
                # The keeper held as soon as it has started its saver: the
                # output shows its first picture, the desktop as the saver
                # starts from it, each colour in its quarter.
                self.assertTrue(self.hold_at_its_first_saver(wreck), wreck.stderr())
                try:
                    self.assertGreater(self.in_their_quarters(self.sway.screenshot()), 0.95)
                finally:
                    os.kill(wreck.pid, signal.SIGCONT)
                self.sway.type("a")
                self.assertEndsWith(wreck, 0)

    def test_clear_covers_every_pixel_of_the_output(self):
        # Black under the glitches: the desktop's colour, beyond what chance
        # gives, is the desktop showing through an edge the surface does not
        # reach.
        self.sway.write_profile("[Screen Saver.WHOA!]\r\nClear=1\r\n")
        wreck = self.start()
        self.assertDesktopHidden(1.0)
        # And the glitches play on it.
        self.assertGreater(self.sway.screenshot().colours(), 16)
        self.sway.key("Escape")
        self.assertEndsWith(wreck, 0)

    def test_only_the_right_password_ends_a_protected_saver(self):
        self.sway.protect()
        wreck = self.start()
        self.assertFalse(self.prompt_shows(), "a prompt showed before any key")
        # A key opens the prompt.
        self.sway.key("space")
        self.assertTrue(harness.wait_until(self.prompt_shows, 5.0), "no prompt showed")
        # A wrong password brings the notice; Enter dismisses it, which ends
        # the prompt, and the saver runs on.
        self.sway.type("Secret24")
        self.sway.key("Return")
        harness.settle(0.5)
        self.assertTrue(wreck.running(), wreck.stderr())
        self.sway.key("Return")
        harness.settle(0.5)
        self.assertTrue(wreck.running(), wreck.stderr())
        # Still covered: random glitches over its picture leave a share of it, never half.
        self.assertLess(self.sway.screenshot().share(harness.DESKTOP), 0.5)
        # The right one, in any letter case, ends it.
        self.type_password("sEcReT42")
        self.assertEndsWith(wreck, 0)
        self.assertDesktopBack()

    def assertProbeGetsKeysOnceItEnds(self, probe):
        """After the lock, the probe has the keyboard: it was a live client
        all along, which makes the keys it did not get mean something."""
        self.assertTrue(harness.wait_until(lambda: "enter" in probe.lines(), 5.0), probe.text())
        before = len(probe.keys())
        self.sway.type("z")
        self.assertTrue(harness.wait_until(lambda: len(probe.keys()) >= before + 2, 5.0),
                        probe.text())
        self.assertEqual(probe.keys()[before:], ["key z pressed", "key z released"])

    def test_another_clients_overlay_surface_gets_no_keys_and_stays_under_it(self):
        # The attacker comes while the lock runs: a surface on the overlay
        # layer that asks for the keyboard.
        self.protect_cleared()
        wreck = self.start()
        probe = harness.Probe(self.sway, focused=False)
        harness.settle(0.3)
        self.assertEqual(self.sway.screenshot().share(harness.Probe.COLOUR), 0.0)
        # The first key opens the prompt, the rest fill it.
        self.sway.type("y")
        self.assertTrue(harness.wait_until(self.prompt_shows, 5.0), "no prompt showed")
        self.type_password("Secret42")
        self.assertEndsWith(wreck, 0)
        self.assertEqual(probe.presses(), [], probe.text())
        self.assertProbeGetsKeysOnceItEnds(probe)

    def test_an_overlay_surface_there_before_the_lock_makes_it_refuse(self):
        # sway keeps the keyboard with the oldest keyboard-interactive overlay
        # surface, inhibitor or not: a protected saver that cannot have the
        # keys says the screen is not locked, ends with 1 and leaves the
        # desktop as it was, rather than pose as a lock.
        self.protect_cleared()
        probe = harness.Probe(self.sway)
        wreck = harness.Wreck(self.sway, ["/s"])
        self.assertEqual(wreck.wait(harness.START_LIMIT), 1, wreck.stderr())
        self.assertIn("the screen is not locked", wreck.stderr())
        self.assertDesktopBack(harness.Probe.COLOUR)
        self.assertIsNone(probe.process.poll(), probe.text())

    def test_the_compositors_key_bindings_do_not_run_during_the_lock(self):
        # The input inhibitor's part: without it sway runs its bindings (a
        # terminal, a workspace switch, its exit) whatever has the keyboard.
        self.protect_cleared()
        chord = self.bind_chord()
        wreck = self.start()
        self.assertFalse(chord(), "a binding ran during the lock")
        self.type_password("Secret42")
        self.assertEndsWith(wreck, 0)
        self.assertTrue(chord(), "the binding did not run once the lock ended")

    def test_a_crashed_saver_child_keeps_the_output_covered_and_the_keys(self):
        self.protect_cleared()
        chord = self.bind_chord()
        wreck = self.start()
        probe = harness.Probe(self.sway, focused=False)
        first = wreck.saver_child()
        self.assertIsNotNone(first, "no saver child: " + wreck.stderr())
        os.kill(first, signal.SIGSEGV)
        self.sway.type("q")
        # Covered and held all along, while a new saver starts.
        self.assertDesktopHidden(1.5)
        self.assertTrue(wreck.running(), wreck.stderr())
        second = wreck.saver_child(other=first)
        self.assertIsNotNone(second, "no new saver: " + wreck.stderr())
        self.assertIn("starts again", wreck.stderr())
        harness.settle(0.5)
        self.assertEqual(probe.presses(), [], probe.text())
        self.assertFalse(chord(), "a binding ran after the crash")
        # The new saver asks for the password, which still ends it all.
        self.type_password("Secret42")
        self.assertEndsWith(wreck, 0)
        self.assertDesktopBack(harness.Probe.COLOUR)
        self.assertEqual(probe.presses(), [], probe.text())
        self.assertProbeGetsKeysOnceItEnds(probe)

    def test_a_hung_saver_child_is_replaced_and_the_password_still_works(self):
        # Stopped, as a loop caught for good would be: it says nothing for
        # 5 s, and the keeper kills it and starts another, the output
        # covered all along.
        self.protect_cleared()
        wreck = self.start()
        first = wreck.saver_child()
        self.assertIsNotNone(first, "no saver child: " + wreck.stderr())
        os.kill(first, signal.SIGSTOP)
        self.assertDesktopHidden(8.0)
        self.assertTrue(wreck.running(), wreck.stderr())
        self.assertIsNotNone(wreck.saver_child(other=first), "no new saver: " + wreck.stderr())
        self.type_password("Secret42")
        self.assertEndsWith(wreck, 0)
        self.assertIn("hung", wreck.stderr())
        self.assertDesktopBack()

    def test_a_second_lock_leaves_the_first_holding(self):
        # Another wreck sees the display covered and ends at once with 0,
        # as on X11; the first holds on.
        self.protect_cleared()
        first = self.start()
        second = harness.Wreck(self.sway, ["/s"])
        self.assertEqual(second.wait(harness.START_LIMIT), 0, second.stderr())
        self.assertIn("already covers", second.stderr())
        self.assertTrue(first.running(), first.stderr())
        self.assertDesktopHidden(0.5)
        self.type_password("Secret42")
        self.assertEndsWith(first, 0)

    def test_a_display_another_locker_holds_is_refused(self):
        # The compositor lets one client inhibit input: with swaylock holding
        # it, a protected wreck cannot lock, says why, and ends with 1.
        if not shutil.which("swaylock"):
            self.skipTest("no swaylock (tools/packages.txt)")
        self.protect_cleared()
        swaylock = self.sway.start(["swaylock", "-c", "000000"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.assertTrue(harness.wait_until(
            lambda: self.sway.screenshot().share(BLACK) == 1.0, harness.START_LIMIT, 0.1))
        wreck = harness.Wreck(self.sway, ["/s"])
        self.assertEqual(wreck.wait(harness.START_LIMIT), 1, wreck.stderr())
        self.assertIn("locked already", wreck.stderr())
        self.assertIsNone(swaylock.poll())

class OutputsTest(Lock, unittest.TestCase):
    def test_every_output_is_covered_and_one_plugged_in_during_the_lock_too(self):
        self.sway = sway = harness.Compositor(self, 320, 240, outputs=2, spare=1)
        self.protect_cleared()
        wreck = harness.Wreck(sway, ["/s"])
        self.assertTrue(harness.wait_until(
            lambda: not wreck.running() or sway.screenshot().share(harness.DESKTOP) == 0,
            harness.START_LIMIT, 0.1), "not every output was covered")
        self.assertTrue(wreck.running(), wreck.stderr())
        sway.add_output()
        self.assertTrue(harness.wait_until(
            lambda: (lambda shot: shot.width == 3 * 320 and shot.share(harness.DESKTOP) == 0)(
                sway.screenshot()), 5.0), "the new output was not covered")
        self.assertTrue(wreck.running(), wreck.stderr())
        self.type_password("Secret42")
        self.assertEndsWith(wreck, 0)
        self.assertDesktopBack()

    # An output plugged in while the lock is still being taken (its
    # pictures, the keyboard, the look at what the outputs show) is covered
    # and gets a saver as one plugged in later does. Plugged in at a few
    # moments after the start, so that some land in the middle of it.
    def test_an_output_plugged_in_while_the_lock_starts_is_covered_too(self):
        for delay in (0.0, 0.02, 0.05, 0.1, 0.2):
            with self.subTest(delay=delay):
                self.sway = sway = harness.Compositor(self, 320, 240, outputs=1, spare=1)
                self.protect_cleared()
                wreck = harness.Wreck(sway, ["/s"])
                time.sleep(delay)
                sway.add_output()
                self.assertTrue(harness.wait_until(
                    lambda: (lambda shot: shot.width == 2 * 320 and
                             shot.share(harness.DESKTOP) == 0)(sway.screenshot()), 5.0),
                    "not every output was covered: " + wreck.stderr())
                self.assertTrue(wreck.running(), wreck.stderr())
                self.assertTrue(harness.wait_until(
                    lambda: len(harness.descendants(wreck.pid)) == 2, 5.0),
                    "not a saver for each: " + wreck.stderr())
                self.type_password("Secret42")
                self.assertEndsWith(wreck, 0)

class MonitorsTest(Lock, unittest.TestCase):
    """Two outputs side by side, each with a saver of its own."""

    def setUp(self):
        self.sway = harness.Compositor(self, outputs=2, spare=1)

    def box_at(self, shot, box, left, top):
        width, height, rows = box
        for y in range(0, height, 3):
            row = rows[y]
            for x in range(0, width, 3):
                if shot.at(left + x, top + y) != row[x]:
                    return False
        return True

    def boxes_seen(self, outputs, rounds):
        """How many pictures of `rounds` showed a fake error box in the
        middle of each output, and in the middle of both together."""
        boxes = harness.error_boxes()
        seen = [0] * (outputs + 1)
        for _ in range(rounds):
            shot = self.sway.screenshot()
            width = self.sway.width
            areas = [(n * width, width) for n in range(outputs)] + [(0, outputs * width)]
            for i, (left, span) in enumerate(areas):
                if any(self.box_at(shot, box, left + (span - box[0]) // 2,
                                   (self.sway.height - box[1]) // 2) for box in boxes):
                    seen[i] += 1
            harness.settle(0.1)
        return seen

    def test_every_output_shows_its_own_saver_and_boxes_and_a_key_ends_both(self):
        self.sway.write_profile("[Screen Saver.WHOA!]\r\nClear=1\r\n")
        wreck = self.start()
        self.assertEqual(len(harness.descendants(wreck.process.pid)), 2, "one saver an output")
        seen = self.boxes_seen(2, 20)
        self.assertGreater(seen[0], 0, "the first output showed no box")
        self.assertGreater(seen[1], 0, "the second output showed no box")
        self.assertEqual(seen[2], 0, "a box lay across both outputs")
        self.sway.key("a")
        self.assertEndsWith(wreck, 0)
        self.assertDesktopBack()

    def test_the_prompt_shows_where_the_keys_go_and_a_new_output_gets_a_saver(self):
        self.protect_cleared()
        wreck = self.start()
        # No pointer has been anywhere: the keys go to the first output.
        self.sway.key("space")
        self.assertTrue(harness.wait_until(
            lambda: self.prompt_in(self.sway.screenshot(), 0), 5.0), "no prompt on the first")
        self.assertFalse(self.prompt_in(self.sway.screenshot(), self.sway.width))
        # An output plugged in now gets a saver of its own, black until it
        # draws, never the desktop.
        self.sway.add_output()
        self.assertTrue(harness.wait_until(
            lambda: len(harness.descendants(wreck.process.pid)) == 3, 5.0), wreck.stderr())

        def new_output_draws():
            shot = self.sway.screenshot()
            if shot.width != 3 * self.sway.width:
                return False
            new = [shot.at(x, y) for y in range(0, self.sway.height, 4)
                   for x in range(2 * self.sway.width, 3 * self.sway.width, 4)]
            # Chance: a glitch's random colour can be the desktop's in a few pixels.
            self.assertLess(new.count(harness.DESKTOP), 8, "the desktop showed on the new output")
            return sum(p != BLACK for p in new) > len(new) // 10
        self.assertTrue(harness.wait_until(new_output_draws, 5.0), "the new output stays black")
        self.assertTrue(wreck.running(), wreck.stderr())
        self.assertTrue(self.prompt_in(self.sway.screenshot(), 0), "the prompt went away")
        self.sway.type("Secret42")
        self.sway.key("Return")
        self.assertEndsWith(wreck, 0)
        self.assertDesktopBack()


    def test_the_prompt_moves_when_its_output_goes(self):
        # sway 1.7 headless cannot take an output away ("output X disable"
        # fails to commit, and it has no "unplug"): the lock hears of the
        # first output going through a socket between it and sway that says
        # so, as the compositor does when a monitor is unplugged. sway keeps
        # showing that output, now without the lock's surface.
        self.protect_cleared()
        relay = harness.HiddenGlobals(self.sway)
        wreck = harness.Wreck(self.sway, ["/s"], env=relay.env)
        self.assertTrue(harness.wait_until(
            lambda: not wreck.running() or self.sway.screenshot().share(harness.DESKTOP) < 0.01,
            harness.START_LIMIT, 0.1), "not covered: " + wreck.stderr())
        self.sway.key("space")
        self.assertTrue(harness.wait_until(
            lambda: self.prompt_in(self.sway.screenshot(), 0), 5.0), "no prompt on the first")
        relay.remove_output(0)
        self.assertTrue(harness.wait_until(
            lambda: len(harness.descendants(wreck.process.pid)) == 1, 5.0), wreck.stderr())
        self.assertTrue(harness.wait_until(
            lambda: self.prompt_in(self.sway.screenshot(), self.sway.width), 5.0),
            "the prompt did not move to the other output: " + wreck.stderr())
        self.sway.type("Secret42")
        self.sway.key("Return")
        self.assertEndsWith(wreck, 0)

    def test_an_output_that_changes_size_starts_its_saver_again_at_that_size(self):
        self.protect_cleared()
        wreck = self.start()
        before = harness.descendants(wreck.process.pid)
        self.assertEqual(len(before), 2, wreck.stderr())
        resized = self.sway.run(["swaymsg", "output", "HEADLESS-2", "resolution", "400x300"])
        self.assertEqual(resized.returncode, 0, resized.stderr)

        def restarted():
            now = harness.descendants(wreck.process.pid)
            return len(now) == 2 and len(set(now) & set(before)) == 1
        self.assertTrue(harness.wait_until(restarted, 5.0), "no new saver: " + wreck.stderr())
        # The new saver draws over all of its output at its new size, and the
        # desktop shows nowhere.
        def drawn():
            shot = self.sway.screenshot()
            if shot.width != self.sway.width + 400:
                return False
            new = [shot.at(x, y) for y in range(0, 300, 4)
                   for x in range(self.sway.width, self.sway.width + 400, 4)]
            return sum(p != BLACK for p in new) > len(new) // 10
        self.assertTrue(harness.wait_until(drawn, 5.0), "the resized output stays black")
        self.assertDesktopHidden(1.0)
        self.type_password("Secret42")
        self.assertEndsWith(wreck, 0)


    # As with one output: another client's keyboard-interactive overlay
    # surface there before the lock keeps the keyboard, and a protected
    # saver refuses rather than pose as a lock, whatever the outputs.
    def test_an_overlay_surface_there_before_the_lock_makes_it_refuse_on_two_outputs(self):
        self.protect_cleared()
        probe = harness.Probe(self.sway)
        wreck = harness.Wreck(self.sway, ["/s"])
        self.assertEqual(wreck.wait(harness.START_LIMIT), 1, wreck.stderr())
        self.assertIn("the screen is not locked", wreck.stderr())
        self.assertIsNone(probe.process.poll(), probe.text())

    # An output that changes mode, turns, or moves in the layout while the
    # lock holds never shows the desktop: the cover follows each configure
    # with a black buffer of the new size before anything else, and until
    # it has (here the keeper is held stopped for a while, as a loaded
    # machine may keep it), the compositor shows black past the old one.
    def test_an_output_that_changes_mode_turns_or_moves_shows_no_desktop(self):
        self.protect_cleared()
        wreck = self.start()
        self.assertDesktopHidden(0.5)
        for change in (["resolution", "1280x720"], ["transform", "90"],
                       ["position", "2000", "0"], ["transform", "normal"]):
            with self.subTest(change=change):
                os.kill(wreck.process.pid, signal.SIGSTOP)
                try:
                    result = self.sway.run(["swaymsg", "output", "HEADLESS-2"] + change)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertDesktopHidden(0.5)
                finally:
                    os.kill(wreck.process.pid, signal.SIGCONT)
                self.assertDesktopHidden(1.0)
        self.type_password("Secret42")
        self.assertEndsWith(wreck, 0)


class ScaleTest(Lock, unittest.TestCase):
    # The output's mode, the scale sway is told, the program's arguments,
    # and the scale it must show: each pixel of the saver's screen a block
    # of that many of the output's pixels a side. The prompt (265 x 185)
    # must fit on the saver's screen.
    CASES = (
        ((640, 480), "2", (), 2),              # the output's own
        ((960, 720), "1.5", (), 2),            # rounded to the nearest
        ((960, 720), "1.5", ("--scale=1",), 1),
        ((960, 720), "1", ("--scale=3",), 3),  # the option wins
    )

    def test_each_pixel_is_a_block_of_the_outputs_own_pixels_none_resampled(self):
        for (width, height), output_scale, args, n in self.CASES:
            with self.subTest(output_scale=output_scale, args=args):
                self.sway = harness.Compositor(self, width=width, height=height)
                self.sway.set_scale(output_scale)
                self.protect_cleared()
                wreck = self.start(args + ("/s",))
                self.sway.key("space")
                # The prompt's black line and the caption's line inside it,
                # each one of the saver's pixels wide: n of the output's, of
                # their colours exactly, where the compositor resampling the
                # cover would blend them.
                self.assertTrue(harness.wait_until(lambda: self.prompt_at(n), 5.0),
                                "no prompt of %d-pixel lines: %s" % (n, wreck.stderr()))
                shot = self.sway.screenshot()
                self.assertEqual((shot.width, shot.height), (width, height))
                # And everything the glitches drew is of whole blocks.
                machine = (width // n, height // n)
                self.assertEqual(shot.mixed_blocks(n, machine[0] * n, machine[1] * n), 0)
                # The prompt is open: the password ends it.
                self.sway.type("Secret42")
                self.sway.key("Return")
                self.assertEndsWith(wreck, 0)

    def test_a_click_lands_on_the_saver_pixel_under_the_pointer(self):
        # 960 x 720 pixels at 1.5: 640 x 480 in the compositor's space, the
        # saver's screen 480 x 360, each of its pixels 2 x 2 of the output's.
        # The prompt's corner is at 108,88 of the saver's pixels, its OK
        # button 51..110 x 132..152 from there: the saver's 188,230 is the
        # output's 376,460, the compositor's 251,307.
        self.sway = harness.Compositor(self, width=960, height=720)
        self.sway.set_scale("1.5")
        self.protect_cleared()
        wreck = self.start()
        self.sway.key("space")
        self.assertTrue(harness.wait_until(lambda: self.prompt_at(2), 5.0), "no prompt showed")
        self.sway.type("Secret42")
        harness.settle(0.3)
        self.assertTrue(wreck.running(), wreck.stderr())
        self.sway.pointer("move", 251, 307, "click", span=(640, 480))
        self.assertEndsWith(wreck, 0)

    def test_an_output_whose_scale_changes_gets_a_saver_at_the_new_scale(self):
        self.sway = harness.Compositor(self, width=960, height=720)
        self.protect_cleared()
        wreck = self.start()
        before = harness.descendants(wreck.process.pid)
        self.sway.set_scale("1.5")

        def restarted():
            now = harness.descendants(wreck.process.pid)
            return len(now) == 1 and now != before
        self.assertTrue(harness.wait_until(restarted, 5.0), "no new saver: " + wreck.stderr())
        self.sway.key("space")
        self.assertTrue(harness.wait_until(lambda: self.prompt_at(2), 5.0),
                        "no prompt of 2-pixel lines: " + wreck.stderr())
        self.assertEqual(self.sway.screenshot().mixed_blocks(2, 960, 720), 0)
        self.sway.type("Secret42")
        self.sway.key("Return")
        self.assertEndsWith(wreck, 0)

    def prompt_at(self, n):
        shot = self.sway.screenshot()
        width, height = PROMPT
        left = (shot.width // n) // 2 - width // 2
        top = (shot.height // n) // 2 - height // 2
        for ring, colour in enumerate((BLACK, CAPTION)):
            edges = (left + ring, top + ring, left + width - 1 - ring, top + height - 1 - ring)
            l, t, r, b = (e * n for e in edges)
            # A row across the top edge and a column down the left, through
            # every output pixel of their blocks.
            for dy in range(n):
                if any(shot.at(x, t + dy) != colour for x in range(l, r + n)):
                    return False
            for dx in range(n):
                if any(shot.at(l + dx, y) != colour for y in range(t, b + n)):
                    return False
        return True


class MissingProtocolTest(Lock, unittest.TestCase):
    """Compositors that lack a protocol, made from sway by a socket that
    hides its globals."""

    INHIBITOR = "zwlr_input_inhibit_manager_v1"
    SESSION_LOCK = "ext_session_lock_manager_v1"

    def run_hidden(self, hidden, profile):
        self.sway = harness.Compositor(self)
        self.sway.write_profile(profile)
        hiding = harness.HiddenGlobals(self.sway, hidden)
        return harness.Wreck(self.sway, ["/s"], env=hiding.env)

    def test_without_what_it_needs_it_refuses_says_why_and_shows_nothing(self):
        protected = ("[Screen Saver.WHOA!]\r\nPWProtected=1\r\n"
                     f"[ScreenSaver]\r\nPassword={harness.STORED_SECRET42}\r\n")
        cases = [
            # Neither lock protocol: no lock, so no protected saver.
            ([self.INHIBITOR, self.SESSION_LOCK], protected, r"no way to keep input"),
            # No layer shell (GNOME's, Weston's): nothing can cover the output.
            (["zwlr_layer_shell_v1"], "[Screen Saver.WHOA!]\r\nClear=1\r\n", r"layer shell"),
        ]
        for hidden, profile, why in cases:
            with self.subTest(hidden=hidden):
                wreck = self.run_hidden(hidden, profile)
                self.assertEqual(wreck.wait(harness.START_LIMIT), 1, wreck.stderr())
                self.assertRegex(wreck.stderr(), why)
                self.assertEqual(self.sway.screenshot().share(harness.DESKTOP), 1.0)

    def test_without_a_lock_protocol_an_unprotected_saver_runs(self):
        wreck = self.run_hidden([self.INHIBITOR, self.SESSION_LOCK],
                                "[Screen Saver.WHOA!]\r\nClear=1\r\n")
        self.assertTrue(harness.wait_until(
            lambda: not wreck.running() or self.sway.screenshot().share(harness.DESKTOP) == 0,
            harness.START_LIMIT, 0.1))
        self.assertTrue(wreck.running(), wreck.stderr())
        self.sway.key("Escape")
        self.assertEqual(wreck.wait(5.0), 0, wreck.stderr())

    def test_without_screencopy_the_desktop_it_breaks_down_is_black(self):
        # Not "Clear Screen First": the glitches copy about the picture the
        # compositor gave, and a compositor that gives none gives black.
        wreck = self.run_hidden(["zwlr_screencopy_manager_v1"],
                                "[Screen Saver.WHOA!]\r\nClear=0\r\n")
        def covered():
            shot = self.sway.screenshot()
            return shot if not wreck.running() or shot.share(harness.DESKTOP) == 0 else None
        first = harness.wait_until(covered, harness.START_LIMIT, 0.1)
        self.assertTrue(wreck.running(), wreck.stderr())
        self.assertIsNotNone(first, "the output was never covered")
        # What the glitches leave of the picture it was given is black, and
        # they never bring the desktop's colour in.
        # (How much black the random glitches have covered by then is chance.)
        self.assertGreater(first.share(BLACK), 0.05)
        self.assertDesktopHidden(1.0)
        self.sway.key("Escape")
        self.assertEqual(wreck.wait(5.0), 0, wreck.stderr())


class PeerTest(unittest.TestCase):
    def test_swayidle_starts_it_when_the_desktop_is_idle(self):
        if not shutil.which("swayidle"):
            self.skipTest("no swayidle (tools/packages.txt)")
        sway = harness.Compositor(self)
        sway.write_profile("[Screen Saver.WHOA!]\r\nClear=1\r\n")
        command = "WRECK_WINDOWS_DIR=%s exec %s /s" % (
            shlex.quote(sway.windows), shlex.quote(harness.program(self)))
        sway.start(["swayidle", "timeout", "1", command], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        self.assertTrue(harness.wait_until(
            lambda: sway.screenshot().share(harness.DESKTOP) == 0.0, harness.START_LIMIT, 0.1),
            "the idle desktop was never covered")
        sway.key("Escape")
        self.assertTrue(harness.wait_until(
            lambda: sway.screenshot().share(harness.DESKTOP) == 1.0, 5.0),
            "a key did not end it")

if __name__ == "__main__":
    harness.main(sys.argv)
