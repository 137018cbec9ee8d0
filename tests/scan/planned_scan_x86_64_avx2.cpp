// The AVX2 kernel for tables of the tests' own, built as
// patcher/scan_x86_64_avx2.cpp builds it.
#include <bit>

#include "patcher/scan_avx2.hpp"
#include "tests/scan/scan_support.hpp"

KORVEL_AVX2_BEGIN

#include "patcher/scan_kernel.hpp"

namespace korvel::scan_testing {

std::size_t planned_avx2(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table,
                         const ScanPlan& plan)
{
    return scan_kernel::scan_with<32>(data, candidates, table, plan);
}

}  // namespace korvel::scan_testing

KORVEL_AVX2_END
