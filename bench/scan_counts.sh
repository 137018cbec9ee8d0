#!/usr/bin/env bash
# Instructions each vector scan path executes per table and class of data,
# counted by callgrind (the same count from run to run, whatever else the
# machine does), for this build and, with BASELINE, another build.
#
#   BASELINE=OTHER/build/bench/bench/korvel_scan_bench bash bench/scan_counts.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench (the bench preset). Environment:
# BASELINE (another build's korvel_scan_bench, optional), PATHS (default
# "vector avx2"; under valgrind the processor shows no AVX-512, so the
# avx512 path does not run there), CLASSES (default: every class of korvel_bench_data --list),
# KORVEL_BENCH_MIB (default 4 here), JOBS (callgrind runs at once, default 6).
# Each count is one pass of korvel_scan_bench's blocks over the data, the
# scan's entry point and what it calls only.
set -euo pipefail

build=${1:-build/bench}
bench=$build/bench/korvel_scan_bench
baseline=${BASELINE:-}
paths=${PATHS:-vector avx2}
jobs=${JOBS:-6}
export KORVEL_BENCH_MIB=${KORVEL_BENCH_MIB:-4}
classes=${CLASSES:-$("$build/bench/korvel_bench_data" --list | awk '{ print $1 }')}
for tool in "$bench" ${baseline:+"$baseline"}; do
    if [ ! -x "$tool" ]; then
        echo "missing $tool: build the bench preset first" >&2
        exit 2
    fi
done
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-scan-counts.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One line per run: who program table class path.
for class in $classes; do
    for table in AY YM; do
        for path in $paths; do
            echo "this $bench $table $class $path"
            [ -z "$baseline" ] || echo "baseline $baseline $table $class $path"
        done
    done
done > "$work/runs"

count_one() {
    local who=$1 program=$2 table=$3 class=$4 path=$5 entry
    case $path in
        vector) entry=vector16_find ;;
        avx2) entry=avx2_find ;;
        *) entry=${path}_find ;;
    esac
    # The entry point itself, not a part the compiler split off it
    # ("[clone .part.0]"): callgrind would toggle counting off again there.
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "--toggle-collect=*${entry}<*)" \
        "$program" --benchmark_min_time=0 --benchmark_filter="^$table/$class/$path\$" 2>&1 |
        awk -v key="$table/$class/$path" -v who="$who" '/Collected :/ { print who, key, $NF }'
}
export -f count_one
xargs -P "$jobs" -L 1 bash -c 'count_one "$@"' _ < "$work/runs" > "$work/counts"

python3 - "$work/counts" "${KORVEL_BENCH_MIB}" "$baseline" <<'PY'
import sys
counts, mib, baseline = sys.argv[1], int(sys.argv[2]), sys.argv[3]
seen = {"this": {}, "baseline": {}}
order = []
for line in open(counts):
    who, key, n = line.split()
    seen[who][key] = int(n)
    if key not in order:
        order.append(key)
order.sort(key=lambda k: (k.split("/")[2], k.split("/")[1], k.split("/")[0]))
size = mib << 20
if baseline:
    print("%-34s %12s %12s %8s %8s %8s" % ("instructions (millions)", "this", "baseline", "/byte", "base/b", "ratio"))
else:
    print("%-34s %12s %8s" % ("instructions (millions)", "this", "/byte"))
for key in order:
    mine = seen["this"][key]
    if baseline and not seen["baseline"].get(key):
        print("%-34s %12.2f %12s %8.3f" % (key, mine / 1e6, "-", mine / size))
    elif baseline:
        theirs = seen["baseline"][key]
        print("%-34s %12.2f %12.2f %8.3f %8.3f %8.3f" % (key, mine / 1e6, theirs / 1e6, mine / size, theirs / size, mine / theirs))
    else:
        print("%-34s %12.2f %8.3f" % (key, mine / 1e6, mine / size))
PY
