"""The program's three descriptions of itself agree: the manual page, `wreck
--help` and the README list the same options, each for the same machines
(headless only, X11 only, or all), the same machines for --host, and the
same exit statuses; the package description knows every machine the
program runs on; and the recipes the pages give work as written where this
machine allows.

    docs_test.py --build DIR --source DIR --version V [unittest arguments]
"""

import os
import re
import subprocess
import sys
import unittest

import support

# An option as the three pages write it: one or two dashes, then words.
OPTION = re.compile(r"(?<![\w-])(--?[a-z][a-z-]*[a-z])")
# The machines an option is for, as the first word of what it does says.
SCOPES = ("headless:", "x11:", "wayland:")


def scope_of(description):
    first = description.strip().split(" ", 1)[0].lower()
    return first if first in SCOPES else ""


def entry(head, description):
    """(its forms, the machines it is for, what it says) of one option."""
    return frozenset(OPTION.findall(head)), scope_of(description), head + " " + description


def help_text():
    program = os.path.join(support.BUILD_DIR, "app", "wreck")
    result = support.run([program, "--help"])
    assert result.returncode == 0, result.stderr
    return result.stdout


def help_blocks(text, title):
    """The entries of a block of --help: two spaces, the head, and the
    description after two spaces more or on the lines below."""
    block = text[text.index(title):].split("\n\n")[0].splitlines()[1:]
    entries = []
    for line in block:
        if re.match(r"^  \S", line):
            head, _, description = line.strip().partition("  ")
            entries.append([head.strip(), description.strip()])
        elif entries:
            entries[-1][1] += " " + line.strip()
    return entries


def manual_text():
    page = os.path.join(support.BUILD_DIR, "docs", "wreck.1")
    env = dict(os.environ, LANG="C", LC_ALL="C", MANWIDTH="200")
    result = support.run(["man", "-l", "-P", "cat", page], env=env, timeout=30)
    assert result.returncode == 0, result.stderr
    # Words broken at the end of a line are read whole.
    return re.sub(r"\u2010\n *", "", result.stdout)


def manual_section(text, name):
    lines = text.splitlines()
    start = lines.index(name) + 1
    end = next(i for i in range(start, len(lines)) if re.match(r"^[A-Z]", lines[i]))
    return lines[start:end]


def manual_entries(text, name):
    """The tagged paragraphs of a section: the tag seven columns in, what it
    says at fourteen (on the tag's own line when the tag is short)."""
    entries = []
    for line in manual_section(text, name):
        if re.match(r"^ {7}\S", line):
            if len(line) > 14 and line[13] == " " and line[14] != " " and \
                    " " not in line[7:13].strip():
                entries.append([line[7:13].strip(), line[14:].strip()])
            else:
                entries.append([line.strip(), ""])
        elif re.match(r"^ {14}\S", line) and entries:
            entries[-1][1] += " " + line.strip()
    return entries


def readme():
    with open(os.path.join(support.SOURCE_DIR, "README.md")) as f:
        return f.read()


def readme_table(text, header):
    """The rows of the table under that header line, as (first cell, the rest)."""
    lines = text.splitlines()
    start = lines.index(header) + 2
    rows = []
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in re.split(r"(?<!\\)\|", line.strip("|"))]
        rows.append([cells[0].replace("`", ""), " ".join(cells[1:]).replace("`", "")])
    return rows


def statuses(entries):
    """The numbered exit statuses and what each says."""
    return {head: says for head, says in entries if re.fullmatch(r"\d+|128\+N", head)}


class DocsAgreeTest(unittest.TestCase):
    def pages(self):
        help_ = help_text()
        manual = manual_text()
        text = readme()
        options = {
            "--help": [entry(h, d) for h, d in help_blocks(help_, "Options")],
            "the manual page": [entry(h, d) for h, d in manual_entries(manual, "OPTIONS")
                                if h.startswith("-")],
            "the README": [entry(h, d) for h, d in readme_table(text, "| option | meaning |")],
        }
        exits = {
            "--help": statuses(help_blocks(help_, "Exit status:")),
            "the manual page": statuses(manual_entries(manual, "EXIT STATUS")),
            "the README": statuses(readme_table(text, "| status | when |")),
        }
        return {"--help": help_, "the manual page": manual, "the README": text}, options, exits

    def test_they_list_the_same_options_for_the_same_machines(self):
        _, options, _ = self.pages()
        listed = {page: {(forms, scope) for forms, scope, _ in found}
                  for page, found in options.items()}
        everything = set().union(*listed.values())
        for page, found in listed.items():
            self.assertEqual(sorted(map(repr, everything - found)), [], f"missing in {page}")
        names = set().union(*(forms for forms, _ in everything))
        for needed in ("--host", "--duration", "--root", "-root", "--window-id", "-window-id",
                       "--clear", "-clear", "-no-clear", "--no-clear", "--help", "--version"):
            self.assertIn(needed, names)
        # --duration works on every machine; --desktop, --input and
        # --start-ticks only on the headless one.
        scopes = {name: scope for forms, scope in everything for name in forms}
        self.assertEqual(scopes["--duration"], "")
        for name in ("--desktop", "--input", "--start-ticks", "--screen"):
            self.assertEqual(scopes[name], "headless:", name)
        for name in ("--root", "--window-id"):
            self.assertEqual(scopes[name], "x11:", name)
        # --host names the same three machines everywhere.
        for page, found in options.items():
            host = next(says for forms, _, says in found if "--host" in forms)
            machines = set(re.findall(r"--host=([a-z0-9|]+)", host))
            machines = set("|".join(machines).split("|"))
            self.assertEqual(machines, {"x11", "wayland", "headless"}, page)
            self.assertIn("WAYLAND_DISPLAY", host, page)

    def test_they_list_the_same_exit_statuses_wayland_included(self):
        _, _, exits = self.pages()
        for page, found in exits.items():
            self.assertEqual(set(found), {"0", "1", "2", "70", "124", "128+N"}, page)
            for status in ("0", "1", "128+N"):
                self.assertIn("Wayland", found[status], f"{page}, status {status}")
            self.assertIn("--duration", found["124"], page)

    def test_each_knows_wayland_and_so_does_the_package(self):
        texts, _, _ = self.pages()
        for page, text in texts.items():
            self.assertTrue("WAYLAND_DISPLAY" in text, page)
            if page != "--help":
                self.assertTrue("swayidle timeout 300 'wreck /s'" in text, page)
        name = manual_section(texts["the manual page"], "NAME")[0]
        self.assertIn("Wayland", name)
        with open(os.path.join(support.BUILD_DIR, "CPackConfig.cmake")) as f:
            package = f.read()
        for field in ("CPACK_PACKAGE_DESCRIPTION_SUMMARY", "CPACK_PACKAGE_DESCRIPTION"):
            value = re.search(rf'set\({field} "([^"]*)"', package).group(1)
            self.assertIn("Wayland", value, field)

    def test_the_recipes_say_the_same(self):
        texts, _, _ = self.pages()
        with open(os.path.join(support.SOURCE_DIR, "docs", "xscreensaver.md")) as f:
            texts["docs/xscreensaver.md"] = f.read()
        with open(os.path.join(support.SOURCE_DIR, "docs", "locking.md")) as f:
            texts["docs/locking.md"] = f.read()
        for page in ("the manual page", "the README", "docs/locking.md"):
            self.assertTrue("xss-lock --transfer-sleep-lock -- wreck /s" in texts[page], page)
            self.assertTrue("systemd-logind" in texts[page], page)
        for page in ("the manual page", "the README", "docs/xscreensaver.md"):
            flat = " ".join(texts[page].split())
            self.assertTrue("Blank After" in flat, page)
            self.assertTrue("grabDesktopImages: True" in flat, page)
            self.assertTrue(re.search(r"Clear Screen First.{0,80}on until you turn it off",
                                      flat), page)
        for page in ("--help", "the manual page", "the README"):
            self.assertTrue("xwininfo -children" in " ".join(texts[page].split()), page)

    def test_the_help_file_names_the_default_settings_file(self):
        with open(os.path.join(support.SOURCE_DIR, "win16", "windir", "control.hlp")) as f:
            topic = f.read()
        self.assertIn("CONTROL.INI in your Windows directory", topic)
        self.assertIn("~/.config/wreck/control.ini", topic)
        self.assertIn("else ~/.config/wreck", help_text())


class RecipeTest(unittest.TestCase):
    def test_the_wrapper_recipe_of_locking_md_works_in_a_fresh_home(self):
        with open(os.path.join(support.SOURCE_DIR, "docs", "locking.md")) as f:
            text = f.read()
        block = next(b for b in re.findall(r"```\n(.*?)```", text, re.S) if "saver_wreck" in b)
        # All of it but starting xsecurelock itself.
        steps = [line for line in block.splitlines() if not line.startswith("XSECURELOCK_SAVER=")]
        home = support.scratch(self)
        result = subprocess.run(["sh", "-e"], input="\n".join(steps) + "\n", text=True,
                                capture_output=True, env={"HOME": home, "PATH": "/usr/bin:/bin"},
                                cwd=home, timeout=30)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        wrapper = os.path.join(home, ".local", "bin", "saver_wreck")
        self.assertTrue(os.access(wrapper, os.X_OK))
        with open(wrapper) as f:
            self.assertEqual(f.read(), "#!/bin/sh\nexec wreck --root\n")


if __name__ == "__main__":
    support.main(sys.argv)
