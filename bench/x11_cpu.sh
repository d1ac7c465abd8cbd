#!/usr/bin/env bash
# What a screen saver costs the machine: the CPU time of `wreck /s` (the
# keeper and the saver under it) and of the X server, against XScreenSaver's
# decayscreen melting the same desktop every 10 ms, each run on a fresh Xvfb
# of its own, the programs taking turns in one run.
#
#   bench/x11_cpu.sh [SECONDS] [WIDTHxHEIGHT...]   (20; 1920x1080 3840x2160)
#   bench/x11_cpu.sh --check     (a second of each at 640x480: does it still work)
#
# ROUNDS (3) rounds, the order of the programs reversed every other round;
# the medians and their ratios are printed. $WRECK names the wreck, or
# several as NAME=PATH words (see x11_common.sh), all measured in the same
# rounds; CLEAR_OFF=1 adds a run of each with "Clear Screen First" off, for
# its bytes. MODE (shuffle) is decayscreen's -mode, or several words
# (MODE="shuffle melt"): a decayscreen of each, in the same rounds, and the
# ratios of each wreck to each.
#
# Each run paints the same desktop picture on the root (x11_cover_watch --paint),
# starts the program, waits WARMUP (2) seconds, and reads the CPU time of the
# program's process tree and of the X server from /proc at the start and the
# end of SECONDS; the bytes and write calls of the tree (/proc/PID/io: the X
# connection) likewise. wreck counts what it sent itself (WRECK_X11_STATS=1),
# the pixels through shared memory too; those counts are printed at the end.
# Needs Xvfb and decayscreen (Debian: xvfb, xscreensaver-data-extra).
set -euo pipefail
# shellcheck source=SCRIPTDIR/x11_common.sh
source "$(dirname "$0")/x11_common.sh"

check=0
if [[ ${1:-} == --check ]]; then
    check=1
    set -- 1 640x480
    ROUNDS=1 WARMUP=1
fi
seconds=${1:-20}
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(1920x1080 3840x2160)
rounds=${ROUNDS:-3}
read -r -a modes <<<"${MODE:-shuffle}"
warmup=${WARMUP:-2}
libexec=/usr/libexec/xscreensaver
decayscreen=$libexec/decayscreen

bench_find_wrecks
[[ -x $decayscreen ]] || bench_missing "$decayscreen is not there (xscreensaver-data-extra)"
[[ -x $libexec/xscreensaver-getimage ]] || bench_missing "xscreensaver-getimage is not there (xscreensaver-data)"
bench_need Xvfb ps
bench_watcher
bench_decayscreen_home

# The programs, each a name and how to run it.
programs=()
declare -A command_of
for word in "${wrecks[@]}"; do
    name=${word%%=*}
    programs+=("$name")
    command_of[$name]="${word#*=} --windows-dir=$bench_work/windows /s"
    if [[ ${CLEAR_OFF:-0} == 1 ]]; then
        programs+=("$name-noclear")
        command_of[$name-noclear]="${word#*=} --windows-dir=$bench_work/windows --clear=0 /s"
    fi
done
# Its own full-screen window: with -root, this xscreensaver-getimage waits
# for the root to be mapped and never grabs. One name a mode, or the plain
# name for one mode alone.
decays=()
for mode in "${modes[@]}"; do
    name=decayscreen
    ((${#modes[@]} > 1)) && name=decay-$mode
    decays+=("$name")
    programs+=("$name")
    command_of[$name]="$decayscreen -delay 10000 -mode $mode -geometry SIZE+0+0"
done
is_decay() { [[ $1 == decayscreen || $1 == decay-* ]]; }
mkdir -p "$bench_work/windows"

row() { printf '%-20s %9s %9s %9s %10s %11s\n' "$@"; }

# measure NAME SIZE: one run; its figures are added to the rounds.
declare -A figures
measure() {
    local name=$1 size=$2 command
    command=${command_of[$name]//SIZE/$size}
    bench_start_server "$size"
    "$watcher" --paint
    # shellcheck disable=SC2086
    if is_decay "$name"; then
        HOME=$decay_home PATH=$libexec:$PATH $command 2>"$bench_work/err" &
    else
        WRECK_X11_STATS=1 $command 2>"$bench_work/err" &
    fi
    local client=$!
    bench_pids+=("$client")
    sleep "$warmup"
    kill -0 "$client" 2>/dev/null || { echo "$bench_name: $name ended:" >&2; cat "$bench_work/err" >&2; exit 1; }
    local c0 s0 b0 w0 c1 s1 b1 w1
    c0=$(bench_tree_cpu "$client") s0=$(bench_tree_cpu "$server")
    b0=$(bench_tree_io "$client" wchar) w0=$(bench_tree_io "$client" syscw)
    sleep "$seconds"
    c1=$(bench_tree_cpu "$client") s1=$(bench_tree_cpu "$server")
    b1=$(bench_tree_io "$client" wchar) w1=$(bench_tree_io "$client" syscw)
    bench_stop_tree "$client"
    bench_stop_server
    local own x together writes bytes
    own=$(awk -v a="$c0" -v b="$c1" -v t="$bench_clock_ticks" 'BEGIN { printf "%.2f", (b - a) / t }')
    x=$(awk -v a="$s0" -v b="$s1" -v t="$bench_clock_ticks" 'BEGIN { printf "%.2f", (b - a) / t }')
    together=$(awk -v a="$own" -v b="$x" 'BEGIN { printf "%.2f", a + b }')
    writes=$(awk -v n="$((w1 - w0))" -v s="$seconds" 'BEGIN { printf "%.0f", n / s }')
    bytes=$(awk -v n="$((b1 - b0))" -v s="$seconds" 'BEGIN { printf "%.0f", n / s }')
    row "$name" "$own" "$x" "$together" "$writes" "$bytes"
    local key=$size.$name
    figures[$key.own]+=" $own"
    figures[$key.x]+=" $x"
    figures[$key.together]+=" $together"
    figures[$key.writes]+=" $writes"
    figures[$key.bytes]+=" $bytes"
    is_decay "$name" || stats_of[$key]+=$(grep 'x11 sent' "$bench_work/err" || true)$'\n'
}

# count_changed NAME SIZE: one more run of a wreck, not timed, in which it
# also counts the bytes that truly changed (WRECK_X11_STATS=changed keeps a
# copy of what it sent, which costs CPU the timed rounds must not pay).
count_changed() {
    local name=$1 size=$2 command
    command=${command_of[$name]//SIZE/$size}
    bench_start_server "$size"
    "$watcher" --paint
    # shellcheck disable=SC2086
    WRECK_X11_STATS=changed $command 2>"$bench_work/err" &
    local client=$!
    bench_pids+=("$client")
    sleep "$((warmup + seconds))"
    bench_stop_tree "$client"
    bench_stop_server
    stats_of[$size.$name, counted]+=$(grep 'x11 sent' "$bench_work/err" || true)$'\n'
}

# wreck's own count, over each whole run (start and warm-up too): updates a
# second, and the bytes it sent against those that changed where it says so.
declare -A stats_of
declare -i counted=0
report_stats() {
    local key=$1 line u r b ms changed
    while IFS= read -r line; do
        [[ $line =~ sent\ ([0-9]+)\ updates,\ ([0-9]+)\ rectangles,\ ([0-9]+)\ pixel\ bytes ]] || continue
        u=${BASH_REMATCH[1]} r=${BASH_REMATCH[2]} b=${BASH_REMATCH[3]}
        [[ $line =~ in\ ([0-9]+)\ ms ]] && ms=${BASH_REMATCH[1]} || ms=0
        changed=
        if [[ $line =~ ([0-9]+)\ (pixel\ )?bytes\ changed ]] || [[ $line =~ changed\ ([0-9]+) ]] ||
            [[ $line =~ ([0-9]+)\ changed ]]; then
            changed=${BASH_REMATCH[1]}
        fi
        counted+=1
        awk -v name="${key#*.}" -v u="$u" -v r="$r" -v b="$b" -v c="$changed" -v ms="$ms" 'BEGIN {
            if (ms <= 0) exit
            printf "  %-18s %5.1f updates/s, %6.0f rectangles/s, %6.1f MB/s sent", name, u * 1000 / ms, r * 1000 / ms, b * 1000 / ms / 1e6
            if (c != "") printf ", %6.1f MB/s changed, sent/changed %.2f", c * 1000 / ms / 1e6, (c > 0 ? b / c : 0)
            printf "\n" }'
    done <<<"${stats_of[$key]:-}"
}

for size in "${sizes[@]}"; do
    echo "$size: $rounds rounds of $seconds s under Xvfb, $(nproc) CPUs; CPU seconds of the program's process tree and of the X server; decayscreen -mode ${modes[*]}"
    row "" "own CPU" "X CPU" "together" "writes/s" "socket B/s"
    for ((round = 1; round <= rounds; round++)); do
        order=("${programs[@]}")
        if ((round % 2 == 0)); then
            order=()
            for ((i = ${#programs[@]} - 1; i >= 0; i--)); do order+=("${programs[i]}"); done
        fi
        for name in "${order[@]}"; do measure "$name" "$size"; done
    done
    echo "medians"
    declare -A middle=()
    for name in "${programs[@]}"; do
        for figure in own x together writes bytes; do
            # shellcheck disable=SC2086
            middle[$name.$figure]=$(bench_median ${figures[$size.$name.$figure]})
        done
        row "$name" "${middle[$name.own]}" "${middle[$name.x]}" "${middle[$name.together]}" \
            "${middle[$name.writes]}" "${middle[$name.bytes]}"
    done
    for name in "${programs[@]}"; do
        is_decay "$name" && continue
        for decay in "${decays[@]}"; do
            ratios=()
            for figure in own x together writes bytes; do
                ratios+=("$(bench_ratio "${middle[$name.$figure]}" "${middle[$decay.$figure]}")")
            done
            label=$name/decay
            ((${#decays[@]} > 1)) && label=$name/${decay#decay-}
            row "$label" "${ratios[@]}"
        done
    done
    if ((${#wrecks[@]} > 1)); then
        first=${wrecks[0]%%=*}
        for word in "${wrecks[@]:1}"; do
            name=${word%%=*}
            ratios=()
            for figure in own x together writes bytes; do
                ratios+=("$(bench_ratio "${middle[$name.$figure]}" "${middle[$first.$figure]}")")
            done
            row "$name/$first" "${ratios[@]}"
        done
    fi
    echo "what wreck counted (WRECK_X11_STATS), each run, then a run that counts what changed:"
    for name in "${programs[@]}"; do
        is_decay "$name" || report_stats "$size.$name"
    done
    for name in "${programs[@]}"; do
        is_decay "$name" && continue
        count_changed "$name" "$size"
        report_stats "$size.$name, counted"
    done
    echo
done

# A second at 640x480 may cost a program less than one clock tick (and all
# of them together none, on a machine busy with other work), so the check
# asks each to have written to its X connection, and wreck's counts to have
# been read: that the measuring still works, not what it measures.
if ((check)); then
    for name in "${programs[@]}"; do
        awk -v w="${middle[$name.writes]}" 'BEGIN { exit !(w + 0 > 0) }' ||
            { echo "$bench_name: no writes to the X server measured for $name" >&2; exit 1; }
    done
    ((counted >= ${#programs[@]} - 1)) || { echo "$bench_name: wreck's counts were not read" >&2; exit 1; }
fi
