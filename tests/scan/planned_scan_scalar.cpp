// A build without vector paths has no kernel for the tests' tables either.
#include "tests/scan/scan_support.hpp"

namespace korvel::scan_testing {

std::span<const PlannedScan> planned_scans()
{
    return {};
}

}  // namespace korvel::scan_testing
