// The 16-byte vector path, which every build with vectors has: the first of
// the paths in scan_x86_64.cpp and the only one in scan_vector.cpp.
#pragma once

#include "patcher/scan_kernel.hpp"
#include "patcher/scan_paths.hpp"

namespace korvel::scan_vector16 {

inline std::size_t ay(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t>)
{
    return scan_kernel::volume_table_match<16>(data, candidates, VolumeTable::ay);
}

inline std::size_t ym(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t>)
{
    return scan_kernel::volume_table_match<16>(data, candidates, VolumeTable::ym);
}

inline bool always()
{
    return true;
}

inline constexpr ScanPath path{"vector", always, ay, ym};

}  // namespace korvel::scan_vector16
