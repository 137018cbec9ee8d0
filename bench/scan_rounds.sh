#!/usr/bin/env bash
# korvel_scan_bench of this build against that of another build, in
# interleaved rounds: each round runs the same benchmarks once with each
# program, which goes first turning from round to round; then the median
# time of each benchmark for both and their ratio.
#
#   BASELINE=OTHER/build/bench/bench/korvel_scan_bench bash bench/scan_rounds.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench (the bench preset). Environment:
# BASELINE (required: the other build's korvel_scan_bench), ROUNDS (default
# 7), FILTER (default '/vector$': the 16-byte vector path on every class; a
# --benchmark_filter expression), CPU (a processor number: both programs
# run pinned to it with taskset), KORVEL_BENCH_MIB as korvel_scan_bench
# reads it.
set -euo pipefail

build=${1:-build/bench}
bench=$build/bench/korvel_scan_bench
baseline=${BASELINE:-}
rounds=${ROUNDS:-7}
filter=${FILTER:-/vector$}
for tool in "$bench" "$baseline"; do
    if [ -z "$tool" ] || [ ! -x "$tool" ]; then
        echo "missing ${tool:-BASELINE}: build the bench preset here and in the other tree" >&2
        exit 2
    fi
done
pin=()
[ -z "${CPU:-}" ] || pin=(taskset -c "$CPU")

work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-scan-rounds.XXXXXX")
trap 'rm -rf "$work"' EXIT
for round in $(seq "$rounds"); do
    if [ $((round % 2)) = 1 ]; then order=(this baseline); else order=(baseline this); fi
    for who in "${order[@]}"; do
        program=$bench
        [ "$who" = this ] || program=$baseline
        "${pin[@]}" "$program" --benchmark_filter="$filter" --benchmark_format=json \
            > "$work/$who.$round.json" 2>/dev/null
    done
done

python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times = {"this": {}, "baseline": {}}
for who in times:
    for r in range(1, rounds + 1):
        for b in json.load(open("%s/%s.%d.json" % (work, who, r)))["benchmarks"]:
            times[who].setdefault(b["name"], []).append(b["real_time"])
print("%-34s %12s %12s %8s" % ("benchmark (ms, medians)", "this", "baseline", "ratio"))
ratios = []
for name, values in times["this"].items():
    if name not in times["baseline"]:
        print("%-34s %12.3f %12s" % (name, statistics.median(values), "-"))
        continue
    mine, theirs = statistics.median(values), statistics.median(times["baseline"][name])
    ratios.append(mine / theirs)
    print("%-34s %12.3f %12.3f %8.3f" % (name, mine, theirs, mine / theirs))
print("ratios: lowest %.3f, median %.3f, highest %.3f" % (min(ratios), statistics.median(ratios), max(ratios)))
PY
