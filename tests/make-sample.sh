#!/usr/bin/env bash
# Makes a sample target for trying korvel by hand: 100000 bytes of 0x80 with
# an AY table whose levels are off (found, and repaired) straddling the
# first block end, and a YM table that is already right.
#   tests/make-sample.sh sample.exe && build/release/korvel sample.exe
set -euo pipefail
out=${1:?usage: make-sample.sh OUTPUT}

# AY levels with every low byte wrong; the high bytes are the real ones.
ay_wrong='\x11\x00\x11\x03\x11\x04\x11\x06\x11\x0a\x11\x0f\x11\x15\x11\x22\x11\x28\x11\x41\x11\x5b\x11\x72\x11\x90\x11\xb5\x11\xd7\x11\xff'
ym_right='\x00\x00\x00\x00\xf8\x00\xc2\x01\x9e\x02\x3a\x03\xf2\x03\xd7\x04\x10\x06\x7f\x07\x0a\x09\x42\x0a\x3b\x0c\xc2\x0e\x37\x11\xa7\x13\x50\x17\xf9\x1b\xdf\x20\x96\x25\x9d\x2c\x79\x35\x55\x3e\x68\x47\xff\x54\x24\x66\x3b\x77\x3f\x88\xda\xa1\xfc\xc0\x94\xe0\xff\xff'

# Filler of bytes 0x80, which neither table's pattern accepts anywhere.
head -c 100000 /dev/zero | tr '\0' '\200' > "$out"
printf "$ay_wrong" | dd of="$out" bs=1 seek=32750 conv=notrunc status=none
printf "$ym_right" | dd of="$out" bs=1 seek=70000 conv=notrunc status=none
echo "wrote $out: AY table to repair at offset 32750, right YM table at 70000"
