// Differential fuzzing of whole runs: turns arbitrary bytes into a target
// file with tables planted near block ends, runs the driver on it (a
// repair, then a check), and compares what each prints, its status and
// every byte of the file with the plain model of two passes; and the
// backward scan's first match on the bytes of each pass with the
// reference's. Shared by the libFuzzer target and the corpus replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "patcher/block_reading.hpp"
#include "patcher/patcher.hpp"
#include "tests/support/files.hpp"

namespace korvel::testing::fuzzing {

// Input layout (missing bytes read as zero, bytes past the last plant are
// ignored):
//   byte 0      bits 0-1 filler: 0 zeros, 1 random, 2 a repeated pattern of
//               the values 0-3, 3 the two seed bytes alternating;
//               bits 2-4 transfer limit: 0, 5, 6, 7 none, else every read
//               and write moves at most 3, 61, 509, 4093 bytes
//   bytes 1-2   filler seed, little-endian
//   byte 3      length kind, taken modulo 6: 0 short (value % 1024); 1-4
//               near block_start(1), block_end(0), block_start(2),
//               block_start(3) of tests/data/blocks.hpp (value % 257 - 128
//               from there); 5 anywhere (value * 3 / 2)
//   bytes 4-5   length value, little-endian
//   then up to 8 plants of 4 bytes each:
//     byte 0    bit 0 table (0 AY, 1 YM); bits 1-2 variant: 0 exact, 1 low
//               bytes wrong, 2 high bytes moved by -1, 0 or +1 and low bytes
//               random, 3 as 2 but one high byte off by 2 (a near miss)
//     byte 1    variant seed; for a near miss also which high byte
//     byte 2    anchor, modulo 7: 0, block_start(1), block_end(0),
//               block_start(2), 2 * block_size, block_start(3), or the last
//               offset a table fits at
//     byte 3    signed offset from the anchor; the table is then moved
//               inside the file if it would not fit
struct Plant {
    bool ym = false;
    int variant = 0;
    std::size_t at = 0;
};

struct Case {
    Bytes file;
    int filler = 0;
    std::size_t transfer_limit = 0;  // 0: whole transfers
    std::vector<Plant> plants;

    std::string describe() const;
};

Case decode_case(std::span<const std::uint8_t> input);

// What the reference says of a case, and whether the runs agreed.
struct Outcome {
    std::string failure;  // empty when both runs and the backward scan agreed in every respect
    TableResult ay = TABLE_NOT_FOUND;
    TableResult ym = TABLE_NOT_FOUND;
    std::optional<std::size_t> ay_at;  // the reference's match offsets
    std::optional<std::size_t> ym_at;  // in the file after AY's repair
};

// Writes the case's file to `scratch` and runs the driver on it through
// the platform (every transfer limited as the case says), once to repair
// it and once, on the file written afresh, with --check; compares both with
// the model. The backward scan runs on the same bytes in memory.
Outcome run_case(const Case& c, const std::filesystem::path& scratch);

}  // namespace korvel::testing::fuzzing
