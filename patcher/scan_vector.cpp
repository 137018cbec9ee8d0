#include "patcher/scan_kernel.hpp"

namespace korvel {

std::size_t find_first_match_vector(const std::uint8_t* data, std::size_t candidates, VolumeTable table)
{
    return scan_kernel::volume_table_match<16>(data, candidates, table);
}

}  // namespace korvel
