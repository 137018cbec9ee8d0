// The vector path of a build for any processor but x86-64: 16-byte
// compiler vectors.
#include "patcher/scan_vector16.hpp"

namespace korvel {
namespace {

constexpr ScanPath paths[] = {scan_vector16::path};

}  // namespace

std::span<const ScanPath> vector_scan_paths()
{
    return paths;
}

}  // namespace korvel
