#!/usr/bin/env bash
# Emulated cycles of korvel.exe under DOSBox, per byte of 4 MiB files of
# several classes, with --check and with a repair, beside one plain read in
# korvel.exe's blocks and one in 16384-byte blocks. A count, not a time: DOSBox's normal core at a fixed
# cycle rate emulates the same cycles for the same run whatever the host is
# doing, and the BIOS tick count (ticks.exe) tells them.
#
#   bench/dosbox_cycles.sh [BUILD_DIR]        (default: build/dos, the dos preset)
#
# Needs what bench/dosbox.sh needs, and bench/ticks.exe of the dos build.
#
#   bench/dosbox_cycles.sh                                # about a minute
#   BASELINE=/tmp/base/build/dos/korvel.exe bash bench/dosbox_cycles.sh
#
# Environment: CYCLES (default 5000: cycles=fixed 5000, 5,000 cycles per
# emulated millisecond), RUNS (default 3) runs between two tick counts,
# MIB (default 4) file size, CLASSES (default "zeros+tables random+tables
# real+tables": any class of `korvel_bench_data --list`, NAME+tables as in
# dosbox.sh: both tables, right, at the end, so that a check counts the
# search alone, not the read that says why a table was not found),
# BASELINE (another korvel.exe, counted the same way).
#
# One DOSBox start (core=normal) counts everything: per class, RUNS runs of
# `korvel --check FILE`, RUNS of `korvel FILE` (a repair run; the files
# hold no table to write, or right ones, so no run changes a file, which is
# checked at the end), the same for the baseline, and RUNS of read1.exe and
# of read16.exe, each between two runs of ticks.exe. A run's cycles are its ticks / RUNS /
# 18.2065 * CYCLES * 1000; one tick is 1/18.2 s, so at 5000 a count is
# good to about 275,000 cycles a bracket, 0.02 cycles a byte of 4 MiB over
# 3 runs. Before the counts, korvel.exe's output on each file is compared
# with the host korvel's.
set -euo pipefail

build=${1:-build/dos}
bench_dir=${BENCH_DIR:-build/bench}
cycles=${CYCLES:-5000}
runs=${RUNS:-3}
mib=${MIB:-4}
classes=${CLASSES:-zeros+tables random+tables real+tables}
baseline=${BASELINE:-}

make_data=$bench_dir/bench/korvel_bench_data
. "$(dirname "$0")/class_files.sh"
for tool in "$build/korvel.exe" "$build/bench/read1.exe" "$build/bench/read16.exe" "$build/bench/ticks.exe" \
            "$build/korvel" "$make_data" \
            ${baseline:+"$baseline"}; do
    if [ ! -f "$tool" ]; then
        echo "missing $tool: build the dos and bench presets first" \
             "(cmake --workflow --preset dos; cmake --workflow --preset bench)" >&2
        exit 2
    fi
done
command -v dosbox >/dev/null || { echo "dosbox not found (Debian: dosbox)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-cycles.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c"
cp "$build/korvel.exe" "$work/c/KORVEL.EXE"
cp "$build/bench/read1.exe" "$work/c/READ1.EXE"
cp "$build/bench/read16.exe" "$work/c/READ16.EXE"
cp "$build/bench/ticks.exe" "$work/c/TICKS.EXE"
programs="korvel"
if [ -n "$baseline" ]; then
    cp "$baseline" "$work/c/BASE.EXE"
    programs="korvel baseline"
fi

make_class_files "$work/c"

run_dosbox() {  # BATCH-LINE...
    printf '@ECHO OFF\r\n' > "$work/c/RUN.BAT"
    printf '%s\r\n' "$@" >> "$work/c/RUN.BAT"
    cat > "$work/dosbox.conf" <<CONF
[sdl]
output=surface
[cpu]
core=normal
cycles=fixed $cycles
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work/c"
c:
call RUN.BAT
exit
CONF
    HOME=$work SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 3000 dosbox -conf "$work/dosbox.conf" \
        >/dev/null 2>&1
}

# The check of the output, one start.
lines=()
for i in $(seq "$count"); do
    lines+=("C:\\KORVEL.EXE --check F$i.BIN > K$i.TXT")
    [ -z "$baseline" ] || lines+=("C:\\BASE.EXE --check F$i.BIN > B$i.TXT")
done
run_dosbox "${lines[@]}"
for i in $(seq "$count"); do
    cp "$work/c/F$i.BIN" "$work/host.bin"
    "$build/korvel" --check "$work/host.bin" > "$work/host.txt" || true
    for out in K ${baseline:+B}; do
        if ! tr -d '\r' < "$work/c/$out$i.TXT" | cmp -s - "$work/host.txt"; then
            echo "$out$i: the DOS output on ${names[$((i - 1))]} differs from the host korvel's" >&2
            exit 1
        fi
    done
done

# The counts, one start.
command_of() {  # PROGRAM MODE CLASS-NUMBER
    local exe=KORVEL
    [ "$1" != baseline ] || exe=BASE
    case $1:$2 in
        read1:*) echo "C:\\READ1.EXE F$3.BIN" ;;
        read16:*) echo "C:\\READ16.EXE F$3.BIN" ;;
        *:check) echo "C:\\$exe.EXE --check F$3.BIN" ;;
        *:repair) echo "C:\\$exe.EXE F$3.BIN" ;;
    esac
}
lines=()
for i in $(seq "$count"); do
    for what in $(for p in $programs; do echo "$p:check $p:repair"; done) read1:read read16:read; do
        lines+=("C:\\TICKS.EXE $what $i >> TICKS.TXT")
        for _ in $(seq "$runs"); do
            lines+=("$(command_of "${what%%:*}" "${what#*:}" "$i") > NUL")
        done
        lines+=("C:\\TICKS.EXE $what $i >> TICKS.TXT")
    done
done
started=$(date +%s)
run_dosbox "${lines[@]}"
elapsed=$(($(date +%s) - started))

if ! (cd "$work/c" && sha256sum -c --quiet "$work/before.sha256"); then
    echo "a file was changed" >&2
    exit 1
fi

printf 'DOSBox core=normal cycles=fixed %s, %s MiB files, %s runs per count, %s s\n' "$cycles" "$mib" "$runs" "$elapsed"
python3 - "$work/c/TICKS.TXT" "$cycles" "$runs" "$mib" "$programs" "${names[@]}" <<'PY'
import sys
ticks_file, cycles, runs, mib, programs, names = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5].split(), sys.argv[6:]
marks = {}
for line in open(ticks_file):
    what, cls, tick = line.split()
    marks.setdefault((what, int(cls)), []).append(int(tick))
def per_run(what, i):
    first, last = marks[(what, i)]
    return (last - first) / runs / 18.2065 * cycles * 1000
size = mib * 1024 * 1024
columns = [p + ":" + m for p in programs for m in ("check", "repair")] + ["read1:read", "read16:read"]
print("millions of emulated cycles per run (cycles per byte)")
print("%-16s" % "class" + "".join("%-20s" % c.replace(":", " ") for c in columns))
for i in range(1, len(names) + 1):
    row = "%-16s" % names[i - 1]
    for c in columns:
        n = per_run(c, i)
        row += "%-20s" % ("%.2fM (%.2f)" % (n / 1e6, n / size))
    print(row)
PY
