#include "patcher/scan.hpp"

#include "patcher/scan_backward.hpp"
#include "patcher/scan_paths.hpp"

namespace korvel {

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

ScanFunction volume_table_scan(VolumeTable table)
{
    // The fastest vector path this processor can run: the last available
    // one. Without one, the backward scan, which looks at a few bytes a
    // window. The vector paths are 1.3 to 4.4 times faster than it on
    // random bytes, executables and zeros, though slower on some of the
    // crowds built against their probes (bench/README.md), so a build that
    // has one keeps it.
    const std::span<const ScanPath> paths = vector_scan_paths();
    for (std::size_t k = paths.size(); k > 0; --k) {
        const ScanPath& path = paths[k - 1];
        if (path.available()) {
            return table == VolumeTable::ay ? path.ay : path.ym;
        }
    }
    return backward_volume_table_scan(table);
}

}  // namespace korvel
