#!/usr/bin/env bash
# What `wreck /s` does when it wakes: strace follows the keeper and the saver
# for SECONDS on a 1920x1080 Xvfb. A wake runs from the return of a process's
# event-loop wait to its next one; the loop's wait is epoll_wait, or a poll
# or ppoll over more than one descriptor that may block.
# The waits inside a wake (Xlib or xcb waiting for a reply, or for room to
# write, on the one X connection; the saver waiting for the server to finish
# with an update before it draws again) and polls that do not block are
# calls of that wake, not wakes of their own. A wake that wrote to a socket
# is a writing one (the saver's updates, the keeper's grab check every
# 250 ms), else idle. Printed for each process, by its place in the tree
# (the keeper is the process started, the saver its child): wakes a second,
# writing and idle wakes a second, the system calls a wake of each kind
# makes beyond its wait, and the commonest wakes.
#
#   bench/x11_wakes.sh [SECONDS] [WIDTHxHEIGHT]   (5, 1920x1080)
#
# $WRECK names the wreck, or several as NAME=PATH words (see x11_common.sh).
# strace slows what it follows: the calls a wake makes are what matters here,
# not the rates. Needs Xvfb and strace.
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
        # What one wake of PID called, as "2 recvmsg, 1 writev" in the order of the names.
        function summary(pid,    k, part, names, m, i, j, t, out) {
            m = 0
            for (k in count) { split(k, part, SUBSEP); if (part[1] == pid) names[++m] = part[2] }
            for (i = 2; i <= m; i++) for (j = i; j > 1 && names[j - 1] > names[j]; j--) { t = names[j]; names[j] = names[j - 1]; names[j - 1] = t }
            out = ""
            for (i = 1; i <= m; i++) out = out (i > 1 ? ", " : "") count[pid, names[i]] " " names[i]
            return out == "" ? "nothing" : out
        }
        # Whether the call on this line is the wait of an event loop: epoll,
        # or a poll over more than one descriptor whose timeout is not 0.
        function loopWait(call,    args, n, timeout) {
            if (call ~ /^epoll_(p)?wait$/) return 1
            if (call != "poll" && call != "ppoll") return 0
            # poll([...], N, TIMEOUT) and ppoll([...], N, {tv_sec=.., tv_nsec=..}, ...)
            args = $0; sub(/.*\], /, "", args)
            n = args; sub(/,.*/, "", n)
            timeout = args; sub(/^[0-9]+, */, "", timeout)
            if (n + 0 < 2) return 0
            return call == "poll" ? timeout !~ /^0[^0-9]/ : timeout !~ /^\{tv_sec=0, tv_nsec=0\}/
        }
        $2 ~ /^(<\.\.\.|\+\+\+|---)/ { next }
        {
            pid = $1; call = $2; sub(/\(.*/, "", call)
            if (loopWait(call)) {
                if (pid in open) {
                    wakes[pid]++
                    kind = wrote[pid] ? "writing" : "idle"
                    number[pid, kind]++; calls[pid, kind] += n[pid]
                    kinds[pid SUBSEP kind ": " summary(pid)]++
                }
                open[pid] = 1; n[pid] = 0; wrote[pid] = 0
                for (k in count) { split(k, part, SUBSEP); if (part[1] == pid) delete count[k] }
            } else if (pid in open && call != "restart_syscall") {
                n[pid]++; count[pid, call]++
                if (call ~ /^(write|writev|sendmsg|sendto|pwrite64)$/) wrote[pid] = 1
            }
        }
        END {
            for (pid in wakes) {
                role = pid == top ? "keeper" : "saver"
                printf "  %-6s %6.1f wakes/s: %6.1f writing, %6.1f idle; system calls beyond the wait: %5.2f a writing wake, %5.2f an idle one\n",
                    role, wakes[pid] / seconds, number[pid, "writing"] / seconds, number[pid, "idle"] / seconds,
                    (number[pid, "writing"] ? calls[pid, "writing"] / number[pid, "writing"] : 0),
                    (number[pid, "idle"] ? calls[pid, "idle"] / number[pid, "idle"] : 0)
                shown = 0
                while (shown < 4) {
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
