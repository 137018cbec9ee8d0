#!/usr/bin/env bash
# korvel.exe on FreeDOS, booted headless in QEMU, against one and two plain
# reads of the same files in its own blocks, on several classes of 4 MiB
# files.
#
#   bench/freedos.sh [BUILD_DIR]        (default: build/dos, the dos preset)
#
# Needs the dos build (korvel.exe, bench/read1.exe, bench/read2.exe,
# bench/ticks.exe and the host korvel beside them), korvel_bench_data from
# the bench build for the
# data (BENCH_DIR, default build/bench), python3, and to boot: QEMU
# (qemu-system-i386), mtools, mkfs.fat and the FreeDOS boot floppy in
# ../shared/freedos beside the project (FREEDOS_DIR). When QEMU, mtools,
# mkfs.fat or the floppy is missing it says what is missing and skips
# (status 0); a missing build is an error (status 2).
#
# Environment: ROUNDS (default 7) timed rounds, BATCH (default 3) runs of a
# program per timed batch, MIB (default 4) file size, CLASSES (default
# "random+tables zeros+tables real+tables ay_near_misses+tables
# adversarial+tables": any class of `korvel_bench_data --list`, and
# NAME+tables for that class with both tables, right, in its last 8 KiB,
# which times the search alone; without +tables neither table is found and
# a check also reads the file once more to say why), ACCEL (default tcg: QEMU's own
# emulation of the processor, as the tests boot it), BASELINE (another
# korvel.exe, for example one built from an earlier commit, timed in the
# same rounds), KEEP (set: the work folder is kept, and named at the end).
#
# One boot does everything. A: is a copy of the floppy whose AUTOEXEC.BAT
# calls C:\BENCH.BAT and then switches the machine off; C: is a FAT16 disk
# image holding the programs and one file per class. BENCH.BAT first runs
# korvel.exe (and the baseline), read1.exe and read2.exe once on each file
# (their output and status are checked afterwards against the host korvel
# on the same bytes), then ROUNDS rounds; in each, per class, a batch of
# BATCH runs of `korvel --check FILE`, of the baseline the same way, of
# read1.exe (one plain read) and of read2.exe (two), in an order that
# turns by one from round to round, each batch between two runs of
# ticks.exe, which prints the BIOS tick count. A batch of BATCH runs of
# `korvel /?` shows what starting a program costs. The time of a run is its
# batch's ticks / BATCH / 18.2065 s; the medians over the rounds are
# printed, with the lowest and highest, the ratios of korvel.exe's median to
# those of one and of two plain reads, and the search's own cost
# (korvel.exe less one plain read, since it reads the file once for both
# tables); for a baseline, its ratios to one and two plain reads. One tick is 55 ms: a
# batch is timed to within 55 ms / BATCH per run. Every file is checked
# unchanged at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/dos}
bench_dir=${BENCH_DIR:-build/bench}
freedos=${FREEDOS_DIR:-$root/../shared/freedos}
rounds=${ROUNDS:-7}
batch=${BATCH:-3}
mib=${MIB:-4}
classes=${CLASSES:-random+tables zeros+tables real+tables ay_near_misses+tables adversarial+tables}
accel=${ACCEL:-tcg}
baseline=${BASELINE:-}

skip() {
    echo "freedos.sh: skipped: $1" >&2
    exit 0
}
qemu=$(command -v qemu-system-i386 || true)
[ -n "$qemu" ] || skip "qemu-system-i386 not found (Debian: qemu-system-x86)"
for tool in mcopy mtype mmd; do
    command -v "$tool" >/dev/null || skip "$tool not found (Debian: mtools)"
done
mkfs_fat=$(PATH=$PATH:/usr/sbin:/sbin command -v mkfs.fat || true)
[ -n "$mkfs_fat" ] || skip "mkfs.fat not found (Debian: dosfstools)"
for file in boot-1440k.img EXIT.COM; do
    [ -f "$freedos/$file" ] || skip "no FreeDOS: $freedos/$file is missing"
done

make_data=$bench_dir/bench/korvel_bench_data
. "$(dirname "$0")/class_files.sh"
for tool in "$build/korvel.exe" "$build/bench/read1.exe" "$build/bench/read2.exe" "$build/bench/ticks.exe" \
            "$build/korvel" "$make_data" ${baseline:+"$baseline"}; do
    if [ ! -f "$tool" ]; then
        echo "missing $tool: build the dos and bench presets first" \
             "(cmake --workflow --preset dos; cmake --workflow --preset bench)" >&2
        exit 2
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-freedos.XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1
crlf() { sed 's/$/\r/'; }

# The data: one file per class, F1.BIN, F2.BIN, ... on C:\DATA.
mkdir -p "$work/data"
make_class_files "$work/data"

# A: the floppy, copied; its CONFIG.SYS as it is, but for a larger
# environment; AUTOEXEC.BAT runs the batch, then EXIT.COM.
cp "$freedos/boot-1440k.img" "$work/a.img"
chmod u+w "$work/a.img"
mtype -i "$work/a.img" ::CONFIG.SYS | tr -d '\r' |
    sed 's|^SHELL=.*|SHELL=A:\\COMMAND.COM /E:1024 /P|' | crlf > "$work/CONFIG.SYS"
printf '%s\n' '@ECHO OFF' 'C:' 'CD \' 'CALL C:\BENCH.BAT' 'A:\EXIT.COM' | crlf > "$work/AUTOEXEC.BAT"
mcopy -o -i "$work/a.img" "$work/CONFIG.SYS" ::CONFIG.SYS
mcopy -o -i "$work/a.img" "$work/AUTOEXEC.BAT" ::AUTOEXEC.BAT
mcopy -o -i "$work/a.img" "$freedos/EXIT.COM" ::EXIT.COM

# The batch.
programs="korvel read1 read2"
[ -z "$baseline" ] || programs="korvel baseline read1 read2"
read -r -a order <<< "$programs"
command_of() {  # PROGRAM CLASS-NUMBER
    case $1 in
        korvel) echo "C:\\KORVEL.EXE --check C:\\DATA\\F$2.BIN" ;;
        baseline) echo "C:\\BASE.EXE --check C:\\DATA\\F$2.BIN" ;;
        read1) echo "C:\\READ1.EXE C:\\DATA\\F$2.BIN" ;;
        read2) echo "C:\\READ2.EXE C:\\DATA\\F$2.BIN" ;;
    esac
}
{
    echo '@ECHO OFF'
    # korvel.exe's output is compared with the host korvel's afterwards; the
    # reads' status says whether they read the file.
    for i in $(seq "$count"); do
        echo "$(command_of korvel "$i") > C:\\OUT\\K$i.TXT"
        if [ -n "$baseline" ]; then
            echo "$(command_of baseline "$i") > C:\\OUT\\B$i.TXT"
        fi
        for program in read1 read2; do
            echo "$(command_of "$program" "$i")"
            echo "IF ERRORLEVEL 1 ECHO $program F$i >> C:\\OUT\\FAILED.TXT"
        done
    done
    timed() {  # WHAT CLASS ROUND COMMAND-LINE
        echo "C:\\TICKS.EXE $1 $2 $3 >> C:\\OUT\\TICKS.TXT"
        for _ in $(seq "$batch"); do echo "$4"; done
        echo "C:\\TICKS.EXE $1 $2 $3 >> C:\\OUT\\TICKS.TXT"
    }
    for round in $(seq "$rounds"); do
        timed start 0 "$round" 'C:\KORVEL.EXE /? >NUL'
        for i in $(seq "$count"); do
            turn=$((round % ${#order[@]}))
            for program in "${order[@]:$turn}" "${order[@]:0:$turn}"; do
                timed "$program" "$i" "$round" "$(command_of "$program" "$i") >NUL"
            done
        done
    done
} | crlf > "$work/BENCH.BAT"

# C: a FAT16 partition at 1 MiB in a 64 MiB image: a master boot record
# with one active partition of type 6 (geometry 16 heads, 63 sectors).
python3 - "$work/c.img" <<'PY'
import struct, sys
sectors, first = 64 * 2048, 2048
def chs(lba):
    c, rest = divmod(lba, 16 * 63)
    h, s = divmod(rest, 63)
    return bytes([h, (s + 1) | ((c >> 2) & 0xC0), c & 0xFF])
entry = bytes([0x80]) + chs(first) + bytes([0x06]) + chs(sectors - 1) + struct.pack("<II", first, sectors - first)
mbr = bytearray(512)
mbr[446:462] = entry
mbr[510:512] = b"\x55\xAA"
with open(sys.argv[1], "wb") as f:
    f.write(mbr)
    f.truncate(sectors * 512)
PY
"$mkfs_fat" -F 16 -h 2048 -g 16/63 -D 0x80 --offset 2048 "$work/c.img" $(((64 * 2048 - 2048) / 2)) >/dev/null
c="$work/c.img@@1048576"
mmd -i "$c" ::DATA ::OUT
mcopy -i "$c" "$build/korvel.exe" ::KORVEL.EXE
mcopy -i "$c" "$build/bench/read1.exe" ::READ1.EXE
mcopy -i "$c" "$build/bench/read2.exe" ::READ2.EXE
[ -z "$baseline" ] || mcopy -i "$c" "$baseline" ::BASE.EXE
mcopy -i "$c" "$build/bench/ticks.exe" ::TICKS.EXE
mcopy -i "$c" "$work/BENCH.BAT" ::BENCH.BAT
mcopy -i "$c" "$work"/data/F*.BIN ::DATA/

started=$(date +%s)
status=0
timeout --foreground 3600 "$qemu" -accel "$accel" -display none -m 16 -no-reboot \
    -drive file="$work/a.img",format=raw,if=floppy \
    -drive file="$work/c.img",format=raw,if=ide,index=0 \
    -boot a -device isa-debug-exit,iobase=0xf4,iosize=0x04 >/dev/null 2>&1 || status=$?
if [ "$status" != 1 ]; then
    echo "QEMU ended with status $status, not through EXIT.COM: the batch did not finish" >&2
    exit 1
fi
boot_seconds=$(($(date +%s) - started))

mkdir -p "$work/out" "$work/after"
mcopy -n -i "$c" ::OUT/\* "$work/out/"
mcopy -n -i "$c" ::DATA/\* "$work/after/"
if ! (cd "$work/after" && sha256sum -c --quiet "$work/before.sha256"); then
    echo "a file was changed" >&2
    exit 1
fi
# The shell makes FAILED.TXT at each redirection, even where IF is false.
if [ -f "$work/out/FAILED.TXT" ] && grep -q '[a-z]' "$work/out/FAILED.TXT"; then
    echo "a run failed on DOS:" >&2
    tr -d '\r' < "$work/out/FAILED.TXT" >&2
    exit 1
fi
# korvel.exe (and the baseline) says on each file what the host korvel says
# on its bytes.
for i in $(seq "$count"); do
    cp "$work/data/F$i.BIN" "$work/host.bin"
    "$build/korvel" --check "$work/host.bin" > "$work/host.txt" || true
    for out in K ${baseline:+B}; do
        if ! tr -d '\r' < "$work/out/$out$i.TXT" | cmp -s - "$work/host.txt"; then
            echo "$out$i: the DOS output on ${names[$((i - 1))]} differs from the host korvel's:" >&2
            tr -d '\r' < "$work/out/$out$i.TXT" >&2
            exit 1
        fi
    done
done

# Per class: the median, lowest and highest seconds per run of each program.
python3 - "$work/out/TICKS.TXT" "$batch" "$count" "$programs" "${names[@]}" <<'PY'
import statistics, sys
ticks_file, batch, count, programs, names = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split(), sys.argv[5:]
per_day = 0x1800B0  # the counter goes back to 0 at midnight
open_at, runs = {}, {}
for line in open(ticks_file):
    what, cls, rnd, ticks = line.split()
    key = (what, int(cls), int(rnd))
    if key in open_at:
        spent = (int(ticks) - open_at.pop(key)) % per_day
        runs.setdefault((what, int(cls)), []).append(spent / batch / 18.2065)
    else:
        open_at[key] = int(ticks)
assert not open_at, "a batch without its end"
def fig(values):
    return "%.3f (%.3f-%.3f)" % (statistics.median(values), min(values), max(values))
start = runs[("start", 0)]
print("start of korvel.exe (/?): %s s per run" % fig(start))
print("seconds per run: median (lowest-highest) over the rounds")
print("%-16s" % "class" + "".join("%-22s" % (p + " s") for p in programs) +
      "korvel/read1 korvel/read2 search s")
for i in range(1, count + 1):
    m = {p: statistics.median(runs[(p, i)]) for p in programs}
    search = m["korvel"] - m["read1"]  # korvel.exe reads the file once
    line = "%-16s" % names[i - 1] + "".join("%-22s" % fig(runs[(p, i)]) for p in programs)
    line += "%-12.2f %-12.2f %.3f" % (m["korvel"] / m["read1"], m["korvel"] / m["read2"], search)
    if "baseline" in m:
        line += "   baseline/read1 %.2f, baseline/read2 %.2f" % (m["baseline"] / m["read1"], m["baseline"] / m["read2"])
    print(line)
PY
[ -z "${KEEP:-}" ] || echo "work folder: $work"
printf 'QEMU (%s), %s MiB files, %s rounds of %s runs per batch, one boot of %s s\n' \
    "$accel" "$mib" "$rounds" "$batch" "$boot_seconds"
