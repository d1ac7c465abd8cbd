"""The program as it is installed: `cmake --install` into a DESTDIR, the
manual page it brings, and the Debian package CPack makes of the same files.

    install_test.py --build DIR --source DIR --version V [unittest arguments]
"""

import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import unittest

import support

# What an install holds, relative to its prefix.
INSTALLED = [
    "bin/wreck",
    "lib/wreck/pxwabout.so",
    "share/wreck/control.hlp",
    "share/xscreensaver/config/wreck.xml",
    "libexec/xscreensaver/wreck",
    "share/man/man1/wreck.1.gz",
    "share/doc/wreck/README.md",
    "share/doc/wreck/docs/xscreensaver.md",
]

# The configuration dialog's About button, pressed from the keyboard: from
# Clear Screen First, Tab goes to Password Protected, then past the disabled
# Set Password to Cancel, then to About. What shows then is the maker's box
# when the library was found, and only the dialog when not.
ABOUT_SCRIPT = """\
100 key Tab
150 key Tab
200 key Tab
250 key space
600 screenshot about.png
700 key Return
800 key Escape
"""


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.work = support.scratch(self)
        self.prefix = support.install(self, os.path.join(self.work, "root"))

    def run_program(self, program, name, script, command_line, profile=""):
        """A headless run of `program` in a folder of its own, driven by the
        script, with this control.ini; returns the run's folder and its
        result."""
        run_dir = os.path.join(self.work, name)
        os.makedirs(os.path.join(run_dir, "windows"))
        with open(os.path.join(run_dir, "windows", "control.ini"), "w") as f:
            f.write(profile)
        with open(os.path.join(run_dir, "input.txt"), "w") as f:
            f.write(script)
        result = support.run([program, "--input=input.txt", "--", command_line], cwd=run_dir,
                             env=support.headless_env(os.path.join(run_dir, "windows")))
        return run_dir, result

    def picture(self, run_dir, name):
        path = os.path.join(run_dir, name)
        self.assertTrue(os.path.isfile(path), f"no {name} in {run_dir}")
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def test_installs_every_file_where_it_belongs(self):
        for relative in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, relative)), relative)
        self.assertTrue(os.access(os.path.join(self.prefix, "bin/wreck"), os.X_OK))
        # XScreenSaver's folder holds a link to the program, relative, so that
        # the tree works wherever it is unpacked.
        link = os.path.join(self.prefix, "libexec/xscreensaver/wreck")
        self.assertEqual(os.readlink(link), "../../bin/wreck")
        # Every picture and page the README links to is there beside it.
        doc = os.path.join(self.prefix, "share/doc/wreck")
        with open(os.path.join(doc, "README.md")) as f:
            links = re.findall(r"\]\(((?!https?:)[^)#]+)", f.read())
        self.assertTrue(links)
        for target in links:
            self.assertTrue(os.path.exists(os.path.join(doc, target)), target)

    def test_the_installed_saver_runs_and_a_key_ends_it(self):
        for program in ("bin/wreck", "libexec/xscreensaver/wreck"):
            _, result = self.run_program(os.path.join(self.prefix, program),
                                         program.replace("/", "-"), "300 key space\n", "/s")
            self.assertEqual(result.returncode, 0, program + ": " + result.stderr)

    def test_help_and_about_come_from_their_installed_places(self):
        # The same installation without its help file and About library: the
        # pictures of the installed one must differ from these, and be those
        # of the build tree's program, which has both beside it.
        bare = os.path.join(self.work, "bare")
        shutil.copytree(self.prefix, bare, symlinks=True)
        os.remove(os.path.join(bare, "lib/wreck/pxwabout.so"))
        os.remove(os.path.join(bare, "share/wreck/control.hlp"))
        with open(os.path.join(support.SOURCE_DIR, "tests/fixtures/scripts/help-f1.txt")) as f:
            help_script = f.read()
        built = os.path.join(support.BUILD_DIR, "app/wreck")
        # Change Password, where F1 asks for help, needs protection on.
        protected = "[Screen Saver.WHOA!]\r\nPWProtected=1\r\n"
        cases = [("help", help_script, protected, "help.png"),
                 ("about", ABOUT_SCRIPT, "", "about.png")]
        for what, script, profile, shot in cases:
            pictures = {}
            for tree, program in (("installed", os.path.join(self.prefix, "bin/wreck")),
                                  ("link", os.path.join(self.prefix, "libexec/xscreensaver/wreck")),
                                  ("bare", os.path.join(bare, "bin/wreck")),
                                  ("built", built)):
                run_dir, result = self.run_program(program, f"{what}-{tree}", script, "/c",
                                                   profile)
                if tree != "bare":
                    self.assertEqual(result.returncode, 1, f"{what}, {tree}: {result.stderr}")
                pictures[tree] = self.picture(run_dir, shot)
            self.assertNotEqual(pictures["installed"], pictures["bare"], what)
            self.assertEqual(pictures["installed"], pictures["built"], what)
            self.assertEqual(pictures["link"], pictures["installed"], what)

    def test_the_manual_page_renders_without_warnings_and_covers_every_option(self):
        page = os.path.join(self.prefix, "share/man/man1/wreck.1.gz")
        with gzip.open(page, "rt") as f:
            source = f.read()
        self.assertIn(f'"wreck {support.VERSION}"', source.splitlines()[0])
        lint = subprocess.run(["groff", "-man", "-ww", "-z"], input=source,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual((lint.returncode, lint.stderr), (0, ""))
        env = dict(os.environ, LANG="C", LC_ALL="C", MANWIDTH="80")
        shown = support.run(["man", "-l", "-P", "cat", page], env=env, timeout=30)
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        text = shown.stdout
        for section in ("NAME", "SYNOPSIS", "OPTIONS", "INPUT SCRIPT", "EXIT STATUS",
                        "ENVIRONMENT", "FILES", "SCREEN SAVERS AND LOCKS"):
            self.assertRegex(text, rf"(?m)^{section}$")
        for recipe in ("XScreenSaver", "xss-lock", "xsecurelock"):
            self.assertRegex(text, rf"(?m)^   {recipe}$")
        # Every option the program's own --help names, and every exit status.
        help_text = support.run([os.path.join(self.prefix, "bin/wreck"), "--help"]).stdout
        options = set(re.findall(r"(?m)^  (--?[a-z][a-z-]*)", help_text))
        self.assertIn("--window-id", options)
        for option in sorted(options):
            self.assertIn(option, text)
        statuses = help_text[help_text.index("Exit status:"):].split("\n\n")[0]
        for status in set(re.findall(r"\b\d+\b", statuses)):
            self.assertRegex(text, rf"(?m)^       {status}\b")


class PackageTest(unittest.TestCase):
    def test_the_debian_package_holds_the_installed_files_and_their_dependencies(self):
        if not shutil.which("dpkg-shlibdeps"):
            self.skipTest("no dpkg-shlibdeps (Debian package dpkg-dev)")
        work = support.scratch(self)
        made = support.run(["cpack", "-G", "DEB", "-B", work, "--config",
                            os.path.join(support.BUILD_DIR, "CPackConfig.cmake")], timeout=300)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        debs = [name for name in os.listdir(work) if name.endswith(".deb")]
        self.assertEqual(len(debs), 1, os.listdir(work))
        deb = os.path.join(work, debs[0])
        self.assertRegex(debs[0], rf"^wreck_{re.escape(support.VERSION)}_[a-z0-9]+\.deb$")

        def field(name):
            return support.run(["dpkg-deb", "-f", deb, name]).stdout.strip()

        self.assertEqual(field("Package"), "wreck")
        self.assertEqual(field("Version"), support.VERSION)
        depends = {d.split()[0] for d in field("Depends").split(", ")}
        for library in ("libc6", "libstdc++6", "libx11-6", "libxext6", "libpng16-16", "libgif7",
                        "libwebp7"):
            self.assertIn(library, depends)
        # The recorder writes WebP animations itself: libwebp's muxer is no
        # dependency.
        self.assertNotIn("libwebpmux3", depends)

        # The same files as an install under /usr, and the program in it
        # runs from where the package puts it.
        listing = support.run(["dpkg-deb", "-c", deb]).stdout
        files = set(re.findall(r"\./usr/(\S+)", listing))
        for relative in INSTALLED:
            self.assertIn(relative, files)
        self.assertIn("libexec/xscreensaver/wreck -> ../../bin/wreck", listing)
        staged = support.install(self, os.path.join(work, "staged"), prefix="/usr")
        installed = set()
        for folder, _, names in os.walk(staged):
            for name in names:
                installed.add(os.path.relpath(os.path.join(folder, name), staged))
        self.assertEqual({f for f in files if not f.endswith("/")}, installed)

        unpacked = os.path.join(work, "unpacked")
        subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True, timeout=60)
        windows = os.path.join(work, "windows")
        with open(os.path.join(work, "input.txt"), "w") as f:
            f.write("300 key space\n")
        result = support.run([os.path.join(unpacked, "usr/bin/wreck"), "--input=input.txt", "/s"],
                             cwd=work, env=support.headless_env(windows))
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    support.main(sys.argv)
