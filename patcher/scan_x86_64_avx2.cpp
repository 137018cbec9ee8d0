// The AVX2 path of an x86-64 build. What the kernel includes comes first,
// compiled for any x86-64 processor; only the kernel itself is AVX2 code.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/scan.hpp"
#include "patcher/scan_avx2.hpp"
#include "patcher/scan_paths.hpp"
#include "patcher/scan_plan.hpp"
#include "patcher/tables.hpp"

KORVEL_AVX2_BEGIN

#include "patcher/scan_kernel.hpp"

namespace korvel {

std::size_t ay_avx2(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t>)
{
    return scan_kernel::volume_table_match<32>(data, candidates, VolumeTable::ay);
}

std::size_t ym_avx2(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t>)
{
    return scan_kernel::volume_table_match<32>(data, candidates, VolumeTable::ym);
}

}  // namespace korvel

KORVEL_AVX2_END
