#!/usr/bin/env bash
# korvel.exe on FreeDOS, booted headless in QEMU, against two plain reads of
# the same files in 16384-byte blocks, on several classes of 4 MiB files.
#
#   bench/freedos.sh [BUILD_DIR]        (default: build/dos, the dos preset)
#
# Needs the dos build (korvel.exe, bench/read2.exe, bench/ticks.exe and the
# host korvel beside them), korvel_bench_data from the bench build for the
# data (BENCH_DIR, default build/bench), python3, and to boot: QEMU
# (qemu-system-i386), mtools, mkfs.fat and the FreeDOS boot floppy in
# ../shared/freedos beside the project (FREEDOS_DIR). When QEMU, mtools,
# mkfs.fat or the floppy is missing it says what is missing and skips
# (status 0); a missing build is an error (status 2).
#
# Environment: ROUNDS (default 5) timed rounds, BATCH (default 3) runs of a
# program per timed batch, MIB (default 4) file size, CLASSES (default
# "random zeros real real+tables ay_near_misses adversarial": any class of
# `korvel_bench_data --list`, and NAME+tables for that class with both
# tables, right, in its last 8 KiB), ACCEL (default tcg: QEMU's own
# emulation of the processor, as the tests boot it), KEEP (set: the work
# folder is kept, and named at the end).
#
# One boot does everything. A: is a copy of the floppy whose AUTOEXEC.BAT
# calls C:\BENCH.BAT and then switches the machine off; C: is a FAT16 disk
# image holding the programs and one file per class. BENCH.BAT first runs
# korvel.exe and read2.exe once on each file (their output and status are
# checked afterwards against the host korvel on the same bytes), then
# ROUNDS rounds; in each, per class, a batch of BATCH runs of korvel.exe
# and one of BATCH runs of read2.exe (which goes first alternates from
# round to round), each batch between two runs of ticks.exe, which prints
# the BIOS tick count. A batch of BATCH runs of `korvel /?` shows what
# starting a program costs. The time of a run is its batch's ticks / BATCH /
# 18.2065 s; the medians over the rounds are printed, with the lowest and
# highest. One tick is 55 ms: a batch is timed to within 55 ms / BATCH per
# run. Every file is checked unchanged at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/dos}
bench_dir=${BENCH_DIR:-build/bench}
freedos=${FREEDOS_DIR:-$root/../shared/freedos}
rounds=${ROUNDS:-5}
batch=${BATCH:-3}
mib=${MIB:-4}
classes=${CLASSES:-random zeros real real+tables ay_near_misses adversarial}
accel=${ACCEL:-tcg}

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
for tool in "$build/korvel.exe" "$build/bench/read2.exe" "$build/bench/ticks.exe" "$build/korvel" "$make_data"; do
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
names=()
mkdir -p "$work/data"
i=0
for class in $classes; do
    i=$((i + 1))
    names+=("$class")
    if [ "${class%+tables}" != "$class" ]; then
        "$make_data" "${class%+tables}" "$mib" "$work/data/F$i.BIN" --tables-near-end
    else
        "$make_data" "$class" "$mib" "$work/data/F$i.BIN"
    fi
done
count=$i
(cd "$work/data" && sha256sum F*.BIN) > "$work/before.sha256"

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
{
    echo '@ECHO OFF'
    for i in $(seq "$count"); do
        echo "C:\\KORVEL.EXE C:\\DATA\\F$i.BIN > C:\\OUT\\K$i.TXT"
        echo "IF ERRORLEVEL 1 ECHO korvel F$i >> C:\\OUT\\FAILED.TXT"
        echo "C:\\READ2.EXE C:\\DATA\\F$i.BIN"
        echo "IF ERRORLEVEL 1 ECHO read2 F$i >> C:\\OUT\\FAILED.TXT"
    done
    timed() {  # WHAT CLASS ROUND COMMAND-LINE
        echo "C:\\TICKS.EXE $1 $2 $3 >> C:\\OUT\\TICKS.TXT"
        for _ in $(seq "$batch"); do echo "$4"; done
        echo "C:\\TICKS.EXE $1 $2 $3 >> C:\\OUT\\TICKS.TXT"
    }
    for round in $(seq "$rounds"); do
        timed start 0 "$round" 'C:\KORVEL.EXE /? >NUL'
        for i in $(seq "$count"); do
            korvel_line="C:\\KORVEL.EXE C:\\DATA\\F$i.BIN >NUL"
            read_line="C:\\READ2.EXE C:\\DATA\\F$i.BIN"
            if [ $((round % 2)) = 1 ]; then
                timed korvel "$i" "$round" "$korvel_line"
                timed read2 "$i" "$round" "$read_line"
            else
                timed read2 "$i" "$round" "$read_line"
                timed korvel "$i" "$round" "$korvel_line"
            fi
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
mcopy -i "$c" "$build/bench/read2.exe" ::READ2.EXE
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
# korvel.exe says on each file what the host korvel says on its bytes.
for i in $(seq "$count"); do
    cp "$work/data/F$i.BIN" "$work/host.bin"
    "$build/korvel" "$work/host.bin" > "$work/host.txt"
    if ! tr -d '\r' < "$work/out/K$i.TXT" | cmp -s - "$work/host.txt"; then
        echo "korvel.exe's output on ${names[$((i - 1))]} differs from the host korvel's:" >&2
        tr -d '\r' < "$work/out/K$i.TXT" >&2
        exit 1
    fi
done

# Per class: the median, lowest and highest seconds per run of each program.
python3 - "$work/out/TICKS.TXT" "$batch" "$count" "${names[@]}" <<'PY'
import statistics, sys
ticks_file, batch, count, names = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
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
print("%-16s %-22s %-22s %s" % ("class", "korvel.exe s", "read2.exe s", "ratio"))
for i in range(1, count + 1):
    k, r = runs[("korvel", i)], runs[("read2", i)]
    print("%-16s %-22s %-22s %.2f" % (names[i - 1], fig(k), fig(r), statistics.median(k) / statistics.median(r)))
PY
[ -z "${KEEP:-}" ] || echo "work folder: $work"
printf 'QEMU (%s), %s MiB files, %s rounds of %s runs per batch, one boot of %s s\n' \
    "$accel" "$mib" "$rounds" "$batch" "$boot_seconds"
