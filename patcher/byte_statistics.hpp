// Whether a file has the byte statistics of compressed or encrypted data,
// as a packed executable has: a measure, never a certainty. Each block of
// 4096 bytes at a multiple of 4096 is measured by the sum of the squares of
// its 256 byte counts, which is the block's collision entropy in integers
// (-log2 of sum / 4096^2 bits a byte): random bytes give about 69,600 (7.91
// bits), most blocks of an executable 300,000 and more (5.8 bits and
// less). A block at or under dense_block_limit (6.39 bits and more) looks
// dense; the figures behind the limits are in bench/README.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvel {

inline constexpr std::size_t statistic_block = 4096;
inline constexpr std::uint32_t dense_block_limit = 200000;

// The counts of the blocks measured so far.
struct ByteStatistics {
    std::uint32_t blocks = 0;  // whole blocks measured
    std::uint32_t dense = 0;   // those at or under dense_block_limit
};

// Room for a block's byte counts, the caller's, so that a small stack need
// not hold it: four sets of them, so that a run of one byte value does not
// wait on its own last count; 16 bits each hold a block's 4096.
struct CountsRoom {
    std::array<std::array<std::uint16_t, 256>, 4> counts;
};

// The sum of the squares of the byte counts of the statistic_block bytes
// at `block`.
std::uint32_t collision_sum(const std::uint8_t* block, CountsRoom& room);

// A long file is measured on one block in `stride`, the blocks whose
// index in the file is a multiple of it: the counts cost more than all the
// rest of the read that measures them, and a few hundred blocks spread
// over the file give the share as well as all of them (bench/README.md).
// Every block up to 1 MiB, then as many as keep 256 measured, one in 32 at
// the sparsest, from 32 MiB on.
inline constexpr std::uint64_t sampled_from_blocks = 256;
inline constexpr std::uint64_t sparsest_stride = 32;
constexpr std::uint64_t statistic_stride(std::uint64_t file_length)
{
    const std::uint64_t stride = file_length / statistic_block / sampled_from_blocks;
    return stride < 1 ? 1 : stride > sparsest_stride ? sparsest_stride : stride;
}

// Adds the measured blocks (one in `stride`, see statistic_stride) among
// the whole blocks of the `size` bytes at `data`, which are the file's from
// block `first_block` on; a last part block is left out.
void measure_blocks(ByteStatistics& statistics, const std::uint8_t* data, std::size_t size,
                    std::uint64_t first_block, std::uint64_t stride, CountsRoom& room);

// True when at least two measured blocks in three look dense: no
// executable of this machine came near (the most, 34%), every compressed
// one passed (the least, 92%). A file without a whole block never looks
// compressed.
constexpr bool looks_compressed(const ByteStatistics& statistics)
{
    return statistics.blocks > 0 && std::uint64_t{statistics.dense} * 3 >= std::uint64_t{statistics.blocks} * 2;
}

}  // namespace korvel
