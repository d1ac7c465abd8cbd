#!/usr/bin/env bash
# How fast a locker hides the desktop, and how much memory it holds: `wreck
# /s` against i3lock and xsecurelock, taking turns on the same Xvfb.
#
#   bench/x11_startup.sh [WIDTHxHEIGHT...]   (1920x1080 3840x2160)
#   bench/x11_startup.sh --check     (one round at 640x480: does it still work)
#
# The time: x11_cover_watch paints a known picture on the root, starts the
# program and reads the screen back through MIT-SHM until none of the picture
# is left where it was (see x11_cover_watch.cpp). ROUNDS (7) rounds, the order
# reversed every other round; printed are the medians of exec to covered, of
# the first full-screen window mapped to covered (0 when covered in the read
# that showed the map), and the ratios. wreck runs
# with "Clear Screen First" on (with it off it shows the desktop by design),
# i3lock with -c 000000 (black, as the others), xsecurelock with its defaults.
# Also told: whether the picture showed in a full-screen window once mapped.
#
# The memory: each program, decayscreen too, runs RSS_SECONDS (20) on the same
# server; then the peak resident set (VmHWM) of every process of its tree is
# read and summed. That sum counts the pages of the program and its libraries
# once in each process, though a forked child shares them with its parent, so
# the tree's anonymous and shared memory (RssAnon + RssShmem, now) is told too.
#
# MONITORS=2 runs each wreck once more as NAME@2 on the same screen split in
# two RandR monitors side by side (xrandr --setmonitor): a saver for each,
# against NAME on the screen as one monitor; the others run on the split
# screen, which they do not look at.
#
# $WRECK names the wreck, or several as NAME=PATH words (see x11_common.sh).
# Needs Xvfb, i3lock, xsecurelock, decayscreen, and g++ with the X11 and
# Xext headers when x11_cover_watch was not built beside this script.
set -euo pipefail
# shellcheck source=SCRIPTDIR/x11_common.sh
source "$(dirname "$0")/x11_common.sh"

check=0
if [[ ${1:-} == --check ]]; then
    check=1
    set -- 640x480
    ROUNDS=1 RSS_SECONDS=0.5 SETTLE_MS=200
fi
sizes=("$@")
((${#sizes[@]})) || sizes=(1920x1080 3840x2160)
rounds=${ROUNDS:-7}
rss_seconds=${RSS_SECONDS:-20}
settle_ms=${SETTLE_MS:-500}
libexec=/usr/libexec/xscreensaver
decayscreen=$libexec/decayscreen

bench_find_wrecks
bench_need Xvfb ps i3lock xsecurelock
[[ -x $decayscreen ]] || bench_missing "$decayscreen is not there (xscreensaver-data-extra)"
bench_watcher
bench_decayscreen_home
mkdir -p "$bench_work/windows"

lockers=()
declare -A command_of
for word in "${wrecks[@]}"; do
    name=${word%%=*}
    lockers+=("$name")
    command_of[$name]="${word#*=} --windows-dir=$bench_work/windows --clear=1 /s"
done
split=${MONITORS:-1}
declare -A monitors_of
if ((split == 2)); then
    for word in "${wrecks[@]}"; do
        name=${word%%=*}
        lockers+=("$name@2")
        command_of[$name@2]=${command_of[$name]}
        monitors_of[$name@2]=2
    done
fi
lockers+=(i3lock xsecurelock)
command_of[i3lock]="i3lock -n -c 000000"
command_of[xsecurelock]="xsecurelock"

# layout NAME SIZE: the screen as one monitor, or split in two for NAME@2
# (and for the others while MONITORS=2).
layout() {
    local width=${2%x*} height=${2#*x} want=${monitors_of[$1]:-1}
    [[ $1 == i3lock || $1 == xsecurelock || $1 == decayscreen ]] && want=$split
    xrandr --delmonitor wreck-right >/dev/null 2>&1 || true
    xrandr --delmonitor wreck-left >/dev/null 2>&1 || true
    if ((want == 2)); then
        xrandr --setmonitor wreck-left "$((width / 2))/300x$height/300+0+0" screen >/dev/null
        xrandr --setmonitor wreck-right "$((width / 2))/300x$height/300+$((width / 2))+0" none >/dev/null
    fi
}

# value KEY LINE: KEY's value in the watcher's key=value line.
value() { sed -n "s/.*\\b$1=\\([-0-9.]*\\).*/\\1/p" <<<"$2"; }
row() { printf '%-14s %10s %10s %10s %12s  %s\n' "$@"; }

declare -A figures
failed=
for size in "${sizes[@]}"; do
    bench_start_server "$size"
    echo "$size: $rounds rounds on one Xvfb, $(nproc) CPUs; ms from exec"
    row "" "covered" "map" "map→cover" "read ms" "desktop after the map"
    for ((round = 1; round <= rounds; round++)); do
        order=("${lockers[@]}")
        if ((round % 2 == 0)); then
            order=()
            for ((i = ${#lockers[@]} - 1; i >= 0; i--)); do order+=("${lockers[i]}"); done
        fi
        for name in "${order[@]}"; do
            ((split == 1)) || layout "$name" "$size"
            # shellcheck disable=SC2086
            line=$(timeout 30 "$watcher" --timeout-ms=5000 --settle-ms="$settle_ms" -- ${command_of[$name]} \
                2>"$bench_work/err") || true
            [[ -n $line ]] || { echo "$bench_name: the watcher said nothing for $name:" >&2; cat "$bench_work/err" >&2; exit 1; }
            covered=$(value covered "$line") map=$(value map "$line")
            shown=$(value desktop_after_map "$line") shown_ms=$(value desktop_after_map_ms "$line")
            shown_in=$(value desktop_samples "$line")
            [[ $covered == -1.0 ]] && covered=-
            cover_after_map=-
            [[ $covered != - && $map != -1.0 ]] &&
                cover_after_map=$(awk -v c="$covered" -v m="$map" 'BEGIN { printf "%.1f", (c > m ? c - m : 0) }')
            desktop=no
            awk -v s="$shown" 'BEGIN { exit !(s > 0) }' && desktop="yes: $shown % of the screen at most, in $shown_in reads, the last +$shown_ms ms"
            row "$name" "$covered" "$map" "$cover_after_map" "$(value sample_ms "$line")" "$desktop"
            figures[$size.$name.covered]+=" $covered"
            [[ $covered != - ]] || failed+=" $name did not cover the screen;"
            figures[$size.$name.map]+=" $cover_after_map"
            [[ $desktop == no ]] || figures[$size.$name.shown]+=" $shown"
            sleep 0.2
        done
    done
    echo "medians"
    declare -A middle=()
    for name in "${lockers[@]}"; do
        # shellcheck disable=SC2086
        middle[$name.covered]=$(bench_median ${figures[$size.$name.covered]})
        # shellcheck disable=SC2086
        middle[$name.map]=$(bench_median ${figures[$size.$name.map]})
        shows=${figures[$size.$name.shown]:-}
        # shellcheck disable=SC2086
        row "$name" "${middle[$name.covered]}" "" "${middle[$name.map]}" "" \
            "$(if [[ -n $shows ]]; then echo "desktop shown after the map in $(wc -w <<<"$shows") of $rounds rounds"; else echo "desktop never shown after the map"; fi)"
    done
    for word in "${wrecks[@]}"; do
        name=${word%%=*}
        if ((split == 2)); then
            row "$name@2/$name" "$(bench_ratio "${middle[$name@2.covered]}" "${middle[$name.covered]}")" "" \
                "$(bench_ratio "${middle[$name@2.map]}" "${middle[$name.map]}")" "" ""
            for peer in i3lock xsecurelock; do
                row "$name@2/$peer" "$(bench_ratio "${middle[$name@2.covered]}" "${middle[$peer.covered]}")" "" \
                    "$(bench_ratio "${middle[$name@2.map]}" "${middle[$peer.map]}")" "" ""
            done
        fi
        for peer in i3lock xsecurelock; do
            row "$name/$peer" "$(bench_ratio "${middle[$name.covered]}" "${middle[$peer.covered]}")" "" \
                "$(bench_ratio "${middle[$name.map]}" "${middle[$peer.map]}")" "" ""
        done
    done

    echo "peak RSS after $rss_seconds s, whole process tree (sum of VmHWM), MB"
    for name in "${lockers[@]}" decayscreen; do
        ((split == 1)) || layout "$name" "$size"
        "$watcher" --paint
        # shellcheck disable=SC2086
        if [[ $name == decayscreen ]]; then
            HOME=$decay_home PATH=$libexec:$PATH \
                $decayscreen -delay 10000 -mode shuffle -geometry "$size+0+0" 2>"$bench_work/err" &
        else
            ${command_of[$name]} 2>"$bench_work/err" &
        fi
        client=$!
        bench_pids+=("$client")
        sleep "$rss_seconds"
        kill -0 "$client" 2>/dev/null || { echo "$bench_name: $name ended:" >&2; cat "$bench_work/err" >&2; exit 1; }
        kb=$(bench_tree_status "$client" VmHWM)
        own=$(bench_tree_status "$client" RssAnon RssShmem)
        processes=$(bench_tree "$client" | wc -l)
        bench_stop_tree "$client"
        printf '  %-14s %8.1f MB  (%d processes; anonymous and shared memory now %.1f MB)\n' \
            "$name" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$processes" \
            "$(awk -v k="$own" 'BEGIN { print k / 1024 }')"
        ((kb > 0)) || failed+=" the memory of $name;"
        sleep 0.2
    done
    bench_stop_server
    echo
done

if ((check)) && [[ -n $failed ]]; then
    echo "$bench_name:$failed" >&2
    exit 1
fi
