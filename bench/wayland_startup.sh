#!/usr/bin/env bash
# What covering a Wayland desktop costs: the time from exec to the first frame
# with none of the desktop left, and the CPU time of the compositor and of the
# locker's own processes, for `wreck /s` as a lock (password protected, Clear
# Screen First, so that it covers in black as swaylock covers in its colour)
# against swaylock, each on a sway headless of its own, in one run.
#
#   bench/wayland_startup.sh [SECONDS] [WIDTHxHEIGHT]   (5, 1920x1080)
#
# The two take turns ROUNDS times (5), the order alternated, and the medians
# are compared. CPU is counted from exec to covered ("start", read as the
# watcher reports the cover) and over SECONDS after that ("steady": swaylock
# draws nothing until a key comes, the saver draws all along).
#
# OUTPUTS=2 adds runs on a sway of two outputs side by side: wreck@2 (a
# saver for each output) and swaylock@2, watched on the second output (the
# covers of both show in the same commit), against wreck on one.
# Peak MB is the sum of VmHWM over the locker's processes at the end.
#
# X11=1 adds, in the same rounds, wreck as the same lock on an Xvfb of the
# same size (wreck-x11; its server columns are Xvfb's, its time to cover is
# not watched): the saver's steady CPU on Wayland against on X11.
#
# The wreck measured is the one of the build this copy sits in (bench/ ->
# ../app/wreck), else build/release/app/wreck; $WRECK names another. The time
# to cover comes from cover_watch, built beside this copy (or $COVER_WATCH),
# which follows the compositor's frames through screencopy. sway refuses to
# run as root: as root, everything runs as the user the Wayland tests make
# (wreck-wayland). Needs sway, swaylock, grim and wtype (tools/packages.txt).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
wreck=${WRECK:-}
if [[ -z $wreck ]]; then
    wreck=$here/../app/wreck
    [[ -x $wreck ]] || wreck=$here/../build/release/app/wreck
fi
watcher=${COVER_WATCH:-$here/cover_watch}
[[ -x $watcher ]] || watcher=$here/../build/release/bench/cover_watch
seconds=${1:-5}
size=${2:-1920x1080}
rounds=${ROUNDS:-5}
desktop=336699
# "Secret42" as control.ini stores it.
stored=3Bv~P042

for program in "$wreck" "$watcher"; do
    [[ -x $program ]] || { echo "wayland_startup.sh: $program is not there" >&2; exit 2; }
done
for program in sway swaylock grim wtype; do
    command -v $program >/dev/null ||
        { echo "wayland_startup.sh: $program is not installed" >&2; exit 2; }
done

# The user everything runs as, and how to become it.
as_user=()
if [[ $(id -u) == 0 ]]; then
    user=wreck-wayland
    mark="WRECK Wayland tests"
    (
        flock 9
        getent passwd $user >/dev/null ||
            useradd --system --user-group --no-create-home --home-dir /nonexistent \
                --shell /usr/sbin/nologin --comment "$mark" $user
    ) 9>>/run/wreck-wayland-user.lock  # as the tests do: a folder only root may write
    [[ $(getent passwd $user | cut -d: -f5) == "$mark" ]] ||
        { echo "wayland_startup.sh: a user $user exists that the tests did not make" >&2; exit 1; }
    as_user=(setpriv --reuid=$user --regid=$user --clear-groups)
fi

work=$(mktemp -d)
chmod 755 "$work"
sway_pid=
locker=
keyboard=
cleanup() {
    for pid in $locker $keyboard $sway_pid; do kill -KILL "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The program's folder and the watcher, where that user can read them.
mkdir "$work/app"
find "$(dirname "$wreck")" -maxdepth 1 -type f ! -name '*.a' ! -name '*.cmake' \
    -exec cp {} "$work/app/" \;
cp "$watcher" "$work/app/cover_watch"
chmod -R a+rX "$work/app"
wreck=$work/app/$(basename "$wreck")
watcher=$work/app/cover_watch
mkdir -m 700 "$work/windows"
printf '[Screen Saver.WHOA!]\r\nPWProtected=1\r\nClear=1\r\n[ScreenSaver]\r\nPassword=%s\r\n' \
    "$stored" >"$work/windows/control.ini"
outputs=${OUTPUTS:-1}
for n in 1 2; do
    {
        for ((i = 0; i < n; i++)); do
            printf 'output HEADLESS-%d resolution %s position %d 0 bg #%s solid_color\n' \
                $((i + 1)) "$size" $((i * ${size%x*})) "$desktop"
        done
        printf 'xwayland disable\n'
    } >"$work/sway$n.config"
done
[[ ${#as_user[@]} == 0 ]] || chown -R $user:$user "$work/windows"

ticks=$(getconf CLK_TCK)
# utime + stime of a process and every process below it, in clock ticks (the
# fields after the name, which may hold blanks, so counted from the closing
# parenthesis).
tree_cpu() {
    local total=0 pid
    for pid in $1 $(descendants "$1"); do
        total=$((total + $(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{ print $12 + $13 }' || echo 0)))
    done
    echo $total
}
descendants() {
    local child
    for child in $(ps -o pid= --ppid "$1"); do
        echo "$child"
        descendants "$child"
    done
}
in_seconds() { awk -v t="$1" -v k="$ticks" 'BEGIN { printf "%.3f", t / k }'; }

# A clean environment: a runtime folder of its own, no X display. A prefix,
# not a function, so that $! of a command started with it is the command.
clean_env=(env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8)

# start_sway [OUTPUTS]
start_sway() {
    local count=${1:-1}
    rm -rf "$work/run"
    mkdir -m 700 "$work/run"
    [[ ${#as_user[@]} == 0 ]] || chown $user:$user "$work/run"
    "${clean_env[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        WLR_HEADLESS_OUTPUTS="$count" "${as_user[@]}" sway --config "$work/sway$count.config" \
        >"$work/sway.log" 2>&1 &
    sway_pid=$!
    local socket=
    for _ in $(seq 200); do
        socket=$(cd "$work/run" && ls wayland-? 2>/dev/null | head -n1) || true
        [[ -n $socket ]] && break
        sleep 0.05
    done
    [[ -n $socket ]] || { echo "wayland_startup.sh: sway did not start" >&2; cat "$work/sway.log" >&2; exit 1; }
    wayland=(WAYLAND_DISPLAY=$socket)
    # The desktop painted, and a keyboard plugged in as on a desktop.
    for _ in $(seq 200); do
        [[ $(client grim -g "0,0 1x1" -t ppm - 2>/dev/null | tail -c 3 | od -An -tx1 | tr -d ' \n') == "$desktop" ]] && break
        sleep 0.05
    done
    "${clean_env[@]}" "${wayland[@]}" "${as_user[@]}" wtype -s 600000 &
    keyboard=$!
    sleep 0.2
}
client() { "${clean_env[@]}" "${wayland[@]}" "${as_user[@]}" "$@"; }

stop_sway() {
    for pid in $locker $keyboard $sway_pid; do kill -KILL "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    locker= keyboard= sway_pid=
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
row() { printf '%-14s %9s %11s %13s %11s %13s %9s\n' "$@"; }
# The peak resident set of a process and every process below it, in MB.
tree_peak() {
    local total=0 pid
    for pid in $1 $(descendants "$1"); do
        total=$((total + $(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)))
    done
    awk -v k="$total" 'BEGIN { printf "%.1f", k / 1024 }'
}

declare -A figures
# measure NAME COMMAND...: one run on a fresh compositor (of two outputs
# for NAME@2).
measure() {
    local name=$1 count=1
    shift
    [[ $name == *@2 ]] && count=2
    start_sway "$count"
    local s0 covered ms c1 s1 c2 s2
    s0=$(tree_cpu "$sway_pid")
    # To a file: the locker keeps the watcher's output open.
    client env COVER_WATCH_OUTPUT=$((count - 1)) "$watcher" "$desktop" -- "$@" >"$work/covered" 2>"$work/err" ||
        { echo "wayland_startup.sh: $name did not cover" >&2; cat "$work/covered" "$work/err" >&2; exit 1; }
    read -r _ ms locker <"$work/covered"
    c1=$(tree_cpu "$locker") s1=$(tree_cpu "$sway_pid")
    sleep "$seconds"
    c2=$(tree_cpu "$locker") s2=$(tree_cpu "$sway_pid")
    local peak
    peak=$(tree_peak "$locker")
    kill -0 "$locker" 2>/dev/null || { echo "wayland_startup.sh: $name ended" >&2; cat "$work/err" >&2; exit 1; }
    for pid in $(descendants "$locker"); do kill -KILL "$pid" 2>/dev/null || true; done
    stop_sway
    local own_start sway_start own_steady sway_steady
    own_start=$(in_seconds "$c1") sway_start=$(in_seconds $((s1 - s0)))
    own_steady=$(in_seconds $((c2 - c1))) sway_steady=$(in_seconds $((s2 - s1)))
    row "$name" "$ms" "$own_start" "$sway_start" "$own_steady" "$sway_steady" "$peak"
    figures[$name.peak]+=" $peak"
    figures[$name.ms]+=" $ms"
    figures[$name.own_start]+=" $own_start"
    figures[$name.sway_start]+=" $sway_start"
    figures[$name.own_steady]+=" $own_steady"
    figures[$name.sway_steady]+=" $sway_steady"
}

wreck_run() { measure "wreck$1" env WRECK_WINDOWS_DIR="$work/windows" "$wreck" /s; }

# The same lock under Xvfb: CPU over SECONDS after a warm-up of 2 s, as the
# steady figures on Wayland begin once it covers.
x11_run() {
    : >"$work/display"
    Xvfb -displayfd 5 -noreset -nolisten tcp -screen 0 "${size}x24" 5>"$work/display" 2>/dev/null &
    local server=$!
    for _ in $(seq 100); do
        [[ -s $work/display ]] && break
        sleep 0.05
    done
    [[ -s $work/display ]] || { echo "wayland_startup.sh: Xvfb did not start" >&2; exit 1; }
    env -i PATH=/usr/bin:/bin HOME="$work" LANG=C.UTF-8 DISPLAY=":$(head -n1 "$work/display")" \
        WRECK_WINDOWS_DIR="$work/windows" "$wreck" /s 2>"$work/err" &
    locker=$!
    sleep 2
    kill -0 "$locker" 2>/dev/null || { echo "wayland_startup.sh: wreck-x11 ended" >&2; cat "$work/err" >&2; exit 1; }
    local c1 s1 c2 s2 peak
    c1=$(tree_cpu "$locker") s1=$(tree_cpu "$server")
    sleep "$seconds"
    c2=$(tree_cpu "$locker") s2=$(tree_cpu "$server")
    peak=$(tree_peak "$locker")
    for pid in $(descendants "$locker") $locker $server; do kill -KILL "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    locker=
    local own_steady server_steady
    own_steady=$(in_seconds $((c2 - c1))) server_steady=$(in_seconds $((s2 - s1)))
    row wreck-x11 - - - "$own_steady" "$server_steady" "$peak"
    figures[wreck-x11.own_steady]+=" $own_steady"
    figures[wreck-x11.sway_steady]+=" $server_steady"
    figures[wreck-x11.peak]+=" $peak"
}
swaylock_run() { measure "swaylock$1" swaylock -c 000000; }
names=(wreck swaylock)
((outputs == 2)) && names+=(wreck@2 swaylock@2)
x11=${X11:-0}
if ((x11)); then
    command -v Xvfb >/dev/null || { echo "wayland_startup.sh: Xvfb is not installed" >&2; exit 2; }
    names+=(wreck-x11)
fi

echo "$rounds rounds at $size under sway $(sway --version | awk '{ print $3 }') headless" \
    "(pixman), $(nproc) CPUs; CPU in seconds, steady over $seconds s"
row "" "cover ms" "own start" "server start" "own steady" "server steady" "peak MB"
for ((round = 1; round <= rounds; round++)); do
    if ((round % 2)); then
        wreck_run ""; swaylock_run ""
        ((outputs == 2)) && { wreck_run @2; swaylock_run @2; }
        ((x11)) && x11_run
    else
        ((x11)) && x11_run
        ((outputs == 2)) && { swaylock_run @2; wreck_run @2; }
        swaylock_run ""; wreck_run ""
    fi
done

echo "medians"
declare -A middle
for name in "${names[@]}"; do
    for figure in ms own_start sway_start own_steady sway_steady peak; do
        # shellcheck disable=SC2086
        middle[$name.$figure]=$(median ${figures[$name.$figure]:--})
    done
    row "$name" "${middle[$name.ms]}" "${middle[$name.own_start]}" "${middle[$name.sway_start]}" \
        "${middle[$name.own_steady]}" "${middle[$name.sway_steady]}" "${middle[$name.peak]}"
done
# ratios A B: a row of A's medians over B's.
ratios() {
    local out=() figure
    for figure in ms own_start sway_start own_steady sway_steady peak; do
        out+=("$(ratio "${middle[$1.$figure]}" "${middle[$2.$figure]}")")
    done
    row "$1/$2" "${out[@]}"
}
ratios wreck swaylock
if ((x11)); then
    ratios wreck wreck-x11
    # The whole cost of the saver running: its processes and their server.
    awk -v a="${middle[wreck.own_steady]}" -v b="${middle[wreck.sway_steady]}" \
        -v c="${middle[wreck-x11.own_steady]}" -v d="${middle[wreck-x11.sway_steady]}" 'BEGIN {
        printf "steady, saver and server together: wreck %.2f s, wreck-x11 %.2f s, ratio %.2f\n",
            a + b, c + d, (c + d > 0 ? (a + b) / (c + d) : 0) }'
fi
if ((outputs == 2)); then
    ratios wreck@2 wreck
    ratios wreck@2 swaylock@2
fi
