"""The Wayland tests' own ground: the compositor shows the desktop they expect,
its clients reach it, and keys typed reach another client's overlay surface
when nothing holds the keyboard (so that a test seeing none there means
something).

    harness_test.py --program WRECK [--probe PROBE] [unittest arguments]
"""

import os
import sys
import unittest

import harness


class HarnessTest(unittest.TestCase):
    def test_the_desktop_is_known_and_the_clients_reach_it(self):
        sway = harness.Compositor(self)
        shot = sway.screenshot()
        self.assertEqual((shot.width, shot.height), (harness.WIDTH, harness.HEIGHT))
        self.assertEqual(shot.share(harness.DESKTOP), 1.0)
        outputs = [node for node in sway.tree()["nodes"] if node["name"] == "HEADLESS-1"]
        self.assertEqual(len(outputs), 1)
        self.assertEqual((outputs[0]["rect"]["width"], outputs[0]["rect"]["height"]),
                         (harness.WIDTH, harness.HEIGHT))
        # Everything runs as the test user, in its own runtime folder.
        self.assertEqual(os.stat(sway.runtime).st_mode & 0o777, 0o700)
        self.assertEqual(os.stat(sway.runtime).st_uid, sway.user.pw_uid)
        with open(f"/proc/{sway.sway.pid}/status") as f:
            uids = next(line for line in f if line.startswith("Uid:")).split()[1:]
        self.assertEqual(set(uids), {str(sway.user.pw_uid)})

    def test_keys_typed_reach_the_probe_on_the_overlay_layer(self):
        sway = harness.Compositor(self)
        probe = harness.Probe(sway)
        shot = sway.screenshot()
        self.assertEqual(shot.at(0, 0), (0xCC, 0x33, 0x33))
        self.assertEqual(shot.at(100, 100), harness.DESKTOP)
        sway.type("ab")
        self.assertTrue(harness.wait_until(lambda: len(probe.keys()) >= 4, 5.0), probe.text())
        # evdev's codes of a and b, each pressed and released.
        self.assertEqual(probe.keys()[:4], ["key 30 pressed", "key 30 released",
                                            "key 48 pressed", "key 48 released"])


if __name__ == "__main__":
    harness.main(sys.argv)
