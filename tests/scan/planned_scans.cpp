// The vector kernels of this build for tables of the tests' own, with a
// plan made at run time: the same kernels the tables' records are bound
// to, by the same names.
#include "patcher/scan/build_paths.hpp"
#include "tests/scan/scan_support.hpp"

namespace korvel::scan_testing {

#if KORVEL_SCAN_VECTORS >= 2
KORVEL_AVX2_BEGIN
std::size_t planned_avx2(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table,
                         const ScanPlan& plan)
{
    return lanes_avx2::scan_with<32>(data, candidates, table, plan);
}
KORVEL_AVX2_END

KORVEL_AVX512_BEGIN
std::size_t planned_avx512(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table,
                           const ScanPlan& plan)
{
    return lanes_avx512::scan_with<64>(data, candidates, table, plan);
}
KORVEL_AVX512_END
#endif

#if KORVEL_SCAN_VECTORS >= 1
std::size_t planned_vector(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table,
                           const ScanPlan& plan)
{
    return lanes16::scan_with<16>(data, candidates, table, plan);
}
#endif

std::span<const PlannedScan> planned_scans()
{
#if KORVEL_SCAN_VECTORS >= 1
    static constexpr PlannedScan scans[] = {
        {"vector", planned_vector},
#if KORVEL_SCAN_VECTORS >= 2
        {"avx2", planned_avx2},
        {"avx512", planned_avx512},
#endif
    };
    return scans;
#else
    return {};
#endif
}

}  // namespace korvel::scan_testing
