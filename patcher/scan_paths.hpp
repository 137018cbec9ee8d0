// The ways of scanning that volume_table_scan chooses from, each with its
// result. Tests and benchmarks call them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/scan.hpp"

namespace korvel {

// 16-byte compiler vectors: any processor the compiler targets.
std::size_t find_first_match_vector(const std::uint8_t* data, std::size_t candidates, VolumeTable table);

// 32-byte vectors: x86-64 processors with AVX2 only, see avx2_available.
std::size_t find_first_match_avx2(const std::uint8_t* data, std::size_t candidates, VolumeTable table);

// True when this build and this processor can run find_first_match_avx2.
bool avx2_available();

}  // namespace korvel
