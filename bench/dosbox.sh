#!/usr/bin/env bash
# korvel.exe under DOSBox on a 4 MiB file, with cycles=max.
#
#   bench/dosbox.sh [BUILD_DIR]        (default: build/dos, the dos preset)
#
# Environment: RUNS (default 5) DOSBox starts per batch, MIB (default 4)
# file size, CORE (default auto: DOSBox's dynamic core with cycles=max).
#
# The file is random bytes that hold neither table, so korvel reads it
# whole in both passes and writes nothing (checked at the end). DOSBox
# starts, runs a batch and exits; the time of a batch of 3 runs of korvel
# on the file, less that of a batch of 3 runs of `korvel /?` (the start-up
# and exit of DOSBox and of korvel), divided by 3, is the time of one run.
# Both batches run RUNS times, interleaved; the medians are printed.
set -euo pipefail

build=${1:-build/dos}
runs=${RUNS:-5}
mib=${MIB:-4}
core=${CORE:-auto}
exe=$build/korvel.exe
if [ ! -f "$exe" ]; then
    echo "missing $exe: build the dos preset first (cmake --workflow --preset dos)" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-dosbox.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c"
cp "$exe" "$work/c/KORVEL.EXE"
python3 - "$work/c/BIG.EXE" "$mib" <<'PY'
import random, sys
path, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(4)
# No byte that the first high byte of either table accepts (0 or 1):
# neither table can match anywhere.
table = bytes([0x80, 0x80]) + bytes(range(2, 256))
open(path, "wb").write(rng.randbytes(mib * 1024 * 1024).translate(table))
PY
before=$(sha256sum < "$work/c/BIG.EXE")

batch() {  # NAME COMMAND-TAIL
    printf '@ECHO OFF\r\n' > "$work/c/$1.BAT"
    for _ in 1 2 3; do printf 'C:\\KORVEL.EXE %s >NUL\r\n' "$2" >> "$work/c/$1.BAT"; done
    cat > "$work/$1.conf" <<CONF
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
call $1.BAT
exit
CONF
}
batch FILE BIG.EXE
batch HELP /?

seconds() {  # NAME
    local start end
    start=$(date +%s.%N)
    HOME=$work SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 dosbox -conf "$work/$1.conf" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

file_times=()
help_times=()
for _ in $(seq "$runs"); do
    file_times+=("$(seconds FILE)")
    help_times+=("$(seconds HELP)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
file_median=$(median "${file_times[@]}")
help_median=$(median "${help_times[@]}")
per_run=$(echo "($file_median - $help_median) / 3" | bc -l)
after=$(sha256sum < "$work/c/BIG.EXE")
[ "$before" = "$after" ] || { echo "the file was changed" >&2; exit 1; }
printf 'DOSBox (core=%s, cycles=max), %s MiB, median of %s starts\n' "$core" "$mib" "$runs"
printf '  3 runs on the file: %.2f s   3 runs of /?: %.2f s\n' "$file_median" "$help_median"
printf '  one run: %.2f s (%.1f MiB/s for the two passes)\n' "$per_run" "$(echo "2 * $mib / $per_run" | bc -l)"
