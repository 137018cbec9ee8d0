// What the scan tests share: the scan paths as the tests run them, running
// one on a buffer of exactly the bytes it may read, and data built to pass
// the filter and fail late.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "patcher/scan.hpp"
#include "patcher/scan_paths.hpp"
#include "patcher/scan_plan.hpp"
#include "patcher/tables.hpp"
#include "tests/data/dice.hpp"
#include "tests/data/generators.hpp"
#include "tests/support/files.hpp"
#include "tests/support/reference_matcher.hpp"

namespace korvel::scan_testing {

using testing::Bytes;
using testing::Dice;

using ScanFunction = std::size_t (*)(const std::uint8_t* data, std::size_t candidates,
                                     std::span<const std::uint8_t> table);

// The vector kernel built here, as scan_vector.cpp and scan_avx2.cpp build
// it, but for any table, with `plan` = plan_scan(table) made at run time.
// The AVX2 one may only run where avx2_available().
std::size_t planned_scan_vector(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table,
                                const ScanPlan& plan);
std::size_t planned_scan_avx2(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table,
                              const ScanPlan& plan);

inline bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// A vector path on any table: the product's scan for the volume tables,
// the same kernel with a plan made here for any other.
template <std::size_t (*volume_scan)(const std::uint8_t*, std::size_t, VolumeTable),
          std::size_t (*planned_scan)(const std::uint8_t*, std::size_t, std::span<const std::uint8_t>,
                                      const ScanPlan&)>
std::size_t any_table(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table)
{
    if (same_bytes(table, ay_table)) {
        return volume_scan(data, candidates, VolumeTable::ay);
    }
    if (same_bytes(table, ym_table)) {
        return volume_scan(data, candidates, VolumeTable::ym);
    }
    return planned_scan(data, candidates, table, plan_scan(table));
}

inline bool always()
{
    return true;
}

struct ScanPath {
    const char* name;
    bool (*available)();  // on this processor
    ScanFunction run;
};

inline void PrintTo(const ScanPath& path, std::ostream* out)
{
    *out << path.name;
}

inline const ScanPath all_scan_paths[] = {
    {"scalar", always, find_first_match_scalar},
    {"vector", always, any_table<find_first_match_vector, planned_scan_vector>},
    {"avx2", avx2_available, any_table<find_first_match_avx2, planned_scan_avx2>},
};

inline std::string path_name(const ::testing::TestParamInfo<ScanPath>& info)
{
    return info.param.name;
}

// What `scan` finds in `bytes`, as an offset, or bytes.size() for nothing.
// The scan gets a heap block of exactly the bytes it may read, so that the
// address sanitizer sees any read past them.
inline std::size_t scan_with(ScanFunction scan, const Bytes& bytes, std::span<const std::uint8_t> table)
{
    if (bytes.size() < table.size() || table.empty()) {
        return bytes.size();
    }
    const std::size_t candidates = bytes.size() - table.size() + 1;
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const std::size_t found = scan(exact.get(), candidates, table);
    return found == candidates ? bytes.size() : found;
}

inline std::size_t expected_offset(const Bytes& bytes, std::span<const std::uint8_t> table)
{
    if (table.empty()) {
        return bytes.size();
    }
    const auto match = testing::reference_first_match(bytes, table);
    return match ? *match : bytes.size();
}

inline std::uint8_t clamped(int value)
{
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The table with its high byte at `t` (odd) moved two away: passes every
// comparison but that one.
inline Bytes near_miss(std::span<const std::uint8_t> table, std::size_t t)
{
    Bytes copy(table.begin(), table.end());
    copy[t] = static_cast<std::uint8_t>(copy[t] >= 0x80 ? copy[t] - 2 : copy[t] + 2);
    return copy;
}

// Writes the table's bytes at the given table offsets of the window at `at`,
// where they fit.
inline void stamp(Bytes& bytes, std::size_t at, std::span<const std::uint8_t> table,
                  std::span<const std::size_t> offsets)
{
    for (const std::size_t t : offsets) {
        if (at + t < bytes.size()) {
            bytes[at + t] = table[t];
        }
    }
}

// The offsets of the plan's probes for `table`, and with `checked` also
// every high byte that the vector check of a surviving window covers.
inline std::vector<std::size_t> probe_offsets(std::span<const std::uint8_t> table, bool checked)
{
    const ScanPlan plan = plan_scan(table);
    std::vector<std::size_t> offsets;
    for (const ScanProbe& probe : plan.probes) {
        offsets.push_back(probe.offset);
    }
    for (std::size_t t = 1; checked && t < plan.checked_bytes; t += 2) {
        offsets.push_back(t);
    }
    return offsets;
}

// Every odd offset of the table but `skip`.
inline std::vector<std::size_t> high_offsets_but(std::span<const std::uint8_t> table, std::size_t skip)
{
    std::vector<std::size_t> offsets;
    for (std::size_t t = 1; t < table.size(); t += 2) {
        if (t != skip) {
            offsets.push_back(t);
        }
    }
    return offsets;
}

inline std::string describe(const ScanPath& path, std::size_t size, std::size_t extra = 0)
{
    return std::string(path.name) + " table size " + std::to_string(size) + " case " + std::to_string(extra);
}

}  // namespace korvel::scan_testing
