// The scan plan: probes that never reject a true match, exact acceptance
// bounds for the survivors, and rare, mutually exclusive probes for the two
// tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "patcher/scan/match.hpp"
#include "patcher/scan/plan.hpp"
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
            continue;  // no high byte: scanned byte by byte, the plan unused
        }
        for (const ScanProbe& probe : plan.probes) {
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
        std::vector<std::size_t> offsets;
        for (const ScanProbe& probe : plan.probes) {
            offsets.push_back(probe.offset);
        }
        std::sort(offsets.begin(), offsets.end());
        const auto distinct = static_cast<std::size_t>(std::unique(offsets.begin(), offsets.end()) - offsets.begin());
        EXPECT_EQ(distinct, std::min(probe_count, std::min(table.size(), probe_reach) / 2)) << table.size();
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

// How many of the values 0 .. 255 a probe accepts, weighted by how often
// each turns up in typical files.
std::uint32_t rarity(const ScanProbe& probe)
{
    std::uint32_t sum = 0;
    for (int value = 0; value < 256; ++value) {
        sum += probe_accepts(probe, value) ? typical_byte_frequency[static_cast<std::size_t>(value)] : 0u;
    }
    return sum;
}

// For the two volume tables: no byte value passes both probes, so a run of
// one value (zeros, 0xFF padding) leaves no survivor, and the first probe is
// the rarest high byte in typical files, so ordinary files leave few.
TEST(ScanPlan, VolumeTablesKeepSurvivorsSparse)
{
    for (const std::span<const std::uint8_t> table : {std::span<const std::uint8_t>(ay_table), std::span<const std::uint8_t>(ym_table)}) {
        const ScanPlan plan = plan_scan(table);
        for (int value = 0; value < 256; ++value) {
            EXPECT_FALSE(probe_accepts(plan.probes[0], value) && probe_accepts(plan.probes[1], value))
                << "value " << value << " passes both probes of the table of size " << table.size();
        }
        for (std::size_t t = 1; t < table.size(); t += 2) {
            // The probe at t: the three values from table[t] - 1 on, kept within 0 .. 255.
            const int low = std::clamp(int{table[t]} - 1, 0, 0xFD);
            const ScanProbe at_t{static_cast<std::uint16_t>(t), static_cast<std::uint8_t>(low)};
            EXPECT_LE(rarity(plan.probes[0]), rarity(at_t)) << "offset " << t << ", table size " << table.size();
        }
        EXPECT_NE(plan.probes[0].offset, plan.probes[1].offset);
    }
}

}  // namespace
}  // namespace korvel
