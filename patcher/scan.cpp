#include "patcher/scan.hpp"

#include <atomic>

#include "patcher/scan_paths.hpp"
#include "patcher/tables.hpp"

namespace korvel {
namespace {

#if !defined(KORVEL_SCALAR_SCAN_ONLY)

bool same_bytes(std::span<const std::uint8_t> table, std::span<const std::uint8_t> known)
{
    if (table.size() != known.size()) {
        return false;
    }
    for (std::size_t i = 0; i < known.size(); ++i) {
        if (table[i] != known[i]) {
            return false;
        }
    }
    return true;
}

using VectorScan = std::size_t (*)(const std::uint8_t*, std::size_t, VolumeTable);

// Chosen on first use, so that nothing runs before main. An atomic rather
// than a function-local static: the static's guard would tie korvel to the
// C++ runtime library (about 1.4 MB more of memory at run time) for one
// pointer, and a second thread that gets here first only makes the same
// choice.
std::atomic<VectorScan> chosen_scan{nullptr};

VectorScan fastest_vector_scan()
{
    VectorScan scan = chosen_scan.load(std::memory_order_relaxed);
    if (scan == nullptr) {
        scan = avx2_available() ? find_first_match_avx2 : find_first_match_vector;
        chosen_scan.store(scan, std::memory_order_relaxed);
    }
    return scan;
}

#endif

}  // namespace

std::size_t find_first_match_scalar(const std::uint8_t* data, std::size_t candidates,
                                    std::span<const std::uint8_t> table)
{
    for (std::size_t j = 0; j < candidates; ++j) {
        if (high_bytes_match(data + j, table, 1, table.size())) {
            return j;
        }
    }
    return candidates;
}

bool avx2_available()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

std::size_t find_first_match(const std::uint8_t* data, std::size_t candidates,
                             std::span<const std::uint8_t> table)
{
#if defined(KORVEL_SCALAR_SCAN_ONLY)
    // A build without vector instructions (DOS in real mode) scans every
    // table byte by byte.
    return find_first_match_scalar(data, candidates, table);
#else
    if (same_bytes(table, ay_table)) {
        return fastest_vector_scan()(data, candidates, VolumeTable::ay);
    }
    if (same_bytes(table, ym_table)) {
        return fastest_vector_scan()(data, candidates, VolumeTable::ym);
    }
    return find_first_match_scalar(data, candidates, table);
#endif
}

}  // namespace korvel
