#!/usr/bin/env bash
# The peak memory of headless recordings by their length: `wreck /s` records
# SECONDS of virtual time at each size, and GNU time gives the peak resident
# set. Printed for each run: its peak, the file's size, and the peak over
# that of the shortest run at the same size (a recorder whose memory is
# flat in the length stays near 1).
#
#   bench/recording_memory.sh [FORMAT] [SIZE:SECONDS,SECONDS... ...]
#       (webp, 640x480:10,60,240 1920x1080:10,60)
#
# $WRECK names the wreck, or several as NAME=PATH words, which are run side
# by side, their order alternated from one run to the next. Needs
# /usr/bin/time (GNU time).
set -euo pipefail

# The wrecks ($WRECK) and the work folder are found and cleaned up as the
# X11 benchmarks do; no X server is started here.
# shellcheck source=SCRIPTDIR/x11_common.sh
source "$(dirname "$0")/x11_common.sh"
format=${1:-webp}
shift || true
cases=("$@")
((${#cases[@]})) || cases=(640x480:10,60,240 1920x1080:10,60)
bench_need /usr/bin/time
bench_find_wrecks

work=$bench_work
mkdir -p "$work/windows"

declare -A first
run=0
for case in "${cases[@]}"; do
    size=${case%%:*}
    IFS=, read -r -a lengths <<<"${case#*:}"
    for seconds in "${lengths[@]}"; do
        order=("${wrecks[@]}")
        if ((run % 2)); then
            order=()
            for ((i = ${#wrecks[@]} - 1; i >= 0; i--)); do order+=("${wrecks[i]}"); done
        fi
        run=$((run + 1))
        for word in "${order[@]}"; do
            name=${word%%=*}
            out=$work/run.$format
            status=0
            /usr/bin/time -f %M -o "$work/peak" "${word#*=}" --host=headless \
                --windows-dir="$work/windows" --screen="$size" --duration=$((seconds * 1000)) \
                --record="$out" /s 2>"$work/err" || status=$?
            if ((status != 124)); then
                echo "recording_memory: $name at $size for $seconds s ended with $status:" >&2
                cat "$work/err" >&2
                exit 1
            fi
            peak=$(tail -n 1 "$work/peak")
            bytes=$(stat -c %s "$out")
            key=$name/$size
            [[ -n ${first[$key]:-} ]] || first[$key]=$peak
            awk -v n="$name" -v s="$size" -v t="$seconds" -v p="$peak" -v b="$bytes" \
                -v f="${first[$key]}" 'BEGIN {
                    printf "%-10s %9s %4d s  peak %7.1f MB  file %8.1f MB  peak/first %.2f\n",
                        n, s, t, p / 1024, b / 1e6, p / f }'
            rm -f "$out"
        done
    done
done
