#!/usr/bin/env bash
# Remakes the pictures in docs/screens/ with a built `wreck`: each one is a
# headless run in a fresh Windows directory, driven by an input script, most
# of them the very scripts the tests of whole runs play (tests/fixtures/
# scripts), so the README shows what those tests check. (x11-configure.png
# is not made here: the X11 end-to-end tests take it on a real display; nor is
# x11-desktop.png, which tools/desktop-screenshot.sh makes under openbox.)
#
#   tools/screenshots.sh [path/to/wreck]
#
# Without an argument it takes $WRECK, else the program of ./run's build
# (build/release), else that of ./test's (build/test). The build is not
# made here. Runs are on virtual time from tick count 0, so the same program
# makes the same pictures; the saver's frame is a moment when one of its
# fake error boxes is on screen, and a change to the saver's drawing may
# move that moment (see `saver` below).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scripts="$root/tests/fixtures/scripts"
screens="$root/docs/screens"
help_file="$root/win16/windir/control.hlp"

source "$root/tools/setup.sh"
if ! wreck=$(wreck_built_program "${1:-}"); then
    echo "screenshots: no wreck program; build one (./run --help does) or name it" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/wreck-screens-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$screens"

# control.ini texts, with the line ends Windows writes.
protected=$'[Screen Saver.WHOA!]\r\nPWProtected=1\r\n'
# "Secret42" stored, in its encoded form.
stored=$'[Screen Saver.WHOA!]\r\nPWProtected=1\r\n\r\n[ScreenSaver]\r\nPassword=3Bv~P042\r\n'

# shot NAME INI HELP SCRIPT SHOT COMMAND-LINE [OPTION...]
#   NAME     the picture: docs/screens/NAME.png
#   INI      the text of control.ini ("" for none)
#   HELP     "help" to put control.hlp in the Windows directory, "-" not to
#            (the program's own copy is kept out of every run: an empty data folder)
#   SCRIPT   a script of tests/fixtures/scripts, or "-" for one on stdin
#   SHOT     the file that the script's screenshot line writes
shot() {
    local name=$1 ini=$2 help=$3 script=$4 picture=$5 command=$6
    shift 6
    local run="$work/$name"
    mkdir -p "$run/windows"
    if [[ -n "$ini" ]]; then printf '%s' "$ini" > "$run/windows/control.ini"; fi
    if [[ "$help" == help ]]; then cp "$help_file" "$run/windows/"; fi
    if [[ "$script" == - ]]; then
        script="$run/input.txt"
        cat > "$script"
    else
        script="$scripts/$script"
    fi
    local status=0
    (cd "$run" && env -u DISPLAY WRECK_DATA_DIR="$run/data" "$wreck" --host=headless \
        --windows-dir="$run/windows" --input="$script" "$@" -- "$command" \
        > "$run/out.txt" 2> "$run/err.txt") || status=$?
    if [[ ! -f "$run/$picture" ]]; then
        echo "screenshots: $name: the run (status $status) took no $picture:" >&2
        cat "$run/err.txt" >&2
        exit 1
    fi
    cp "$run/$picture" "$screens/$name.png"
    echo "docs/screens/$name.png"
}

# The configuration dialog as it opens with protection on.
shot configure "$protected" - - shot.png /c <<'EOF'
300 screenshot shot.png
400 key Escape
EOF

shot change-password "" - first-password.txt change-first.png /c
shot change-password-mismatch "" - first-password.txt mismatch.png /c
shot change-password-change "$stored" - change-password.txt change.png /c
shot change-password-wrong-old "$stored" - change-password.txt wrong-old.png /c
shot change-password-no-help "$protected" - help-f1.txt help.png /c
shot password-prompt "$stored" - protected-saver.txt prompt-a.png /s --duration=10000
shot incorrect-password "$stored" - protected-saver.txt notice.png /s --duration=10000

# The saver over the desktop with a fake error box up: at 800 ms from tick
# count 0 the "Unrecoverable system fault" box is on screen.
shot saver "" - - shot.png /s --clear=0 <<'EOF'
800 screenshot shot.png
900 key space
EOF

# Two monitors side by side, each with a saver of its own: at 800 ms from
# tick count 0 each shows a fake error box in its own middle.
mkdir -p "$work/monitors/windows"
(cd "$work/monitors" && env -u DISPLAY WRECK_DATA_DIR="$work/monitors/data" "$wreck" \
    --host=headless --windows-dir="$work/monitors/windows" --clear=0 \
    --monitors=640x480+0+0,640x480+640+0 --duration=800 --screenshot=shot.png -- /s \
    > "$work/monitors/out.txt" 2> "$work/monitors/err.txt") || true
if [[ ! -f "$work/monitors/shot.png" ]]; then
    echo "screenshots: monitors: the run took no shot.png:" >&2
    cat "$work/monitors/err.txt" >&2
    exit 1
fi
cp "$work/monitors/shot.png" "$screens/monitors.png"
echo "docs/screens/monitors.png"
