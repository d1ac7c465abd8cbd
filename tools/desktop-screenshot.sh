#!/usr/bin/env bash
# Makes docs/screens/x11-desktop.png: `wreck /c` on an X11 desktop, the
# configuration dialog and Change Password each a window of its own, placed
# and stacked by a real window manager (openbox) on a private Xvfb.
#
#   tools/desktop-screenshot.sh [path/to/wreck]
#
# The program is found as tools/screenshots.sh finds it. Needs Xvfb, openbox,
# xdotool, xsetroot, xwd and ImageMagick's convert (tools/packages.txt).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/tools/setup.sh"
if ! wreck=$(wreck_built_program "${1:-}"); then
    echo "desktop-screenshot: no wreck program; build one or name it" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/wreck-desktop-XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the first free number from 90.
display=90
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
export DISPLAY=:$display HOME=$work
Xvfb "$DISPLAY" -screen 0 800x600x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
# wait_for WHAT COMMAND...: up to five seconds for the command to succeed.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 100); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.05
    done
    echo "desktop-screenshot: $what did not come" >&2
    exit 1
}
wait_for "the X server" xdpyinfo
xsetroot -solid '#3a6ea5'
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for "openbox" sh -c 'xprop -root _NET_WORKAREA | grep -q ='

mkdir -p "$work/windows"
printf '[Screen Saver.WHOA!]\r\nPWProtected=1\r\n' >"$work/windows/control.ini"
"$wreck" --windows-dir="$work/windows" /c 2>"$work/wreck.err" &
pids+=($!)
wait_for "the dialog" xdotool search --name '^WHOA!$'
dialog=$(xdotool search --name '^WHOA!$' | head -1)
sleep 0.3
# Set Password..., where the dialog has it.
xdotool mousemove --window "$dialog" 223 161 click 1
wait_for "Change Password" xdotool search --name '^Change Password$'
# The pointer out of the way, and the windows settled.
xdotool mousemove 790 590
sleep 0.5
xwd -root -silent | convert xwd:- "$root/docs/screens/x11-desktop.png"
echo "desktop-screenshot: wrote docs/screens/x11-desktop.png"
