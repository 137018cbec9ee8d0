// One way of scanning for a table in memory, bound to the table's needle,
// and the choice among a table's ways on this processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/scan/match.hpp"

// The scans' entry points start on a cache line, so that their loops fall
// on the same lines in every binary that holds them, whatever code comes
// before: the backward scan on zeros was measured 15% slower starting 32
// bytes into a line (bench/README.md).
#define KORVEL_SCAN_ENTRY [[gnu::aligned(64)]]

namespace korvel::scan {

// One way of scanning for one needle: the lowest candidate index j <
// candidates whose window data[j .. j + size) matches, or `candidates`.
// `data` must hold candidates - 1 + size bytes.
struct ScanPath {
    const char* name;     // "backward", "vector", "avx2", "avx512"
    bool (*available)();  // true when this processor can run it
    std::size_t (*find)(const std::uint8_t* data, std::size_t candidates);
};

inline bool always()
{
    return true;
}

// The fastest of `paths` that this processor can run: the last available
// one, or none. The 16-byte vector kernel is 2 to 3 times faster than the
// backward scan on random bytes and executables, though slower on zeros,
// which the backward scan passes over a stretch at a time, and on some of
// the crowds built against its probes (bench/README.md); a build that has
// one keeps it.
inline const ScanPath* fastest_path(std::span<const ScanPath> paths)
{
    for (std::size_t k = paths.size(); k > 0; --k) {
        if (paths[k - 1].available()) {
            return &paths[k - 1];
        }
    }
    return nullptr;
}

// The first match of `needle` with `path`, or byte by byte without one.
inline std::size_t first_match(const ScanPath* path, const std::uint8_t* data, std::size_t candidates,
                               std::span<const std::uint8_t> needle)
{
    return path != nullptr ? path->find(data, candidates) : find_first_match_scalar(data, candidates, needle);
}

}  // namespace korvel::scan
