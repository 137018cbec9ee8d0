// The vector path of a build for any processor but x86-64: 16-byte
// compiler vectors.
#include "patcher/scan_kernel.hpp"

namespace korvel {
namespace {

std::size_t ay_vector(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t>)
{
    return scan_kernel::volume_table_match<16>(data, candidates, VolumeTable::ay);
}

std::size_t ym_vector(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t>)
{
    return scan_kernel::volume_table_match<16>(data, candidates, VolumeTable::ym);
}

bool always()
{
    return true;
}

constexpr ScanPath paths[] = {
    {"vector", always, ay_vector, ym_vector},
};

}  // namespace

std::span<const ScanPath> vector_scan_paths()
{
    return paths;
}

}  // namespace korvel
