#!/usr/bin/env bash
# The byte statistic behind "looks compressed or encrypted", measured as the
# product measures it (korvel_byte_statistics): every executable and
# library of this machine as it is (/usr/bin, /usr/sbin, the system's
# library folder), a sample of them compressed with xz, gzip and zstd (the
# stand-ins for an executable packer), and random bytes. For each group:
# the largest and the smallest share of dense blocks among its files.
#
#   bench/statistics.sh [BUILD_DIR]     (default: build/bench)
#
# Environment: SAMPLE (default 40) the executables compressed, the largest.
set -euo pipefail
build=${1:-build/bench}
stats=$build/bench/korvel_byte_statistics
[ -x "$stats" ] || { echo "missing $stats: build the bench preset first" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-statistics.XXXXXX")
trap 'rm -rf "$work"' EXIT
libs=$(dirname "$(readlink -f /lib64/ld-linux-x86-64.so.2 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/x)")

mapfile -t plain < <(find /usr/bin /usr/sbin "$libs" -maxdepth 1 -type f -size +4k 2>/dev/null | sort)
echo "plain: ${#plain[@]} files"
"$stats" "${plain[@]}" > "$work/plain.txt"
awk '/^largest/ { print "  " $0 }' "$work/plain.txt"

mapfile -t sample < <(ls -S /usr/bin/* 2>/dev/null | head -n "${SAMPLE:-40}")
for packer in "xz -T1" gzip zstd; do
    name=${packer%% *}
    mkdir -p "$work/$name"
    for f in "${sample[@]}"; do
        $packer -c < "$f" > "$work/$name/$(basename "$f").$name" 2>/dev/null
    done
    "$stats" "$work/$name"/* > "$work/$name.txt"
    awk -v n="$name" '/ blocks .* share / { s = $7 + 0; if (min == "" || s < min) { min = s; f = $1 } c++ }
        END { printf "%s: %d files, smallest share %.3f: %s\n", n, c, min, f }' "$work/$name.txt"
done
head -c $((16 << 20)) /dev/urandom > "$work/random.bin"
"$stats" "$work/random.bin" | head -n 1
