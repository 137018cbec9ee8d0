#include "patcher/scan.hpp"

namespace korvel {

std::size_t find_first_match(const std::uint8_t* data, std::size_t candidates,
                             std::span<const std::uint8_t> table)
{
    for (std::size_t j = 0; j < candidates; ++j) {
        if (high_bytes_match(data + j, table, 1, table.size())) {
            return j;
        }
    }
    return candidates;
}

}  // namespace korvel
