// The vector scan with 16-byte vectors, which every build with vectors
// has: SSE2 on any x86-64 processor, the compiler's vectors elsewhere
// (WebAssembly SIMD in the page's module).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/scan/match.hpp"
#include "patcher/scan/plan.hpp"
#include "patcher/scan/scan_path.hpp"

#define KORVEL_SCAN_LANES lanes16
#include "patcher/scan/kernel.hpp"
#undef KORVEL_SCAN_LANES

namespace korvel::scan {

// The first match of `needle` (needle.hpp), 16 bytes at a time.
template <const auto& needle>
KORVEL_SCAN_ENTRY std::size_t vector16_find(const std::uint8_t* data, std::size_t candidates)
{
    return lanes16::scan_with<16>(data, candidates, needle.bytes, needle.plan);
}

}  // namespace korvel::scan
