"""The pictures of docs/wayland.md, taken from sway headless with grim: the
configuration dialog as a window of the desktop, then the saver breaking down
that desktop. The glitches are random, so each run makes other pictures.

    tests/wayland/screenshots.py --program build/release/app/wreck [--out docs/screens]
"""

import os
import sys
import unittest

import harness

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "screens")


class Screenshots(unittest.TestCase):
    def test_write_pictures(self):
        sway = harness.Compositor(self, 1280, 720)
        sway.write_profile("[Screen Saver.WHOA!]\r\nClear=0\r\n")
        dialog = harness.Wreck(sway, ["/c"])

        def titled():
            def walk(node):
                yield node
                for child in node.get("nodes", []) + node.get("floating_nodes", []):
                    yield from walk(child)
            return any(n.get("name") == "WHOA!" and n.get("pid") for n in walk(sway.tree()))
        self.assertTrue(harness.wait_until(lambda: not dialog.running() or titled(),
                                           harness.START_LIMIT), dialog.stderr())
        self.assertTrue(dialog.running(), dialog.stderr())
        harness.settle(0.5)
        sway.screenshot().write_png(os.path.join(OUT, "wayland-configure.png"))

        saver = harness.Wreck(sway, ["/s"])
        # Chance: the first frames may be the desktop; how soon random glitches hide half varies.
        self.assertTrue(harness.wait_until(
            lambda: not saver.running() or sway.screenshot().share(harness.DESKTOP) < 0.5,
            harness.START_LIMIT, 0.1), saver.stderr())
        harness.settle(1.0)
        sway.screenshot().write_png(os.path.join(OUT, "wayland-saver.png"))
        sway.key("Escape")
        self.assertEqual(saver.wait(5.0), 0, saver.stderr())


if __name__ == "__main__":
    argv = list(sys.argv)
    if "--out" in argv:
        i = argv.index("--out")
        OUT = argv[i + 1]
        del argv[i:i + 2]
    harness.main(argv + ["Screenshots.test_write_pictures"])
