#!/usr/bin/env bash
# korvel.exe under DOSBox (cycles=max) against one and two plain reads of
# the same files in its own blocks and one in 16384-byte blocks, on several
# classes of 4 MiB files.
#
#   bench/dosbox.sh [BUILD_DIR]        (default: build/dos, the dos preset)
#
# Needs the dos build (korvel.exe, bench/read1.exe, bench/read2.exe,
# bench/read16.exe and the host korvel beside them), korvel_bench_data from the bench build for the
# data (BENCH_DIR, default build/bench), dosbox and python3.
#
# Environment: ROUNDS (default 7) interleaved rounds, BATCH (default 3)
# runs of a program per DOSBox start, MIB (default 4) file size, CLASSES
# (default "random+tables real+tables zeros+tables ay_near_misses+tables
# adversarial+tables": any class of `korvel_bench_data --list`, and
# NAME+tables for that class with both tables, right, in its last 8 KiB,
# which times the search alone; without +tables neither table is found and
# a check also reads the file once more to say why), BASELINE (another korvel.exe, for
# example one built from an earlier commit, timed in the same rounds), CORE
# (default auto: DOSBox's dynamic core with cycles=max), COUNT (default 1:
# after the rounds, bench/dosbox_cycles.sh counts korvel.exe's emulated
# cycles on the same classes, with the same baseline; 0 leaves that out).
#
# Each batch is one DOSBox start that runs one program BATCH times on one
# file: `korvel --check FILE`, the baseline the same way, read1.exe (one
# plain read), read2.exe (two) or read16.exe (one in 16384-byte blocks). A batch of BATCH runs of `korvel /?`
# measures the start and exit of DOSBox and of a program; a run's time is
# its batch's wall time less the median of those, divided by BATCH. Every
# round times the start batch and every program on every file, in an order
# that turns by one from round to round; the figures are medians over the
# rounds. Before the rounds, korvel.exe's (and the baseline's) output on
# each file is compared with the host korvel's on the same bytes, and every
# file is checked unchanged at the end.
set -euo pipefail

build=${1:-build/dos}
bench_dir=${BENCH_DIR:-build/bench}
rounds=${ROUNDS:-7}
batch=${BATCH:-3}
mib=${MIB:-4}
classes=${CLASSES:-random+tables real+tables zeros+tables ay_near_misses+tables adversarial+tables}
baseline=${BASELINE:-}
core=${CORE:-auto}

make_data=$bench_dir/bench/korvel_bench_data
. "$(dirname "$0")/class_files.sh"
for tool in "$build/korvel.exe" "$build/bench/read1.exe" "$build/bench/read2.exe" "$build/bench/read16.exe" \
            "$build/korvel" "$make_data" \
            ${baseline:+"$baseline"}; do
    if [ ! -f "$tool" ]; then
        echo "missing $tool: build the dos and bench presets first" \
             "(cmake --workflow --preset dos; cmake --workflow --preset bench)" >&2
        exit 2
    fi
done
command -v dosbox >/dev/null || { echo "dosbox not found (Debian: dosbox)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-dosbox.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c"
cp "$build/korvel.exe" "$work/c/KORVEL.EXE"
cp "$build/bench/read1.exe" "$work/c/READ1.EXE"
cp "$build/bench/read2.exe" "$work/c/READ2.EXE"
cp "$build/bench/read16.exe" "$work/c/READ16.EXE"
programs="korvel read1 read2 read16"
if [ -n "$baseline" ]; then
    cp "$baseline" "$work/c/BASE.EXE"
    programs="korvel baseline read1 read2 read16"
fi

# The data: one file per class, F1.BIN, F2.BIN, ... on C:.
make_class_files "$work/c"

command_of() {  # PROGRAM CLASS-NUMBER
    case $1 in
        korvel) echo "C:\\KORVEL.EXE --check F$2.BIN" ;;
        baseline) echo "C:\\BASE.EXE --check F$2.BIN" ;;
        read1) echo "C:\\READ1.EXE F$2.BIN" ;;
        read2) echo "C:\\READ2.EXE F$2.BIN" ;;
        read16) echo "C:\\READ16.EXE F$2.BIN" ;;
    esac
}

# A DOSBox start that runs the batch NAME.BAT, made of LINES.
batch_file() {  # NAME LINE...
    local name=$1
    shift
    printf '@ECHO OFF\r\n' > "$work/c/$name.BAT"
    printf '%s\r\n' "$@" >> "$work/c/$name.BAT"
    cat > "$work/$name.conf" <<CONF
[sdl]
output=surface
[cpu]
core=$core
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work/c"
c:
call $name.BAT
exit
CONF
}

run_dosbox() {  # NAME
    HOME=$work SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 dosbox -conf "$work/$1.conf" >/dev/null 2>&1
}

# Microseconds since the epoch.
now_us() {
    local t=$EPOCHREALTIME
    echo $(( ${t%.*} * 1000000 + 10#${t#*.} ))
}

repeat() {  # LINE: BATCH times
    local lines=()
    for _ in $(seq "$batch"); do lines+=("$1 >NUL"); done
    printf '%s\n' "${lines[@]}"
}

# The check: korvel.exe (and the baseline) once on each file, output kept.
check_lines=()
for i in $(seq "$count"); do
    check_lines+=("C:\\KORVEL.EXE --check F$i.BIN > K$i.TXT")
    [ -z "$baseline" ] || check_lines+=("C:\\BASE.EXE --check F$i.BIN > B$i.TXT")
done
batch_file CHECK "${check_lines[@]}"
run_dosbox CHECK
for i in $(seq "$count"); do
    cp "$work/c/F$i.BIN" "$work/host.bin"
    "$build/korvel" --check "$work/host.bin" > "$work/host.txt" || true
    for out in K ${baseline:+B}; do
        if ! tr -d '\r' < "$work/c/$out$i.TXT" | cmp -s - "$work/host.txt"; then
            echo "$out$i: the DOS output on ${names[$((i - 1))]} differs from the host korvel's:" >&2
            tr -d '\r' < "$work/c/$out$i.TXT" >&2
            exit 1
        fi
    done
done

# The batches, each its own DOSBox start.
mapfile -t start_lines < <(repeat 'C:\KORVEL.EXE /?')
batch_file START "${start_lines[@]}"
read -r -a order <<< "$programs"
for i in $(seq "$count"); do
    for program in "${order[@]}"; do
        mapfile -t lines < <(repeat "$(command_of "$program" "$i")")
        batch_file "${program:0:1}${program: -1}$i" "${lines[@]}"
    done
done

timed() {  # NAME WHAT CLASS ROUND
    local start end
    start=$(now_us)
    run_dosbox "$1"
    end=$(now_us)
    echo "$2 $3 $4 $((end - start))" >> "$work/times.txt"
}
: > "$work/times.txt"
started=$(date +%s)
for round in $(seq "$rounds"); do
    timed START start 0 "$round"
    for i in $(seq "$count"); do
        turned=("${order[@]:$((round % ${#order[@]}))}" "${order[@]:0:$((round % ${#order[@]}))}")
        for program in "${turned[@]}"; do
            timed "${program:0:1}${program: -1}$i" "$program" "$i" "$round"
        done
    done
done
elapsed=$(($(date +%s) - started))

if ! (cd "$work/c" && sha256sum -c --quiet "$work/before.sha256"); then
    echo "a file was changed" >&2
    exit 1
fi

printf 'DOSBox (core=%s, cycles=max), %s MiB files, %s rounds of %s runs per start, %s s\n' \
    "$core" "$mib" "$rounds" "$batch" "$elapsed"
python3 - "$work/times.txt" "$batch" "$count" "$programs" "${names[@]}" <<'PY'
import statistics, sys
times_file, batch, count, programs, names = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split(), sys.argv[5:]
batches = {}
for line in open(times_file):
    what, cls, rnd, us = line.split()
    batches.setdefault((what, int(cls)), []).append(int(us) / 1e6)
start = statistics.median(batches[("start", 0)])
print("a start of DOSBox with %d runs of korvel /?: %.2f s (median)" % (batch, start))
def runs(what, i):
    return [(b - start) / batch for b in batches[(what, i)]]
def fig(values):
    return "%.3f (%.3f-%.3f)" % (statistics.median(values), min(values), max(values))
print("seconds per run: median (lowest-highest) over the rounds")
header = "%-16s" % "class" + "".join("%-22s" % (p + " s") for p in programs)
print(header + "korvel/read1 korvel/read2 korvel/read16 search s")
for i in range(1, count + 1):
    m = {p: statistics.median(runs(p, i)) for p in programs}
    search = m["korvel"] - m["read1"]  # korvel.exe reads the file once
    line = "%-16s" % names[i - 1] + "".join("%-22s" % fig(runs(p, i)) for p in programs)
    line += "%-12.2f %-12.2f %-13.2f %.3f" % (m["korvel"] / m["read1"], m["korvel"] / m["read2"],
                                             m["korvel"] / m["read16"], search)
    if "baseline" in m:
        line += "   baseline/read1 %.2f, baseline/read2 %.2f" % (m["baseline"] / m["read1"], m["baseline"] / m["read2"])
    print(line)
PY

# The emulated cycles of the same programs on the same classes: a count
# that the machine's load does not move, beside the wall clock's rounds.
if [ "${COUNT:-1}" != 0 ]; then
    echo
    CLASSES="$classes" MIB="$mib" BASELINE="$baseline" BENCH_DIR="$bench_dir" \
        bash "$(dirname "$0")/dosbox_cycles.sh" "$build"
fi
