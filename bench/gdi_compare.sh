#!/usr/bin/env bash
# bench_gdi's screen blits and bench_tick at 1920x1080 of several builds, side
# by side in one run: each build's programs run in turn, then again in the
# reverse order (A B C C B A), and each figure is the mean of its two runs.
# Printed: the time of each build, the last build's ratio to each of the
# others, and bench_gdi's vs_memcpy (memcpy of the same bytes in the same
# process) of each.
#
#   bench/gdi_compare.sh NAME=DIR...   (DIR: a build's bench/ folder)
#
# e.g. bench/gdi_compare.sh old=/tmp/old/build/release/bench new=build/release/bench
set -euo pipefail

(($# >= 2)) || { echo "usage: $0 NAME=DIR NAME=DIR..." >&2; exit 2; }
names=() dirs=()
for word in "$@"; do
    [[ $word == *=* ]] || { echo "$0: $word is not NAME=DIR" >&2; exit 2; }
    names+=("${word%%=*}")
    dirs+=("${word#*=}")
    for program in bench_gdi bench_tick; do
        [[ -x ${word#*=}/$program ]] || { echo "$0: no ${word#*=}/$program" >&2; exit 2; }
    done
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

gdi=(--benchmark_filter='BitBlt/(SRCCOPY|SRCINVERT|0x960169)/(1920x1080|75x75x1000)'
    --benchmark_min_time=0.5 --benchmark_format=csv)
tick=(--benchmark_filter=1920 --benchmark_format=csv)
order=()
for ((i = 0; i < ${#names[@]}; i++)); do order+=("$i"); done
for ((i = ${#names[@]} - 1; i >= 0; i--)); do order+=("$i"); done
for i in "${order[@]}"; do
    "${dirs[i]}/bench_gdi" "${gdi[@]}" 2>/dev/null | sed "s/^/${names[i]},/" >>"$out/gdi.csv"
    "${dirs[i]}/bench_tick" "${tick[@]}" 2>/dev/null | sed "s/^/${names[i]},/" >>"$out/tick.csv"
done

for file in gdi tick; do
    awk -F, -v file="$file" -v names="${names[*]}" '
        BEGIN { builds = split(names, build, " "); last = build[builds] }
        $2 ~ /^"(BitBlt|BM_SaverTick)/ {
            name = $2; gsub(/"/, "", name); sub(/\/manual_time/, "", name)
            if (!(name in seen)) { seen[name] = 1; row[++rows] = name }
            time[$1, name] += $4; runs[$1, name]++; unit = $6
            if (file == "gdi") memcpy[$1, name] += $NF  # vs_memcpy, the last column
        }
        function mean(a, who, name) { return runs[who, name] ? a[who, name] / runs[who, name] : 0 }
        END {
            printf "%-40s", ""
            for (b = 1; b <= builds; b++) printf " %13s", build[b]
            for (b = 1; b < builds; b++) printf " %10s", last "/" build[b]
            if (file == "gdi") for (b = 1; b <= builds; b++) printf " %10s", "memcpy " build[b]
            printf "\n"
            for (r = 1; r <= rows; r++) {
                name = row[r]
                printf "%-40s", name
                for (b = 1; b <= builds; b++)
                    printf " %13s", runs[build[b], name] ? sprintf("%.2f %s", mean(time, build[b], name), unit) : "-"
                for (b = 1; b < builds; b++) {
                    t = mean(time, build[b], name)
                    printf " %10s", (t > 0 && runs[last, name] ? sprintf("%.2f", mean(time, last, name) / t) : "-")
                }
                if (file == "gdi")
                    for (b = 1; b <= builds; b++)
                        printf " %10s", runs[build[b], name] ? sprintf("%.2f", mean(memcpy, build[b], name)) : "-"
                printf "\n"
            }
        }' "$out/$file.csv"
done
