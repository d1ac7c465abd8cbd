# What the X11 benchmarks share (sourced by x11_cpu.sh and x11_startup.sh):
# the programs they measure, a private Xvfb, the process trees they count,
# the watcher, and the cleanup of everything they started.
# shellcheck shell=bash

bench_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bench_name=$(basename "$0")

bench_missing() {
    echo "$bench_name: $*" >&2
    exit 2
}

# The wrecks to measure, as NAME=PATH words in $wrecks: $WRECK names one
# path or several NAME=PATH (e.g. "before=/opt/old/wreck after=build/release/app/wreck");
# without it, the wreck of the build this copy sits in, else build/release's.
bench_find_wrecks() {
    local given=${WRECK:-} word
    if [[ -z $given ]]; then
        given=$bench_here/../app/wreck
        [[ -x $given ]] || given=$bench_here/../build/release/app/wreck
    fi
    wrecks=()
    for word in $given; do
        [[ $word == *=* ]] || word=wreck=$word
        [[ -x ${word#*=} ]] || bench_missing "${word#*=} is not there"
        wrecks+=("$word")
    done
}

bench_need() {
    local program
    for program in "$@"; do
        command -v "$program" >/dev/null || bench_missing "$program is not installed"
    done
}

bench_work=$(mktemp -d)
bench_pids=()
bench_cleanup() {
    local pid
    for pid in "${bench_pids[@]}"; do
        bench_stop_tree "$pid"
    done
    rm -rf "$bench_work"
}
trap bench_cleanup EXIT
trap 'exit 130' INT TERM

# The watcher: the one built beside this script, else one built here.
bench_watcher() {
    watcher=$bench_here/x11_cover_watch
    [[ -x $watcher ]] && return
    watcher=$bench_work/x11_cover_watch
    bench_need g++
    g++ -O3 -std=c++20 -pthread -o "$watcher" "$bench_here/x11_cover_watch.cpp" -lX11 -lXext \
        2>"$bench_work/g++.err" ||
        { cat "$bench_work/g++.err" >&2; bench_missing "cannot build x11_cover_watch (libx11-dev, libxext-dev)"; }
}

# bench_start_server WIDTHxHEIGHT: a fresh Xvfb; sets $server and $DISPLAY.
bench_start_server() {
    : >"$bench_work/display"
    Xvfb -displayfd 5 -noreset -nolisten tcp -screen 0 "$1x24" 5>"$bench_work/display" 2>/dev/null &
    server=$!
    bench_pids+=("$server")
    local _
    for _ in $(seq 100); do
        [[ -s $bench_work/display ]] && break
        sleep 0.05
    done
    [[ -s $bench_work/display ]] || { echo "$bench_name: Xvfb did not start" >&2; exit 1; }
    DISPLAY=:$(head -n1 "$bench_work/display")
    export DISPLAY
}

bench_stop_server() {
    bench_stop_tree "$server"
    server=
}

# PID and all its descendants.
bench_tree() {
    ps -e -o pid=,ppid= | awk -v top="$1" '
        { parent[$1] = $2; pids[NR] = $1 }
        END {
            keep[top] = 1; print top
            do {
                more = 0
                for (i in pids) { p = pids[i]; if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; print p; more = 1 } }
            } while (more)
        }'
}

# bench_stop_tree PID: SIGTERM to the process, SIGKILL after 3 s to all
# that is left of its tree.
bench_stop_tree() {
    local top=$1 tree _
    [[ -n $top ]] && kill -0 "$top" 2>/dev/null || return 0
    tree=$(bench_tree "$top")
    kill -TERM "$top" 2>/dev/null || true
    for _ in $(seq 60); do
        kill -0 "$top" 2>/dev/null || break
        sleep 0.05
    done
    # shellcheck disable=SC2086
    kill -KILL $tree 2>/dev/null || true
    wait "$top" 2>/dev/null || true
}

bench_clock_ticks=$(getconf CLK_TCK)
# CPU of a process tree in clock ticks: each member's own time and that of
# its children it has waited for (counted from the closing parenthesis, as
# the name may hold blanks).
bench_tree_cpu() {
    local pid total=0 stat
    for pid in $(bench_tree "$1"); do
        stat=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
        total=$((total + $(awk '{ print $12 + $13 + $14 + $15 }' <<<"$stat")))
    done
    echo "$total"
}

# bench_tree_io PID KEY: a /proc/PID/io figure summed over the tree.
bench_tree_io() {
    local pid total=0 value
    for pid in $(bench_tree "$1"); do
        value=$(awk -v key="$2:" '$1 == key { print $2 }' "/proc/$pid/io" 2>/dev/null) || continue
        total=$((total + ${value:-0}))
    done
    echo "$total"
}

# The sum over a process tree of fields of /proc/PID/status, in kB:
#   bench_tree_status PID VmHWM               peak resident memory
#   bench_tree_status PID RssAnon RssShmem    resident memory of its own, without
#     the pages of mapped files (the program and its libraries), which a forked
#     child shares with its parent and VmHWM counts in both
bench_tree_status() {
    local root=$1 pid total=0 value
    shift
    local fields=" $* "
    for pid in $(bench_tree "$root"); do
        value=$(awk -v fields="$fields" 'index(fields, " " substr($1, 1, length($1) - 1) " ") { kb += $2 }
            END { print kb + 0 }' "/proc/$pid/status" 2>/dev/null) || continue
        total=$((total + ${value:-0}))
    done
    echo "$total"
}

bench_median() {
    printf '%s\n' "$@" | awk '$1 != "-" && $1 != ""' | sort -g | awk '{ v[NR] = $1 }
        END { if (!NR) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "-" && b != "-" && b + 0 > 0) printf "%.2f", a / b; else print "-" }'; }

# decayscreen melts the desktop it grabs through xscreensaver-getimage, which
# it finds on PATH and which asks ~/.xscreensaver whether it may grab the
# desktop (Debian's defaults say no, and it shows colour bars instead).
bench_decayscreen_home() {
    decay_home=$bench_work/home
    mkdir -p "$decay_home"
    printf '%s\n' 'grabDesktopImages: True' 'chooseRandomImages: False' 'grabVideoFrames: False' \
        >"$decay_home/.xscreensaver"
}
