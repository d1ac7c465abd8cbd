"""The Wayland tests' own ground: the compositor shows the desktop they expect,
its clients reach it, and keys typed reach another client's overlay surface
when nothing holds the keyboard (so that a test seeing none there means
something).

    harness_test.py --program WRECK [--probe PROBE] [unittest arguments]
"""

import os
import re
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
        self.assertEqual(probe.keys(), ["key a pressed", "key a released",
                                        "key b pressed", "key b released"])

    def test_a_hidden_global_is_gone_and_the_rest_works_through_the_hiding_socket(self):
        sway = harness.Compositor(self)
        hiding = harness.HiddenGlobals(sway, ["zwlr_input_inhibit_manager_v1"])

        def interfaces(env=None):
            listing = sway.run(["wayland-info"], env=env)
            self.assertEqual(listing.returncode, 0, listing.stderr)
            return re.findall(r"interface: '(\w+)'", listing.stdout.decode())
        everything = interfaces()
        self.assertIn("zwlr_input_inhibit_manager_v1", everything)
        self.assertEqual(interfaces(hiding.env),
                         [i for i in everything if i != "zwlr_input_inhibit_manager_v1"])
        # A client that shares memory and gets a keymap (file descriptors
        # both ways) works through it.
        sway.env.update(hiding.env)
        probe = harness.Probe(sway)
        sway.key("Return")
        self.assertTrue(harness.wait_until(lambda: len(probe.keys()) >= 2, 5.0), probe.text())
        self.assertEqual(probe.keys(), ["key Return pressed", "key Return released"])


if __name__ == "__main__":
    harness.main(sys.argv)
