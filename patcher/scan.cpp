#include "patcher/scan.hpp"

#include "patcher/scan_paths.hpp"

namespace korvel {
namespace {

#if !defined(KORVEL_SCALAR_SCAN_ONLY)

// The vector paths as scan functions of one table each: the table is named
// when the description is made, so the scan never looks at its bytes to
// tell which it is.
template <std::size_t (*scan)(const std::uint8_t*, std::size_t, VolumeTable), VolumeTable which>
std::size_t scan_of(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t>)
{
    return scan(data, candidates, which);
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

ScanFunction volume_table_scan(VolumeTable table)
{
#if defined(KORVEL_SCALAR_SCAN_ONLY)
    // A build without vector instructions (DOS in real mode) scans every
    // table byte by byte.
    static_cast<void>(table);
    return find_first_match_scalar;
#else
    const bool ay = table == VolumeTable::ay;
    if (avx2_available()) {
        return ay ? scan_of<find_first_match_avx2, VolumeTable::ay> : scan_of<find_first_match_avx2, VolumeTable::ym>;
    }
    return ay ? scan_of<find_first_match_vector, VolumeTable::ay> : scan_of<find_first_match_vector, VolumeTable::ym>;
#endif
}

}  // namespace korvel
