// The 32-byte kernel for tables of the tests' own, built like
// patcher/scan_avx2.cpp: what the kernel includes comes first, compiled for
// any x86-64 processor; only the kernel itself is compiled for AVX2.
#include <bit>

#include "tests/scan/scan_support.hpp"

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "patcher/scan_kernel.hpp"

namespace korvel::scan_testing {

std::size_t planned_scan_avx2(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table,
                              const ScanPlan& plan)
{
    return scan_kernel::scan_with<32>(data, candidates, table, plan);
}

}  // namespace korvel::scan_testing

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

#include "patcher/scan_kernel.hpp"

namespace korvel::scan_testing {

// As in the product, outside x86-64 the AVX2 path is the 16-byte one.
std::size_t planned_scan_avx2(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table,
                              const ScanPlan& plan)
{
    return scan_kernel::scan_with<16>(data, candidates, table, plan);
}

}  // namespace korvel::scan_testing

#endif
