#!/usr/bin/env bash
# How fast a locker hides the desktop, and how much memory it holds: `wreck
# /s` against i3lock and xsecurelock, taking turns on the same Xvfb.
#
#   bench/x11_startup.sh [WIDTHxHEIGHT...]   (1920x1080 3840x2160)
#   bench/x11_startup.sh --check     (one round at 640x480: does it still work)
#
# The time: x11_cover_watch paints a known picture on the root, starts the
# program and reads the screen back through MIT-SHM (see x11_cover_watch.cpp).
# Two times from exec, each the end of the read that first showed it:
#   clean    the first frame with no pixel of the picture left where it was
#   hidden   the first frame from which the desktop no longer changes: the
#            watcher repaints a small window of its own in the middle before
#            every read, and there it no longer shows
# wreck runs with "Clear Screen First" on, and again as NAME:off with it off;
# then it shows the desktop's picture by design, never clean, and only hidden
# counts. i3lock runs with -c 000000 (black, as the others), xsecurelock with
# its defaults. ROUNDS (7) rounds, the order reversed every other round and
# turned by one place every two;
# printed are the medians and the ratios, and the first full-screen window's
# map (the window may be one that shows nothing, as one under the composite
# overlay) and whether the picture showed in a full-screen window once mapped.
#
# The memory: each program, decayscreen too, runs RSS_SECONDS (20) on the same
# server; then the peak resident set (VmHWM) of every process of its tree is
# read and summed. That sum counts the pages of the program and its libraries
# once in each process, though a forked child shares them with its parent, so
# the tree's anonymous and shared memory (RssAnon + RssShmem, now) is told too.
#
# FRESH=1 starts a new Xvfb for every run: each program then starts on a
# server that nothing ran on, as the first locker of a session does. On one
# server, a program that makes a pixmap of the screen's size (wreck with
# Clear off, i3lock) takes longer or shorter by what ran before it.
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
    lockers+=("$name" "$name:off")
    command_of[$name]="${word#*=} --windows-dir=$bench_work/windows --clear=1 /s"
    command_of[$name:off]="${word#*=} --windows-dir=$bench_work/windows --clear=0 /s"
done
split=${MONITORS:-1}
fresh=${FRESH:-0}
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
row() { printf '%-16s %10s %10s %10s %10s  %s\n' "$@"; }

declare -A figures
failed=
for size in "${sizes[@]}"; do
    bench_start_server "$size"
    if ((fresh)); then
        echo "$size: $rounds rounds, a new Xvfb for every run, $(nproc) CPUs; ms from exec"
    else
        echo "$size: $rounds rounds on one Xvfb, $(nproc) CPUs; ms from exec"
    fi
    row "" "clean" "hidden" "map" "read ms" "desktop after the map"
    for ((round = 1; round <= rounds; round++)); do
        # Reversed every other round, and turned by one place every two: a
        # program's start depends on what ran just before it on the server
        # (the wreck after i3lock took longer to take the desktop's
        # picture), so no two keep following each other.
        count=${#lockers[@]} turn=$(((round - 1) / 2))
        order=()
        for ((i = 0; i < count; i++)); do order+=("${lockers[(i + turn) % count]}"); done
        if ((round % 2 == 0)); then
            reversed=()
            for ((i = count - 1; i >= 0; i--)); do reversed+=("${order[i]}"); done
            order=("${reversed[@]}")
        fi
        for name in "${order[@]}"; do
            if ((fresh)); then
                bench_stop_server
                bench_start_server "$size"
            fi
            ((split == 1)) || layout "$name" "$size"
            until=covered
            [[ $name == *:off ]] && until=hidden
            # shellcheck disable=SC2086
            line=$(timeout 30 "$watcher" --timeout-ms=5000 --settle-ms="$settle_ms" --until=$until -- ${command_of[$name]} \
                2>"$bench_work/err") || true
            [[ -n $line ]] || { echo "$bench_name: the watcher said nothing for $name:" >&2; cat "$bench_work/err" >&2; exit 1; }
            clean=$(value clean "$line") hidden=$(value hidden "$line") map=$(value map "$line")
            shown=$(value desktop_after_map "$line") shown_ms=$(value desktop_after_map_ms "$line")
            shown_in=$(value desktop_samples "$line")
            [[ $clean == -1.0 ]] && clean=-
            [[ $hidden == -1.0 ]] && hidden=-
            [[ $map == -1.0 ]] && map=-
            desktop=no
            if [[ $name == *:off ]]; then
                desktop="by design"
                clean=-
            elif awk -v s="$shown" 'BEGIN { exit !(s > 0) }'; then
                desktop="yes: $shown % of the screen at most, in $shown_in reads, the last +$shown_ms ms"
            fi
            row "$name" "$clean" "$hidden" "$map" "$(value sample_ms "$line")" "$desktop"
            figures[$size.$name.clean]+=" $clean"
            figures[$size.$name.hidden]+=" $hidden"
            [[ $name == *:off || $clean != - ]] || failed+=" $name did not cover the screen;"
            [[ $hidden != - ]] || failed+=" $name did not hide the desktop;"
            [[ $desktop == no || $name == *:off ]] || figures[$size.$name.shown]+=" $shown"
            sleep 0.2
        done
    done
    echo "medians"
    declare -A middle=()
    for name in "${lockers[@]}"; do
        # shellcheck disable=SC2086
        middle[$name.clean]=$(bench_median ${figures[$size.$name.clean]})
        # shellcheck disable=SC2086
        middle[$name.hidden]=$(bench_median ${figures[$size.$name.hidden]})
        shows=${figures[$size.$name.shown]:-}
        note="desktop never shown after the map"
        [[ -z $shows ]] || note="desktop shown after the map in $(wc -w <<<"$shows") of $rounds rounds"
        [[ $name != *:off ]] || note="Clear Screen First off: the desktop's picture shows by design"
        row "$name" "${middle[$name.clean]}" "${middle[$name.hidden]}" "" "" "$note"
    done
    # ratio A B: A's medians over B's, clean and hidden.
    ratio() {
        row "$1/$2" "$(bench_ratio "${middle[$1.clean]}" "${middle[$2.clean]}")" \
            "$(bench_ratio "${middle[$1.hidden]}" "${middle[$2.hidden]}")" "" "" ""
    }
    for word in "${wrecks[@]}"; do
        name=${word%%=*}
        if ((split == 2)); then
            ratio "$name@2" "$name"
            for peer in i3lock xsecurelock; do ratio "$name@2" "$peer"; done
        fi
        for peer in i3lock xsecurelock; do
            ratio "$name" "$peer"
            ratio "$name:off" "$peer"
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
