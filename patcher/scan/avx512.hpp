// The vector scan with 64-byte vectors (AVX-512 BW), for x86-64 builds:
// the kernel a third time, compiled inside the AVX-512 region
// (avx512_region.hpp) into a namespace of its own. A word of 64 candidates
// is one vector here, and a window's check one vector for either table.
// Only a processor that has AVX-512 (avx512_available) may call it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/scan/avx512_region.hpp"
#include "patcher/scan/match.hpp"
#include "patcher/scan/plan.hpp"
#include "patcher/scan/scan_path.hpp"

KORVEL_AVX512_BEGIN

#define KORVEL_SCAN_LANES lanes_avx512
#include "patcher/scan/kernel.hpp"
#undef KORVEL_SCAN_LANES

namespace korvel::scan {

// The first match of `needle` (needle.hpp), 64 bytes at a time.
template <const auto& needle>
KORVEL_SCAN_ENTRY std::size_t avx512_find(const std::uint8_t* data, std::size_t candidates)
{
    return lanes_avx512::scan_with<64>(data, candidates, needle.bytes, needle.plan);
}

}  // namespace korvel::scan

KORVEL_AVX512_END
