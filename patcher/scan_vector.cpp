#include "patcher/scan_kernel.hpp"

namespace korvel {

std::size_t find_first_match_vector(const std::uint8_t* data, std::size_t candidates,
                                    std::span<const std::uint8_t> table)
{
    return scan_kernel::first_match<16>(data, candidates, table);
}

}  // namespace korvel
