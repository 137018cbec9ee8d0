// What scan_kernel.hpp includes comes first, compiled for any x86-64
// processor; only the kernel itself, below, is compiled for AVX2.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/scan.hpp"
#include "patcher/scan_paths.hpp"
#include "patcher/scan_plan.hpp"
#include "patcher/tables.hpp"

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "patcher/scan_kernel.hpp"

namespace korvel {

// Called only where avx2_available().
std::size_t find_first_match_avx2(const std::uint8_t* data, std::size_t candidates, VolumeTable table)
{
    return scan_kernel::volume_table_match<32>(data, candidates, table);
}

}  // namespace korvel

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace korvel {

// No AVX2 outside x86-64; the name stays so that every build has the same
// interface, and the portable vectors do the work.
std::size_t find_first_match_avx2(const std::uint8_t* data, std::size_t candidates, VolumeTable table)
{
    return find_first_match_vector(data, candidates, table);
}

}  // namespace korvel

#endif
