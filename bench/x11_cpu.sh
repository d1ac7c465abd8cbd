#!/usr/bin/env bash
# What a screen saver costs the machine: the CPU time of `wreck /s` and of the
# X server under it, against XScreenSaver's decayscreen drawing a frame every
# 10 ms on a screen of the same size, one after the other in one run, each on
# an X server of its own (Xvfb).
#
#   bench/x11_cpu.sh [SECONDS] [WIDTHxHEIGHT]   (20, 1920x1080)
#
# The two take turns, ROUNDS times (3), and the medians are compared.
# The wreck measured is the one of the build this copy sits in (bench/ ->
# ../app/wreck), else build/release/app/wreck; $WRECK names another. Both
# programs run a second before the measurement starts; the CPU times are read
# from /proc/PID/stat at its start and its end. Bytes and writes to the server are those of
# /proc/PID/io (for wreck, the pixels that go through shared memory come on
# top; it counts them itself, WRECK_X11_STATS). Needs Xvfb and decayscreen
# (Debian: xvfb, xscreensaver-data-extra).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
wreck=${WRECK:-}
if [[ -z $wreck ]]; then
    wreck=$here/../app/wreck
    [[ -x $wreck ]] || wreck=$here/../build/release/app/wreck
fi
seconds=${1:-20}
size=${2:-1920x1080}
rounds=${ROUNDS:-3}
decayscreen=${DECAYSCREEN:-/usr/libexec/xscreensaver/decayscreen}
warmup=1

for program in "$wreck" "$decayscreen"; do
    [[ -x $program ]] || { echo "x11_cpu.sh: $program is not there" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "x11_cpu.sh: Xvfb is not installed" >&2; exit 2; }

work=$(mktemp -d)
server=
client=
cleanup() {
    [[ -n $client ]] && kill "$client" 2>/dev/null || true
    [[ -n $server ]] && kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ticks=$(getconf CLK_TCK)
# utime + stime of a process, in clock ticks (the fields after the name,
# which may hold blanks, so counted from the closing parenthesis).
cpu() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
io() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/io"; }

start_server() {
    : >"$work/display"
    Xvfb -displayfd 5 -noreset -nolisten tcp -screen 0 "${size}x24" \
        5>"$work/display" 2>/dev/null &
    server=$!
    for _ in $(seq 100); do
        [[ -s $work/display ]] && break
        sleep 0.05
    done
    display=:$(head -n1 "$work/display")
    [[ $display != : ]] || { echo "x11_cpu.sh: Xvfb did not start" >&2; exit 1; }
}

stop_server() {
    kill "$server"
    wait "$server" 2>/dev/null || true
    server=
}

# measure NAME COMMAND...: runs the command on a fresh server and sets
# client_s, server_s, bytes and writes for the measured seconds.
measure() {
    local name=$1
    shift
    start_server
    DISPLAY=$display "$@" 2>"$work/err" &
    client=$!
    sleep "$warmup"
    kill -0 "$client" 2>/dev/null || { echo "x11_cpu.sh: $name ended:" >&2; cat "$work/err" >&2; exit 1; }
    local c0 s0 b0 w0 c1 s1 b1 w1
    c0=$(cpu "$client") s0=$(cpu "$server") b0=$(io "$client" wchar) w0=$(io "$client" syscw)
    sleep "$seconds"
    c1=$(cpu "$client") s1=$(cpu "$server") b1=$(io "$client" wchar) w1=$(io "$client" syscw)
    kill -TERM "$client"
    wait "$client" 2>/dev/null || true
    client=
    stop_server
    client_s=$(awk -v a="$c0" -v b="$c1" -v t="$ticks" 'BEGIN { printf "%.2f", (b - a) / t }')
    server_s=$(awk -v a="$s0" -v b="$s1" -v t="$ticks" 'BEGIN { printf "%.2f", (b - a) / t }')
    bytes=$((b1 - b0))
    writes=$((w1 - w0))
}

per_second() { awk -v n="$1" -v s="$seconds" 'BEGIN { printf "%.0f", n / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
row() { printf '%-14s %9s %9s %9s %10s %11s\n' "$@"; }

# Each figure of each program, one word per round.
declare -A figures
# run PROGRAM COMMAND...: one measured run, its figures added to the rounds.
run() {
    local program=$1
    measure "$@"
    local total
    total=$(awk -v a="$client_s" -v b="$server_s" 'BEGIN { printf "%.2f", a + b }')
    row "$program" "$client_s" "$server_s" "$total" "$(per_second "$writes")" "$(per_second "$bytes")"
    figures[$program.client]+=" $client_s"
    figures[$program.server]+=" $server_s"
    figures[$program.total]+=" $total"
    figures[$program.writes]+=" $(per_second "$writes")"
    figures[$program.bytes]+=" $(per_second "$bytes")"
}

echo "$rounds rounds of $seconds s at $size under Xvfb, $(nproc) CPUs; CPU in seconds"
row "" "own CPU" "X CPU" "together" "writes/s" "socket B/s"
# The saver with its default settings, in a Windows directory of its own,
# and the hack, taking turns so that the machine's moods fall on both.
mkdir -p "$work/windows"
stats=
for ((round = 1; round <= rounds; round++)); do
    WRECK_X11_STATS=1 run wreck "$wreck" --windows-dir="$work/windows" /s
    stats+=$(grep 'x11 sent' "$work/err" || true)$'\n'
    run decayscreen "$decayscreen" -root -delay 10000
done

echo "medians"
declare -A middle
for program in wreck decayscreen; do
    for figure in client server total writes bytes; do
        # shellcheck disable=SC2086
        middle[$program.$figure]=$(median ${figures[$program.$figure]})
    done
    row "$program" "${middle[$program.client]}" "${middle[$program.server]}" \
        "${middle[$program.total]}" "${middle[$program.writes]}" "${middle[$program.bytes]}"
done
ratios=()
for figure in client server total writes bytes; do
    ratios+=("$(ratio "${middle[wreck.$figure]}" "${middle[decayscreen.$figure]}")")
done
row "wreck/decay" "${ratios[@]}"

# wreck's own count of what it sent, over each whole run (the warm-up too).
while IFS= read -r line; do
    if [[ $line =~ sent\ ([0-9]+)\ updates,\ ([0-9]+)\ rectangles,\ ([0-9]+)\ pixel\ bytes\ in\ ([0-9]+)\ ms\ through\ (.*)$ ]]; then
        awk -v u="${BASH_REMATCH[1]}" -v r="${BASH_REMATCH[2]}" -v b="${BASH_REMATCH[3]}" \
            -v ms="${BASH_REMATCH[4]}" -v how="${BASH_REMATCH[5]}" 'BEGIN {
                printf "wreck sent %.1f updates/s (%.1f rectangles/s), %.1f MB/s of pixels through %s\n",
                    u * 1000 / ms, r * 1000 / ms, b * 1000 / ms / 1e6, how }'
    fi
done <<<"$stats"
