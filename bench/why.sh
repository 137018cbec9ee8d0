#!/usr/bin/env bash
# What a check costs to say why a table was not found: the one more read of
# the file (korvel_diagnose_file: both tables' nearest windows and the byte
# statistics) against one plain read of the same file in the search's blocks
# (korvel_read_blocks 1), paired run by run with farm-bench, and the whole
# of `korvel --check` on a file without either table against the same file
# with both tables planted at its end (the search alone).
#
#   bench/why.sh [BUILD_DIR]        (default: build/bench, the bench preset)
#
# Environment: RUNS (default 11) pairs per class, MIB (default 128) file
# size, CLASSES (default "random zeros real adversarial"), WORKDIR (as
# run.sh). Needs farm-bench on the PATH.
set -euo pipefail

build=${1:-build/bench}
runs=${RUNS:-11}
mib=${MIB:-128}
classes=${CLASSES:-random zeros real adversarial}
korvel=$build/korvel
make_data=$build/bench/korvel_bench_data
read_blocks=$build/bench/korvel_read_blocks
diagnose=$build/bench/korvel_diagnose_file
for tool in "$korvel" "$make_data" "$read_blocks" "$diagnose"; do
    if [ ! -x "$tool" ]; then
        echo "missing $tool: build the bench preset first (cmake --workflow --preset bench)" >&2
        exit 2
    fi
done
command -v farm-bench >/dev/null || { echo "farm-bench is not on the PATH" >&2; exit 2; }

if [ -n "${WORKDIR:-}" ]; then
    work=$WORKDIR
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-why.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi


echo "files: $mib MiB each in $work; $runs pairs per class (farm-bench, wall time)"
for class in $classes; do
    plain=$work/$class.bin
    tables=$work/$class-tables.bin
    [ -s "$plain" ] || "$make_data" "$class" "$mib" "$plain"
    [ -s "$tables" ] || "$make_data" "$class" "$mib" "$tables" --tables-near-end
    cat "$plain" "$tables" > /dev/null  # into the page cache
    echo "== $class: $("$diagnose" "$plain")"
    echo "-- diagnosis alone vs one plain read"
    farm-bench -n "$runs" --timeout 600 --vs "$read_blocks 1 $plain" -- "$diagnose" "$plain" 2>&1 | grep -E "wall|ratio" || true
    echo "-- korvel --check, neither table vs both at the end"
    farm-bench -n "$runs" --timeout 600 --vs "$korvel --check $tables" -- "$korvel" --check "$plain" 2>&1 | grep -E "wall|ratio" || true
done
