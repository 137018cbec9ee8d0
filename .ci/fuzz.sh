#!/usr/bin/env bash
# Differential fuzzing of whole runs against the reference matcher for a
# bounded time (the fuzz preset: clang, libFuzzer, ASan and UBSan). Fails on
# any finding: a disagreement, a crash, a sanitizer report, a slow input.
#
# KORVEL_FUZZ_BUILD    build folder (default build/fuzz)
# KORVEL_FUZZ_SECONDS  time for each job (default 120)
# KORVEL_FUZZ_JOBS     fuzzing processes side by side (default: the cores, nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KORVEL_FUZZ_BUILD:-build/fuzz}
seconds=${KORVEL_FUZZ_SECONDS:-120}
jobs=${KORVEL_FUZZ_JOBS:-$(nproc)}

cmake --preset fuzz -B "$build"
cmake --build "$build" --target korvel_fuzz_whole_runs

fuzzer=$(realpath "$build/tests/fuzz/korvel_fuzz_whole_runs")
seeds=$(realpath tests/fuzz/corpus)
work="$build/fuzzing"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"

# Every input writes a file of up to 100 KB; keep those off the disk when
# there is a memory file system.
scratch=${TMPDIR:-/tmp}
if [[ -d /dev/shm && -w /dev/shm ]]; then
  scratch=/dev/shm
fi

# New inputs go to the working corpus; the committed seeds are only read.
status=0
started=$SECONDS
(
  cd "$work"
  TMPDIR=$scratch "$fuzzer" -max_total_time="$seconds" -max_len=64 -timeout=10 -rss_limit_mb=2048 \
    -jobs="$jobs" -workers="$jobs" -print_final_stats=1 -artifact_prefix=artifacts/ corpus "$seeds"
) >"$work/fuzz.log" 2>&1 || status=$?
elapsed=$((SECONDS - started))

runs=$(cat "$work"/fuzz-*.log 2>/dev/null | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
findings=$(find "$work/artifacts" -type f | wc -l)

if ((status != 0 || findings != 0)); then
  echo "fuzzing found a problem (status $status, $findings artifacts in $work/artifacts):" >&2
  grep -h -A3 -E 'disagrees|ERROR|SUMMARY|timeout|out-of-memory' "$work"/fuzz*.log | head -60 >&2 || true
  exit 1
fi
echo "fuzzing: $runs executions in ${elapsed} s ($jobs jobs of ${seconds} s), no findings"
