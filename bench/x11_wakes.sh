#!/usr/bin/env bash
# What `wreck /s` does when it wakes and has nothing to draw: strace follows
# the keeper and the saver for SECONDS on a 1920x1080 Xvfb, and each wake
# (the system calls from the return of one wait to the next wait: poll,
# ppoll, epoll_wait, select, nanosleep) is counted as drawn when it wrote to
# a socket, else as idle. Printed for each process: wakes a second, idle
# wakes a second, the system calls an idle wake makes beyond its wait, and
# the most common idle wakes.
#
#   bench/x11_wakes.sh [SECONDS] [WIDTHxHEIGHT]   (5, 1920x1080)
#
# $WRECK names the wreck, or several as NAME=PATH words (see x11_common.sh).
# strace slows what it follows: the counts a wake are what matters here, not
# the rates. Needs Xvfb and strace.
set -euo pipefail
# shellcheck source=SCRIPTDIR/x11_common.sh
source "$(dirname "$0")/x11_common.sh"

seconds=${1:-5}
size=${2:-1920x1080}
bench_find_wrecks
bench_need Xvfb ps strace timeout
mkdir -p "$bench_work/windows"

for word in "${wrecks[@]}"; do
    name=${word%%=*}
    bench_start_server "$size"
    WRECK_X11_STATS=1 "${word#*=}" --windows-dir="$bench_work/windows" /s 2>"$bench_work/err" &
    client=$!
    bench_pids+=("$client")
    sleep 2
    kill -0 "$client" 2>/dev/null || { echo "$bench_name: $name ended:" >&2; cat "$bench_work/err" >&2; exit 1; }
    mapfile -t tree < <(bench_tree "$client")
    attach=()
    for pid in "${tree[@]}"; do attach+=(-p "$pid"); done
    timeout -s INT "$seconds" strace -f -o "$bench_work/trace" "${attach[@]}" 2>/dev/null || true
    bench_stop_tree "$client"
    bench_stop_server
    echo "$name: $seconds s at $size under strace"
    awk -v top="$client" -v seconds="$seconds" '
        # What one wake of PID called, as "2 read, 4 recvmsg" in the order of the names.
        function summary(pid,    k, part, names, m, i, j, t, out) {
            m = 0
            for (k in count) { split(k, part, SUBSEP); if (part[1] == pid) names[++m] = part[2] }
            for (i = 2; i <= m; i++) for (j = i; j > 1 && names[j - 1] > names[j]; j--) { t = names[j]; names[j] = names[j - 1]; names[j - 1] = t }
            out = ""
            for (i = 1; i <= m; i++) out = out (i > 1 ? ", " : "") count[pid, names[i]] " " names[i]
            return out == "" ? "nothing" : out
        }
        $2 ~ /^(<\.\.\.|\+\+\+|---)/ { next }
        {
            pid = $1; call = $2; sub(/\(.*/, "", call)
            if (call ~ /^(poll|ppoll|epoll_wait|epoll_pwait|select|pselect6|nanosleep|clock_nanosleep|restart_syscall)$/) {
                if (pid in open) {
                    wakes[pid]++
                    if (!drew[pid]) { idle[pid]++; calls[pid] += n[pid]; kinds[pid SUBSEP summary(pid)]++ }
                }
                open[pid] = 1; n[pid] = 0; drew[pid] = 0
                for (k in count) { split(k, part, SUBSEP); if (part[1] == pid) delete count[k] }
            } else if (pid in open) {
                n[pid]++; count[pid, call]++
                if (call ~ /^(write|writev|sendmsg|sendto|pwrite64)$/) drew[pid] = 1
            }
        }
        END {
            for (pid in wakes) {
                printf "  %-6s %6.1f wakes/s, %6.1f idle wakes/s, %5.2f system calls an idle wake beyond its wait\n",
                    (pid == top ? "keeper" : "saver"), wakes[pid] / seconds, idle[pid] / seconds,
                    (idle[pid] ? calls[pid] / idle[pid] : 0)
                shown = 0
                while (shown < 3) {
                    best = ""; most = 0
                    for (k in kinds) { split(k, part, SUBSEP); if (part[1] == pid && kinds[k] > most) { most = kinds[k]; best = k } }
                    if (best == "") break
                    split(best, part, SUBSEP)
                    printf "         %4d x %s\n", most, part[2]
                    delete kinds[best]; shown++
                }
            }
        }' "$bench_work/trace"
done
