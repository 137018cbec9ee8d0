// The scan plan: probes that never reject a true match, exact acceptance
// bounds for the survivors, and the distance guarantee for the two tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "patcher/scan.hpp"
#include "patcher/scan_plan.hpp"
#include "patcher/tables.hpp"
#include "tests/support/files.hpp"

namespace korvel {
namespace {

using testing::Bytes;

std::vector<Bytes> plan_tables()
{
    std::vector<Bytes> tables;
    tables.emplace_back(ay_table.begin(), ay_table.end());
    tables.emplace_back(ym_table.begin(), ym_table.end());
    for (const std::size_t size : {1u, 2u, 3u, 8u, 13u, 32u, 64u, 65u, 100u, 300u}) {
        tables.push_back(testing::random_bytes(size, size));
    }
    Bytes edges(40);
    for (std::size_t t = 0; t < edges.size(); ++t) {
        edges[t] = t % 4 == 1 ? 0x00 : 0xFF;
    }
    tables.push_back(edges);
    tables.push_back(Bytes(32, 0x7F));
    return tables;
}

bool probe_accepts(const ScanProbe& probe, int value)
{
    return static_cast<std::uint8_t>(value - probe.low) <= 2;
}

// A probe may let extra values through but must never stop a match.
TEST(ScanPlan, ProbesAreHighBytesThatPassEveryTolerableValue)
{
    for (const Bytes& table : plan_tables()) {
        const ScanPlan plan = plan_scan(table);
        if (table.size() < 2) {
            EXPECT_EQ(plan.first_count, 0u);
            continue;
        }
        ASSERT_EQ(plan.first_count, first_probe_count);
        std::vector<ScanProbe> probes(plan.first.begin(), plan.first.end());
        probes.insert(probes.end(), plan.second.begin(), plan.second.begin() + static_cast<std::ptrdiff_t>(plan.second_count));
        for (const ScanProbe& probe : probes) {
            ASSERT_EQ(probe.offset % 2, 1u) << table.size();
            ASSERT_LT(probe.offset, table.size());
            ASSERT_LT(probe.offset, probe_reach);
            for (int value = 0; value < 256; ++value) {
                if (high_byte_close(static_cast<std::uint8_t>(value), table[probe.offset])) {
                    EXPECT_TRUE(probe_accepts(probe, value)) << "offset " << probe.offset << " value " << value;
                }
            }
        }
        // No offset probed twice while the table has others to offer.
        const std::size_t pool = std::min(table.size() / 2, probe_reach / 2);
        for (std::size_t i = 0; pool >= 2 && i < probes.size(); ++i) {
            for (std::size_t k = i + 1; k < probes.size(); ++k) {
                EXPECT_NE(probes[i].offset, probes[k].offset) << table.size();
            }
        }
        // Four thinning probes where there are as many left, then two more
        // where two are left after those.
        const std::size_t others = pool > 2 ? pool - 2 : 0;
        const std::size_t expected = others <= thinning_probe_count ? others
                                     : others >= second_probe_count ? second_probe_count
                                                                     : thinning_probe_count;
        EXPECT_EQ(plan.second_count, expected) << table.size();
    }
}

// The survivors' check must equal the matching rule, byte for byte.
TEST(ScanPlan, CheckBoundsEqualTheMatchingRule)
{
    for (const Bytes& table : plan_tables()) {
        const ScanPlan plan = plan_scan(table);
        EXPECT_EQ(plan.checked_bytes, std::min(table.size(), checked_span));
        for (std::size_t i = 0; i < checked_span; ++i) {
            for (int value = 0; value < 256; ++value) {
                const bool passes = static_cast<std::uint8_t>(value - plan.check_low[i]) <= plan.check_width[i];
                const bool should = i % 2 == 0 || i >= table.size() ||
                                    high_byte_close(static_cast<std::uint8_t>(value), table[i]);
                ASSERT_EQ(passes, should) << "size " << table.size() << " offset " << i << " value " << value;
            }
        }
    }
}

// Distances d (in high bytes) that the six probes forbid between two
// survivors of one parity: those of two probes d apart with disjoint ranges.
std::size_t forbidden_run(const ScanPlan& plan)
{
    std::vector<ScanProbe> probes(plan.first.begin(), plan.first.end());
    probes.insert(probes.end(), plan.second.begin(), plan.second.begin() + static_cast<std::ptrdiff_t>(plan.second_count));
    std::vector<bool> forbidden(64, false);
    for (const ScanProbe& a : probes) {
        for (const ScanProbe& b : probes) {
            const int gap = int{a.low} - int{b.low};
            if (a.offset > b.offset && (gap >= 3 || gap <= -3)) {
                forbidden[static_cast<std::size_t>(a.offset - b.offset) / 2] = true;
            }
        }
    }
    std::size_t run = 0;
    while (run + 1 < forbidden.size() && forbidden[run + 1]) {
        ++run;
    }
    return run;
}

// For the two volume tables, whatever the file holds: at most one window in
// 13 of each parity passes the first six probes, and after all eight no two
// windows of one parity within 16 high bytes of each other survive, so a
// group of 64 candidates (32 of each parity) keeps at most crowded_limit. The
// scan's fixed number of check slots per group relies on that.
TEST(ScanPlan, VolumeTablesKeepSurvivorsSparse)
{
    for (const std::span<const std::uint8_t> table : {std::span<const std::uint8_t>(ay_table), std::span<const std::uint8_t>(ym_table)}) {
        ScanPlan plan = plan_scan(table);
        ASSERT_EQ(plan.second_count, second_probe_count);
        const std::size_t run_all = forbidden_run(plan);
        EXPECT_GE(run_all, 15u) << table.size();
        const std::size_t per_parity = (32 + run_all) / (run_all + 1);  // one every run_all + 1 high bytes
        EXPECT_LE(2 * per_parity, crowded_limit) << table.size();
        plan.second_count = thinning_probe_count;
        EXPECT_GE(forbidden_run(plan), 12u) << table.size();
        const int gap = int{plan.first[0].low} - int{plan.first[1].low};
        EXPECT_TRUE(gap >= 3 || gap <= -3) << "first probes overlap for table size " << table.size();
        EXPECT_NE(plan.first[0].offset, plan.first[1].offset);
    }
}

}  // namespace
}  // namespace korvel
