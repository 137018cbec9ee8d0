#!/usr/bin/env bash
# Full runs of korvel against plain reads of the same files.
#
#   bench/run.sh [BUILD_DIR]        (default: build/bench, the bench preset)
#
# Environment: RUNS (default 11) interleaved runs per class, MIB (default
# 128) file size, CLASSES (default "random zeros real adversarial"; "all"
# for every class of `korvel_bench_data --list`), WORKDIR (default: a fresh
# folder under $TMPDIR, removed afterwards; a file of the class already
# there is used as it is), BASELINE (another korvel binary, for example one
# built from an earlier commit, timed in the same rounds).
#
# For each class it writes one file, then RUNS times: `korvel --check` on
# the file, the baseline (`--check` too) if given, then the bench's own
# reader, korvel_read_blocks, reading the file once and twice (32 KiB
# blocks at the search's offsets, in one process, as korvel reads them).
# The files hold both tables, right, in their last 8 KiB and nowhere
# before (korvel_bench_data --tables-near-end), so korvel reads every block
# and the check finds both: it measures the search alone, without the read
# a check adds to say why a table was not found (why.sh measures that
# one). It prints the
# medians, the spread (lowest and highest run), the ratios of korvel's
# median to one read and to two, the peak memory of a run on a 16 MiB and
# on the full file, and ripgrep's time where rg exists.
set -euo pipefail

build=${1:-build/bench}
runs=${RUNS:-11}
mib=${MIB:-128}
classes=${CLASSES:-random zeros real adversarial}
korvel=$build/korvel
baseline=${BASELINE:-}
make_data=$build/bench/korvel_bench_data
read_blocks=$build/bench/korvel_read_blocks
if [ "$classes" = all ]; then
    classes=$("$make_data" --list | awk '{ print $1 }')
fi

for tool in "$korvel" "$make_data" "$read_blocks" ${baseline:+"$baseline"}; do
    if [ ! -x "$tool" ]; then
        echo "missing $tool: build the bench preset first (cmake --workflow --preset bench)" >&2
        exit 2
    fi
done

if [ -n "${WORKDIR:-}" ]; then
    work=$WORKDIR
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi

# Microseconds since the epoch.
now_us() {
    local t=$EPOCHREALTIME
    echo $(( ${t%.*} * 1000000 + 10#${t#*.} ))
}

# Wall time of one command in microseconds, its output discarded.
time_us() {
    local start end
    start=$(now_us)
    "$@" >/dev/null 2>&1 || true
    end=$(now_us)
    echo $(( end - start ))
}

# Median, lowest and highest of the numbers on standard input.
stats() {
    sort -n | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%d %d %d\n", m, v[1], v[NR] }'
}

read_once() {
    "$read_blocks" 1 "$1"
}

read_twice() {
    "$read_blocks" 2 "$1"
}

# The AY table as ripgrep sees it: any low byte, each high byte within 1.
ay_regex() {
    local highs=(0x00 0x03 0x04 0x06 0x0A 0x0F 0x15 0x22 0x28 0x41 0x5B 0x72 0x90 0xB5 0xD7 0xFF)
    local pattern='(?s-u)' h lo hi
    for h in "${highs[@]}"; do
        lo=$(( h > 0 ? h - 1 : 0 ))
        hi=$(( h < 255 ? h + 1 : 255 ))
        pattern+=$(printf '.[\\x%02x-\\x%02x]' "$lo" "$hi")
    done
    echo "$pattern"
}

peak_kib() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
    else
        python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
    fi
}

echo "korvel: $korvel${baseline:+; baseline: $baseline}"
echo "files: $mib MiB each in $work; $runs interleaved runs per class; times in ms"
echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //') ($(nproc) cpus)"
echo

# One column of medians with their spans (ms), from microsecond times.
column() {
    printf '%s\n' "$@" | stats | awk '{ printf "%7.1f (%5.1f-%5.1f)", $1 / 1000, $2 / 1000, $3 / 1000 }'
}

median() {
    printf '%s\n' "$@" | stats | awk '{ print $1 }'
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

printf '%-18s %21s' class "korvel --check"
[ -n "$baseline" ] && printf ' %21s %6s' "baseline" "/ base"
printf ' %21s %21s %6s %6s %6s\n' "one read" "two reads" "/ one" "/ two" "GB/s"
for class in $classes; do
    file=$work/$class-tables.bin
    if [ ! -s "$file" ]; then
        "$make_data" "$class" "$mib" "$file" --tables-near-end
    fi
    before=$(cksum < "$file")
    read_twice "$file"  # into the page cache
    korvel_times=()
    baseline_times=()
    once_times=()
    twice_times=()
    for ((i = 0; i < runs; ++i)); do
        korvel_times+=("$(time_us "$korvel" --check "$file")")
        if [ -n "$baseline" ]; then
            baseline_times+=("$(time_us "$baseline" --check "$file")")
        fi
        once_times+=("$(time_us read_once "$file")")
        twice_times+=("$(time_us read_twice "$file")")
    done
    after=$(cksum < "$file")
    if [ "$before" != "$after" ]; then
        echo "korvel changed $file" >&2
        exit 1
    fi
    km=$(median "${korvel_times[@]}")
    printf '%-18s %21s' "$class" "$(column "${korvel_times[@]}")"
    if [ -n "$baseline" ]; then
        printf ' %21s %6s' "$(column "${baseline_times[@]}")" "$(ratio "$km" "$(median "${baseline_times[@]}")")"
    fi
    printf ' %21s %21s %6s %6s %6s\n' "$(column "${once_times[@]}")" "$(column "${twice_times[@]}")" \
        "$(ratio "$km" "$(median "${once_times[@]}")")" "$(ratio "$km" "$(median "${twice_times[@]}")")" \
        "$(awk -v k="$km" -v bytes=$(( mib * 1048576 )) 'BEGIN { printf "%.1f", bytes / k / 1000 }')"
done

echo
first=$(set -- $classes; echo "$1")
small=$work/small.bin
"$make_data" "$first" 16 "$small" --tables-near-end
echo "peak memory of one run (KiB): $(peak_kib "$korvel" "$small") on 16 MiB, $(peak_kib "$korvel" "$work/$first-tables.bin") on $mib MiB ($first)"

if command -v rg >/dev/null 2>&1; then
    regex=$(ay_regex)
    echo
    echo "ripgrep, AY pattern as a byte regex (rg -U -a -c), median of 3 runs:"
    for class in $classes; do
        file=$work/$class-tables.bin
        rg_times=()
        for ((i = 0; i < 3; ++i)); do
            rg_times+=("$(time_us rg -U -a -c "$regex" "$file")")
        done
        read -r rm rlo rhi < <(printf '%s\n' "${rg_times[@]}" | stats)
        awk -v c="$class" -v t="$rm" -v p="$(peak_kib rg -U -a -c "$regex" "$file")" \
            'BEGIN { printf "  %-12s %8.1f ms, peak %s KiB\n", c, t / 1000, p }'
    done
fi
