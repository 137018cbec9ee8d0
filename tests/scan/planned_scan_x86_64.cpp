// The kernel for tables of the tests' own, built as patcher/scan_x86_64.cpp
// and scan_x86_64_avx2.cpp build it: 16-byte vectors here, AVX2 in
// planned_scan_x86_64_avx2.cpp.
#include "patcher/scan_kernel.hpp"
#include "tests/scan/scan_support.hpp"

namespace korvel::scan_testing {

std::size_t planned_avx2(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table,
                         const ScanPlan& plan);

namespace {

std::size_t planned_vector(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table,
                           const ScanPlan& plan)
{
    return scan_kernel::scan_with<16>(data, candidates, table, plan);
}

}  // namespace
}  // namespace korvel::scan_testing


namespace korvel::scan_testing {

std::span<const PlannedScan> planned_scans()
{
    static constexpr PlannedScan scans[] = {{"vector", planned_vector}, {"avx2", planned_avx2}};
    return scans;
}

}  // namespace korvel::scan_testing
