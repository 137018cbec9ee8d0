// Where fix_table's blocks lie in a file: block k holds the block_size
// bytes from k * block_step, so it overlaps the next one by block_overlap.
// Tables planted at and across these offsets are what the block loop must
// get right; tests name them from here instead of writing the numbers.
#pragma once

#include <cstddef>

#include "patcher/block_reading.hpp"
#include "patcher/patcher.hpp"

namespace korvel::testing {

inline constexpr std::size_t block_step = block_size - block_overlap;

// The first byte of block k, and the first byte after it.
constexpr std::size_t block_start(std::size_t k)
{
    return k * block_step;
}
constexpr std::size_t block_end(std::size_t k)
{
    return block_start(k) + block_size;
}

// A window of `count` bytes at `at` that runs past the end of the block
// holding its first byte.
constexpr bool crosses_block_end(std::size_t at, std::size_t count)
{
    return at % block_step + count > block_size;
}

}  // namespace korvel::testing
