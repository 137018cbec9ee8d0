// The kernel for tables of the tests' own, built as patcher/scan_vector.cpp
// builds it: 16-byte compiler vectors.
#include "tests/scan/scan_support.hpp"

#include "patcher/scan_kernel.hpp"

namespace korvel::scan_testing {
namespace {

std::size_t planned_vector(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table,
                           const ScanPlan& plan)
{
    return scan_kernel::scan_with<16>(data, candidates, table, plan);
}

}  // namespace

std::span<const PlannedScan> planned_scans()
{
    static constexpr PlannedScan scans[] = {{"vector", planned_vector}};
    return scans;
}

}  // namespace korvel::scan_testing
