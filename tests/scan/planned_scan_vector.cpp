// The 16-byte kernel for tables of the tests' own, built like
// patcher/scan_vector.cpp.
#include "patcher/scan_kernel.hpp"
#include "tests/scan/scan_support.hpp"

namespace korvel::scan_testing {

std::size_t planned_scan_vector(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table,
                                const ScanPlan& plan)
{
    return scan_kernel::scan_with<16>(data, candidates, table, plan);
}

}  // namespace korvel::scan_testing
