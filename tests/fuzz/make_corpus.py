#!/usr/bin/env python3
"""Writes the seed corpus of the fix_table fuzz target into corpus/.

Each seed is one input in the layout that fuzz_case.hpp describes: a
header (filler, transfer limit, seed, length) and a few planted tables.
Run it again after changing the layout; the replay test checks that the
seeds still reach every outcome and both block-end crossings.
"""
import pathlib
import struct

AY, YM = 0, 1
EXACT, WRONG_LOWS, NUDGED, NEAR_MISS = 0, 1, 2, 3
ZEROS, RANDOM, SMALL_VALUES, ALTERNATING = 0, 1, 2, 3
# Anchors for plants, as fuzz_case.hpp lists them: block k starts at
# k * (block_size - block_overlap) and ends block_size bytes later.
AT_0, AT_START1, AT_END0, AT_START2, AT_TWO_BLOCKS, AT_START3, AT_LAST = range(7)
# Length kinds: short, near the start of block 1, the end of block 0, the
# starts of blocks 2 and 3, anywhere.
SHORT, NEAR_START1, NEAR_END0, NEAR_START2, NEAR_START3, ANYWHERE = range(6)


def seed(filler, length_kind, length_value, plants=(), fill_seed=0, limit=0):
    data = struct.pack("<BHBH", filler | (limit << 2), fill_seed, length_kind, length_value)
    for table, variant, variant_seed, anchor, delta in plants:
        data += struct.pack("<BBBb", table | (variant << 1), variant_seed, anchor, delta)
    return data


def near(delta):
    """Length value for a length `delta` bytes from the chosen anchor."""
    return delta + 128


SEEDS = {
    "empty": seed(ZEROS, SHORT, 0),
    "shorter-than-ay": seed(RANDOM, SHORT, 20, [(AY, EXACT, 0, AT_0, 0)], fill_seed=1),
    "exactly-ay": seed(ZEROS, SHORT, 32, [(AY, EXACT, 0, AT_0, 0)]),
    "exactly-ay-wrong-lows": seed(ZEROS, SHORT, 32, [(AY, WRONG_LOWS, 0, AT_0, 0)]),
    "exactly-ym": seed(RANDOM, SHORT, 64, [(YM, EXACT, 0, AT_0, 0)], fill_seed=2),
    "exactly-ym-nudged": seed(RANDOM, SHORT, 64, [(YM, NUDGED, 7, AT_0, 0)], fill_seed=2),
    "both-in-small-file": seed(RANDOM, SHORT, 300, [(AY, NUDGED, 3, AT_0, 10), (YM, WRONG_LOWS, 0, AT_0, 100)],
                               fill_seed=3),
    "ay-at-32737": seed(RANDOM, NEAR_START2, near(100), [(AY, WRONG_LOWS, 0, AT_END0, -31)], fill_seed=4),
    "ay-at-32760-file-ends-after": seed(RANDOM, NEAR_END0, near(40), [(AY, NUDGED, 9, AT_START1, -1)],
                                        fill_seed=5),
    "ay-at-32761": seed(RANDOM, NEAR_START2, near(0), [(AY, WRONG_LOWS, 0, AT_START1, 0)], fill_seed=6),
    "ay-at-32759-exact": seed(RANDOM, NEAR_START2, near(-50), [(AY, EXACT, 0, AT_START1, -2)], fill_seed=7),
    "ay-last-offset-65554": seed(RANDOM, NEAR_START2, near(32), [(AY, WRONG_LOWS, 0, AT_LAST, 0)], fill_seed=8),
    "ay-across-second-block-end": seed(RANDOM, NEAR_START3, near(0), [(AY, NUDGED, 11, AT_START2, 7 - 20)],
                                       fill_seed=9),
    "ym-at-32705": seed(RANDOM, NEAR_START2, near(0), [(YM, WRONG_LOWS, 0, AT_END0, -63)], fill_seed=10),
    "ym-at-32760": seed(RANDOM, NEAR_START2, near(0), [(YM, NUDGED, 12, AT_START1, -1)], fill_seed=11),
    "ym-at-32761": seed(RANDOM, NEAR_START2, near(0), [(YM, EXACT, 0, AT_START1, 0)], fill_seed=12),
    "ym-ends-file-at-32804": seed(RANDOM, NEAR_END0, near(36), [(YM, WRONG_LOWS, 0, AT_LAST, 0)],
                                  fill_seed=13),
    "ym-across-second-block-end": seed(RANDOM, NEAR_START3, near(100), [(YM, NUDGED, 13, AT_START2, -40)],
                                       fill_seed=14),
    "ym-at-fourth-block-start": seed(RANDOM, NEAR_START3, near(127), [(YM, WRONG_LOWS, 0, AT_START3, 0)],
                                      fill_seed=15),
    "zeros-then-ym-after-block": seed(ZEROS, NEAR_START3, near(0), [(YM, WRONG_LOWS, 0, AT_TWO_BLOCKS, 10)]),
    "zeros-ym-at-32740": seed(ZEROS, NEAR_START2, near(0), [(YM, NUDGED, 5, AT_END0, -28)]),
    "zeros-only-three-blocks": seed(ZEROS, NEAR_START3, near(127)),
    "small-values-period-8-ym": seed(SMALL_VALUES, NEAR_START2, near(10), [(YM, WRONG_LOWS, 0, AT_END0, -28)],
                                     fill_seed=0x1B07),
    "small-values-period-1": seed(SMALL_VALUES, NEAR_START3, near(-128), [(AY, NUDGED, 1, AT_TWO_BLOCKS, 3)],
                                  fill_seed=0x0100),
    "small-values-period-3-both": seed(SMALL_VALUES, NEAR_START2, near(60),
                                       [(YM, NUDGED, 2, AT_START1, -3), (AY, WRONG_LOWS, 0, AT_LAST, 0)],
                                       fill_seed=0x0612),
    "alternating-00-ff": seed(ALTERNATING, NEAR_START2, near(0), [(AY, WRONG_LOWS, 0, AT_END0, -20)],
                              fill_seed=0xFF00),
    "alternating-01-00": seed(ALTERNATING, NEAR_END0, near(100), [(YM, NUDGED, 4, AT_END0, -10)],
                              fill_seed=0x0001),
    "near-miss-then-real-ay": seed(RANDOM, NEAR_START3, near(0),
                                   [(AY, NEAR_MISS, 5, AT_END0, -31), (AY, WRONG_LOWS, 0, AT_START2, 0)],
                                   fill_seed=16),
    "near-miss-first-high-byte": seed(RANDOM, NEAR_START2, near(0), [(AY, NEAR_MISS, 0, AT_START1, -1)],
                                      fill_seed=17),
    "near-miss-last-high-byte-ym": seed(RANDOM, NEAR_START2, near(0), [(YM, NEAR_MISS, 31, AT_END0, -33)],
                                        fill_seed=18),
    "near-miss-ym-then-exact": seed(RANDOM, NEAR_START3, near(0),
                                    [(YM, NEAR_MISS, 9, AT_END0, -40), (YM, EXACT, 0, AT_START3, -64)],
                                    fill_seed=19),
    "two-ay-matches": seed(RANDOM, NEAR_START2, near(0),
                           [(AY, NUDGED, 6, AT_0, 100), (AY, WRONG_LOWS, 0, AT_END0, -31)], fill_seed=20),
    "two-ym-matches-across-ends": seed(RANDOM, NEAR_START3, near(0),
                                       [(YM, WRONG_LOWS, 0, AT_END0, -60), (YM, NUDGED, 8, AT_START2, -10)],
                                       fill_seed=21),
    "overlapping-plants": seed(RANDOM, NEAR_START2, near(0),
                               [(YM, WRONG_LOWS, 0, AT_START1, -30), (AY, NUDGED, 10, AT_START1, -10)],
                               fill_seed=22),
    "ay-and-ym-both-right": seed(RANDOM, NEAR_START2, near(0), [(AY, EXACT, 0, AT_0, 50), (YM, EXACT, 0, AT_END0, -1)],
                                 fill_seed=23),
    "limit-3-small-file": seed(RANDOM, SHORT, 700, [(AY, WRONG_LOWS, 0, AT_0, 90), (YM, NUDGED, 3, AT_LAST, 0)],
                               fill_seed=24, limit=1),
    "limit-61-across-end": seed(ZEROS, NEAR_START2, near(0), [(YM, WRONG_LOWS, 0, AT_END0, -20)], limit=2),
    "limit-509-both": seed(RANDOM, NEAR_START3, near(0),
                           [(AY, NUDGED, 14, AT_END0, -31), (YM, WRONG_LOWS, 0, AT_START2, -30)],
                           fill_seed=25, limit=3),
    "limit-4093-three-blocks": seed(SMALL_VALUES, NEAR_START3, near(127), [(YM, NUDGED, 15, AT_START3, -63)],
                                    fill_seed=0x2409, limit=4),
    "length-anywhere": seed(RANDOM, ANYWHERE, 40000, [(AY, WRONG_LOWS, 0, AT_END0, -5)], fill_seed=26),
    "ay-clamped-into-tiny-file": seed(RANDOM, SHORT, 40, [(AY, NUDGED, 2, AT_TWO_BLOCKS, 0)], fill_seed=27),
    "random-no-tables": seed(RANDOM, NEAR_START3, near(50), fill_seed=28),
}


def main():
    folder = pathlib.Path(__file__).resolve().parent / "corpus"
    folder.mkdir(exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for name, data in SEEDS.items():
        (folder / name).write_bytes(data)
    print(f"{len(SEEDS)} seeds written to {folder}")


if __name__ == "__main__":
    main()
