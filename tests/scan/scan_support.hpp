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

#include "patcher/scan/backward.hpp"
#include "patcher/scan/match.hpp"
#include "patcher/scan/plan.hpp"
#include "patcher/scan/scan_path.hpp"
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

// The vector kernel built here for any table, with `plan` = plan_scan(table)
// made at run time: one for each of the product's vector paths, by the same
// name (planned_scans.cpp).
struct PlannedScan {
    const char* name;
    std::size_t (*scan)(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table,
                        const ScanPlan& plan);
};
std::span<const PlannedScan> planned_scans();

using scan::always;

// A path bound to one of the volume tables.
using BoundScan = std::size_t (*)(const std::uint8_t* data, std::size_t candidates);

// One way of scanning, on any table: byte by byte, the backward scan, or
// one of the product's vector paths. The backward scan and the vector paths
// scan the volume tables as the product does; any other table the backward
// scan takes with its classes made per call, a vector path with the same
// kernel and a plan made here.
struct ScanPath {
    const char* name;
    bool (*available)();  // on this processor
    BoundScan ay = nullptr;
    BoundScan ym = nullptr;
    std::size_t (*planned)(const std::uint8_t*, std::size_t, std::span<const std::uint8_t>, const ScanPlan&) = nullptr;
    ScanFunction any_table = find_first_match_scalar;  // where `planned` is null

    std::size_t run(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table) const
    {
        if (ay != nullptr && std::equal(table.begin(), table.end(), ay_table.begin(), ay_table.end())) {
            return ay(data, candidates);
        }
        if (ym != nullptr && std::equal(table.begin(), table.end(), ym_table.begin(), ym_table.end())) {
            return ym(data, candidates);
        }
        if (planned != nullptr) {
            return planned(data, candidates, table, plan_scan(table));
        }
        return any_table(data, candidates, table);
    }
};

inline void PrintTo(const ScanPath& path, std::ostream* out)
{
    *out << path.name;
}

// The scalar scan, then every path the tables' records carry (the backward
// scan, then this build's vector paths), which scan any other table as the
// tests build them: the backward scan with its classes made per call, a
// vector path with the same kernel and a plan made here.
inline std::vector<ScanPath> all_scan_paths()
{
    std::vector<ScanPath> paths{{"scalar", always}};
    for (std::size_t k = 0; k < ay_description.paths.size(); ++k) {
        const scan::ScanPath& ay = ay_description.paths[k];
        const scan::ScanPath& ym = ym_description.paths[k];
        ScanPath path{ay.name, ay.available, ay.find, ym.find};
        if (std::string(ay.name) == "backward") {
            path.any_table = find_first_match_backward;
        }
        for (const PlannedScan& planned : planned_scans()) {
            if (std::string(planned.name) == ay.name) {
                path.planned = planned.scan;
            }
        }
        paths.push_back(path);
    }
    return paths;
}

// The backward scan as the tests run it.
inline ScanPath backward_path()
{
    for (const ScanPath& path : all_scan_paths()) {
        if (std::string(path.name) == "backward") {
            return path;
        }
    }
    return ScanPath{"no backward scan", always};
}

inline std::string path_name(const ::testing::TestParamInfo<ScanPath>& info)
{
    return info.param.name;
}

// What `scan` finds in `bytes`, as an offset, or bytes.size() for nothing.
// The scan gets a heap block of exactly the bytes it may read, so that the
// address sanitizer sees any read past them.
template <typename Scan>
std::size_t scan_with(const Scan& scan, const Bytes& bytes, std::span<const std::uint8_t> table)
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

inline std::size_t scan_with(const ScanPath& path, const Bytes& bytes, std::span<const std::uint8_t> table)
{
    if (bytes.size() < table.size() || table.empty()) {
        return bytes.size();
    }
    const std::size_t candidates = bytes.size() - table.size() + 1;
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const std::size_t found = path.run(exact.get(), candidates, table);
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
