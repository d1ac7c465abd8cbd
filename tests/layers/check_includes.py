#!/usr/bin/env python3
"""Checks that every #include in the tree respects the layers.

    check_includes.py ROOT                  check the tree at ROOT
    check_includes.py --self-test FIXTURES  run the checker on each fixture tree

Each source folder owns its headers: public ones, under the folder's include
root, that other layers may use, and private ones beside its sources that only
the folder itself (and tests, bench, fuzz, tools) may use. Which folder may
include which is in ALLOWED; the folders must also not include each other in
a cycle.
"""
import os
import re
import sys

# folder: (include root of its public headers, are headers outside that root private?)
FOLDERS = {
    "module/shell": ("module", False),
    "module/display": ("module", False),
    "module/bitmap": ("module", False),
    "module/resources": ("module", False),
    "win16/include": ("win16/include", False),
    "win16/kernel": ("win16/kernel/include", True),
    "win16/gdi": ("win16/gdi/include", True),
    "win16/user": ("win16/user/include", True),
    "host/include": ("host/include", False),
    "host/core": ("host/core/include", True),
    "host/headless": ("host/headless/include", True),
    "host/x11": ("host/x11/include", True),
    "host/wayland": ("host/wayland/include", True),
    "app": (None, True),
    "companion": (None, True),
    "tests": ("tests", True),
    "bench": (None, True),
    "fuzz": (None, True),
    "tools": (None, True),
    "cmake": (None, True),
}

# These may include anything of ours, private headers too: tests mirror the
# tree and test its insides, and build tools (cmake/, tools/) and benchmarks
# reach into the layers they build or measure.
TEST_LIKE = {"tests", "bench", "fuzz", "tools", "cmake"}

# folder: the other folders it may include ("module/*": any module folder).
ALLOWED = {
    "module/*": ["win16/include", "module/*"],
    "win16/include": [],
    "win16/kernel": ["win16/include", "host/include"],
    "win16/gdi": ["win16/include", "win16/kernel", "host/include"],
    "win16/user": ["win16/include", "win16/kernel", "win16/gdi", "host/include"],
    "host/core": ["host/include", "host/core"],
    "host/headless": ["host/include", "host/core"],
    "host/x11": ["host/include", "host/core"],
    "host/wayland": ["host/include", "host/core"],
    "companion": ["win16/include"],
    "app": ["module/*", "win16/include", "win16/kernel", "win16/gdi", "win16/user",
            "host/include", "host/core", "host/headless", "host/x11", "host/wayland"],
}

# The module is Win16 code: with <...> it may include only the standard library.
CXX_HEADERS = """algorithm any array atomic barrier bit bitset charconv chrono codecvt
    compare complex concepts condition_variable coroutine deque exception execution
    filesystem format forward_list fstream functional future initializer_list iomanip
    ios iosfwd iostream istream iterator latch limits list locale map memory
    memory_resource mutex new numbers numeric optional ostream queue random ranges
    ratio regex scoped_allocator semaphore set shared_mutex source_location span
    sstream stack stdexcept stop_token streambuf string string_view strstream
    syncstream system_error thread tuple type_traits typeindex typeinfo
    unordered_map unordered_set utility valarray variant vector version""".split()
C_HEADERS = """assert complex ctype errno fenv float inttypes iso646 limits locale math
    setjmp signal stdalign stdarg stdbool stddef stdint stdio stdlib string tgmath
    time uchar wchar wctype""".split()
STANDARD_HEADERS = set(CXX_HEADERS) | {"c" + h for h in C_HEADERS} | {h + ".h" for h in C_HEADERS}

SOURCE_EXTENSIONS = (".cpp", ".h", ".c", ".rc")
SKIPPED = "tests/fixtures/layers"  # the fixtures break the rules on purpose
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')

PUBLIC_ROOTS = sorted({root for root, _ in FOLDERS.values() if root and root != "tests"})
PRIVATE_ROOTS = [folder for folder, (_, private) in FOLDERS.items()
                 if private and folder not in TEST_LIKE]


def walk(root):
    """All files under root, as paths relative to it."""
    files = set()
    for top, dirs, names in os.walk(root):
        rel_top = os.path.relpath(top, root).replace(os.sep, "/")
        rel_top = "" if rel_top == "." else rel_top + "/"
        dirs[:] = sorted(d for d in dirs if not d.startswith(".")
                         and not (rel_top == "" and d.startswith("build"))
                         and rel_top + d != SKIPPED)
        files.update(rel_top + name for name in names)
    return files


def folder_of(path):
    """The folder of FOLDERS that owns path (the longest that matches), or None."""
    owners = [f for f in FOLDERS if path.startswith(f + "/")]
    return max(owners, key=len) if owners else None


def is_private(path, folder):
    public_root, private = FOLDERS[folder]
    return private and not (public_root and path.startswith(public_root + "/"))


def layer(folder):
    return "module/*" if folder.startswith("module/") else folder


def resolve(files, includer, name, quoted):
    """The file of ours that the include names, or None.

    Quoted: the includer's folder first, then every include root, the private
    ones too, so that a private header reached by any spelling is found and
    reported. Angle: only the public roots; a bare <png.h> may be the library's.
    Failing those, a name with a folder part matches any file whose path ends
    in it, so that "gdi/dc.h" or <gdi/dc.h> still lands on win16/gdi/dc.h. Tests
    and tools also reach headers through the include folders of the libraries
    they link (tools/art's "artwork.h"), so for them any file of the name will do.
    """
    bases = ([os.path.dirname(includer)] if quoted else []) + PUBLIC_ROOTS
    if quoted:
        bases += ["tests"] + PRIVATE_ROOTS + [""]
    for base in bases:
        path = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
        if not path.startswith("../") and path in files:
            return path
    if "/" in name or (quoted and folder_of(includer) in TEST_LIKE):
        return next((f for f in sorted(files) if f.endswith("/" + name)), None)
    return None


def describe(allowed):
    names = ["the module's folders" if a == "module/*" else a for a in allowed] or ["nothing of ours"]
    return names[0] if len(names) == 1 else ", ".join(names[:-1]) + " and " + names[-1]


def check_include(files, path, folder, quote, name):
    """(resolved target or None, violation message or None) for one include."""
    quoted = quote == '"'
    if not quoted and name in STANDARD_HEADERS:
        return None, None
    target = resolve(files, path, name, quoted)
    if target is None:
        if quoted:
            return None, f'"{name}" does not resolve to any file of ours'
        if layer(folder) == "module/*":
            return None, f"includes <{name}>: module may include only standard library headers with <...>"
        return None, None
    if not quoted:
        return target, f"includes <{name}>, which is our {target}: include our headers with quotes"
    owner = folder_of(target)
    if owner is None:
        return target, f"includes {target}, which is in no folder of the layer table"
    if owner == folder or folder in TEST_LIKE:
        return target, None
    if is_private(target, owner):
        return target, f"includes {target}: private header of {owner}"
    allowed = ALLOWED[layer(folder)]
    if owner not in allowed and layer(owner) not in allowed:
        name = "module" if layer(folder) == "module/*" else folder
        return target, f"includes {target}: {name} may include only {describe(allowed)}"
    return target, None


def cycles(edges):
    """Strongly connected groups of more than one folder (Tarjan)."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph[node]):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while not group or group[-1] != node:
                group.append(stack.pop())
                on_stack.discard(group[-1])
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return groups


def check(root):
    """(violations as (path, line, message), includes checked, files checked)."""
    files = walk(root)
    sources = sorted(f for f in files if f.endswith(SOURCE_EXTENSIONS))
    violations, edges, count = [], {}, 0
    for path in sources:
        folder = folder_of(path)
        if folder is None:
            violations.append((path, 1, "file is in no folder of the layer table"))
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, text in enumerate(source, 1):
                match = INCLUDE.match(text)
                if not match:
                    continue
                count += 1
                target, message = check_include(files, path, folder, *match.groups())
                if message:
                    violations.append((path, number, message))
                owner = target and folder_of(target)
                if owner and owner != folder and folder not in TEST_LIKE:
                    edges.setdefault((folder, owner), []).append((path, number, target))
    for group in cycles(edges):
        for (a, b), sites in sorted(edges.items()):
            if a in group and b in group:
                path, number, target = sites[0]
                more = f" (and {len(sites) - 1} more)" if len(sites) > 1 else ""
                violations.append((path, number, f"includes {target}: folders {', '.join(group)} "
                                                 f"include each other ({a} -> {b}){more}"))
    return sorted(violations), count, len(sources)


def report(root, out):
    violations, count, nfiles = check(root)
    for path, number, message in violations:
        print(f"{path}:{number}: {message}", file=out)
    print(f"includes: {count} checked in {nfiles} files, {len(violations)} violations", file=out)
    return 1 if violations else 0


def self_test(fixtures):
    """Each fixture tree holds expected.txt: "pass", or lines the output must contain."""
    import io
    failures, names = 0, sorted(d for d in os.listdir(fixtures)
                                if os.path.isdir(os.path.join(fixtures, d)))
    for name in names:
        tree = os.path.join(fixtures, name)
        with open(os.path.join(tree, "expected.txt"), encoding="utf-8") as f:
            expected = [line.strip() for line in f if line.strip()]
        out = io.StringIO()
        status = report(tree, out)
        output = out.getvalue()
        if expected == ["pass"]:
            problem = None if status == 0 else "should pass"
        else:
            missing = [e for e in expected if e not in output]
            problem = ("should fail" if status == 0 else
                       f"output lacks {missing[0]!r}" if missing else None)
        if problem:
            failures += 1
            print(f"FAIL {name}: {problem}\n" + "".join("    " + l + "\n" for l in output.splitlines()))
        else:
            print(f"ok   {name}")
    if "clean" not in names:
        failures += 1
        print("FAIL: no clean fixture")
    print(f"self-test: {len(names) - failures} of {len(names)} fixtures as expected")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(argv[2])
    if len(argv) == 2 and not argv[1].startswith("-"):
        return report(argv[1], sys.stdout)
    print("usage:\n" + "\n".join(__doc__.strip().splitlines()[2:4]), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
