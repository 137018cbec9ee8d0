// One plain read of a file in the blocks korvel's search reads: every block
// of block_size bytes at each multiple of block_size - block_overlap, one
// positioning and one read each, through the platform layer. The bench's
// readers (read_blocks.cpp natively, web_read_blocks.cpp in the page) time
// it beside korvel: what korvel costs beyond it is the search.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "patcher/block_reading.hpp"
#include "platform/files.hpp"

namespace korvel::bench {

// False when a positioning or a read fails or comes up short. `sum` takes
// each block's first byte, so that the reads cannot be left out.
inline bool read_as_searched(platform::Files& files, platform::FileHandle file, platform::FileOffset length,
                             std::uint64_t& sum)
{
    using platform::FileOffset;
    static std::array<std::uint8_t, block_size> block;
    const auto step = static_cast<FileOffset>(block_size - block_overlap);
    for (FileOffset start = 0; start < length; start += step) {
        const auto bytes = std::min<FileOffset>(static_cast<FileOffset>(block.size()), length - start);
        if (files.seek(file, start) != 0 || files.read(file, block.data(), static_cast<std::size_t>(bytes)) != bytes) {
            return false;
        }
        sum += block[0];
        if (start + bytes == length) {
            break;
        }
    }
    return true;
}

}  // namespace korvel::bench
