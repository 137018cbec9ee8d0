#include "patcher/byte_statistics.hpp"

namespace korvel {

std::uint32_t collision_sum(const std::uint8_t* block, CountsRoom& room)
{
    auto& counts = room.counts;
    for (auto& set : counts) {
        set.fill(0);
    }
    for (std::size_t i = 0; i < statistic_block; i += 4) {
        ++counts[0][block[i]];
        ++counts[1][block[i + 1]];
        ++counts[2][block[i + 2]];
        ++counts[3][block[i + 3]];
    }
    std::uint32_t sum = 0;
    for (std::size_t b = 0; b < 256; ++b) {
        const std::uint32_t count =
            std::uint32_t{counts[0][b]} + counts[1][b] + counts[2][b] + counts[3][b];
        sum += count * count;
    }
    return sum;
}

void measure_blocks(ByteStatistics& statistics, const std::uint8_t* data, std::size_t size,
                    std::uint64_t first_block, std::uint64_t stride, CountsRoom& room)
{
    if (size < statistic_block) {
        return;
    }
    // The first measured block at or after first_block, then every
    // stride-th; the counting stays within `size`, which a 16-bit size
    // would wrap past.
    const std::uint64_t skip = (stride - first_block % stride) % stride;
    const std::uint64_t last = size - statistic_block;
    for (std::uint64_t at = skip * statistic_block; at <= last; at += stride * statistic_block) {
        ++statistics.blocks;
        statistics.dense += collision_sum(data + at, room) <= dense_block_limit ? 1u : 0u;
    }
}

}  // namespace korvel
