// Every scan path against the plain every-offset matcher, on data built to
// reach each branch of the vector scan: no survivor, a few, a crowd, a
// match in the last (overlapping) group, lengths around the vector widths;
// the backward scan meets the same data (scan_backward_test.cpp has its
// own cases).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "patcher/scan/build_paths.hpp"
#include "patcher/scan/match.hpp"
#include "patcher/scan/plan.hpp"
#include "patcher/scan/scan_path.hpp"
#include "patcher/tables.hpp"
#include "tests/scan/scan_support.hpp"
#include "tests/support/files.hpp"
#include "tests/support/patch_file.hpp"

namespace korvel {
namespace {

using scan_testing::Bytes;
using scan_testing::Dice;
using scan_testing::ScanPath;
using testing::all_fillers;
using testing::filled;
using testing::Filler;

// The tables the tool searches for, and others that stress the planner:
// odd sizes, sizes around the vector widths, high bytes at 0x00 and 0xFF
// (where the probes accept one value too many), all high bytes alike (no
// two probes exclude each other), a single high byte.
std::vector<Bytes> test_tables()
{
    std::vector<Bytes> tables;
    tables.emplace_back(ay_table.begin(), ay_table.end());
    tables.emplace_back(ym_table.begin(), ym_table.end());
    const std::size_t sizes[] = {2, 3, 5, 8, 9, 12, 16, 17, 31, 33, 40, 63, 65, 80, 129, 200};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        tables.push_back(testing::random_bytes(sizes[i], 100 + i));
    }
    Bytes edges(48);
    for (std::size_t t = 0; t < edges.size(); ++t) {
        edges[t] = (t / 2) % 3 == 0 ? 0x00 : (t / 2) % 3 == 1 ? 0xFF : 0x01;
    }
    tables.push_back(edges);
    tables.push_back(Bytes(32, 0x40));
    tables.push_back(Bytes(64, 0x00));
    return tables;
}

class EveryScanPath : public ::testing::TestWithParam<ScanPath> {
protected:
    void SetUp() override
    {
        if (!GetParam().available()) {
            GTEST_SKIP() << GetParam().name << " cannot run on this processor";
        }
    }

    // Compares the path with the reference on `bytes`; true when they agree.
    bool agrees(const Bytes& bytes, std::span<const std::uint8_t> table, const std::string& what)
    {
        const std::size_t want = scan_testing::expected_offset(bytes, table);
        const std::size_t got = scan_testing::scan_with(GetParam(), bytes, table);
        EXPECT_EQ(got, want) << what << " (" << bytes.size() << " bytes; " << bytes.size() << " = none)";
        return got == want;
    }
};

// Lengths around the 16- and 32-byte vectors, around multiples of the group
// of 64 candidates, and one block's worth.
constexpr std::size_t candidate_counts[] = {1,   2,   15,  16,  17,   31,   32,   33,   63,   64,   65,  66,  95,
                                            96,  97,  127, 128, 129,  130,  191,  193,  255,  256,  257, 511, 512,
                                            513, 575, 576, 577, 1087, 1088, 1089, 1600, 4099, 32737};

TEST_P(EveryScanPath, FindsWhatTheReferenceFindsOnEveryFiller)
{
    Dice dice{0xC0FFEE};
    std::size_t found = 0;
    std::size_t none = 0;
    for (const Bytes& table : test_tables()) {
        for (const Filler kind : all_fillers) {
            for (const std::size_t candidates : candidate_counts) {
                const std::size_t size = candidates - 1 + table.size();
                const Bytes bytes = filled(kind, size, dice, table);
                const std::string what = scan_testing::describe(GetParam(), table.size(), static_cast<std::size_t>(kind)) +
                                         " candidates " + std::to_string(candidates);
                if (!agrees(bytes, table, what)) {
                    return;
                }
                (scan_testing::expected_offset(bytes, table) < size ? found : none) += 1;
            }
        }
    }
    // Both outcomes must occur, or the comparison proves little.
    EXPECT_GT(found, 100u);
    EXPECT_GT(none, 100u);
}

// One stretch at every offset of a short buffer: the table, a tolerated
// variant, and near misses whose wrong high byte is a probe of every
// candidate, one of the group's further probes, one only the check of the
// window covers, or the last one.
TEST_P(EveryScanPath, FindsAStretchPlantedAtEveryOffset)
{
    Dice dice{77};
    const int up_down[] = {+1, -1, 0};
    const std::vector<Bytes> all = test_tables();
    // The volume tables, an odd size, one checked partly byte by byte, one
    // longer than the vector check.
    const std::vector<Bytes> tables = {all[0], all[1], testing::random_bytes(17, 5), testing::random_bytes(40, 6),
                                       testing::random_bytes(80, 7)};
    for (const Bytes& table : tables) {
        const ScanPlan plan = plan_scan(table);
        std::size_t unprobed = 1;
        while (std::any_of(plan.probes.begin(), plan.probes.end(),
                           [&](const ScanProbe& p) { return p.offset == unprobed; })) {
            unprobed += 2;
        }
        const std::size_t misses[] = {plan.probes[0].offset, plan.probes[1].offset, plan.probes[2].offset,
                                      unprobed, table.size() - 1 - (table.size() % 2 == 0 ? 0 : 1)};
        for (const Filler kind : {Filler::random, Filler::zeros, Filler::periodic}) {
            const std::size_t size = 2 * 64 + 40 + table.size();
            const Bytes ground = filled(kind, size, dice, table);
            for (std::size_t at = 0; at + table.size() <= size; ++at) {
                std::vector<Bytes> stretches = {table, testing::with_wrong_low_bytes(table),
                                                testing::with_high_bytes_nudged(table, up_down)};
                for (const std::size_t t : misses) {
                    stretches.push_back(scan_testing::near_miss(table, t));
                }
                for (std::size_t s = 0; s < stretches.size(); ++s) {
                    Bytes bytes = ground;
                    testing::plant(bytes, at, stretches[s]);
                    if (!agrees(bytes, table, scan_testing::describe(GetParam(), table.size(), s) + " at " +
                                                  std::to_string(at))) {
                        return;
                    }
                }
            }
        }
    }
}

// Candidates that pass the probes, or also every high byte of the vector
// check, or every high byte but one, packed as densely as they fit, with or
// without a real match later: each group then has one, a few or a crowd of
// survivors to settle.
TEST_P(EveryScanPath, SettlesCrowdsOfSurvivorsExactly)
{
    Dice dice{4242};
    std::size_t matched = 0;
    for (const Bytes& table : test_tables()) {
        if (table.size() < 8) {
            continue;
        }
        const std::vector<std::size_t> probes = scan_testing::probe_offsets(table, false);
        const std::vector<std::size_t> checked = scan_testing::probe_offsets(table, true);
        for (int round = 0; round < 24; ++round) {
            // From one word of 64 candidates to 40 (the scan takes two words
            // a group), so that crowds meet whole groups as well as the
            // overlapping last one.
            const std::size_t size = 64 * (1 + dice.below(round < 8 ? 6 : 40)) + dice.below(64) + table.size();
            Bytes bytes = filled(round % 2 == 0 ? Filler::random : Filler::small_values, size, dice, table);
            const std::size_t spacing = 1 + dice.below(round < 12 ? 4 : 40);
            for (std::size_t at = dice.below(spacing); at < size; at += spacing + dice.below(2)) {
                const std::size_t depth = dice.below(3);
                if (depth == 0) {
                    scan_testing::stamp(bytes, at, table, probes);
                } else if (depth == 1) {
                    scan_testing::stamp(bytes, at, table, checked);
                } else {
                    const std::size_t wrong = 2 * dice.below(table.size() / 2) + 1;
                    scan_testing::stamp(bytes, at, table, scan_testing::high_offsets_but(table, wrong));
                    if (at + wrong < size) {
                        bytes[at + wrong] = scan_testing::near_miss(table, wrong)[wrong];
                    }
                }
            }
            if (dice.below(2) == 0) {
                testing::plant(bytes, dice.below(size - table.size() + 1), table);
            }
            if (!agrees(bytes, table, scan_testing::describe(GetParam(), table.size(), static_cast<std::size_t>(round)))) {
                return;
            }
            matched += scan_testing::expected_offset(bytes, table) < size ? 1u : 0u;
        }
    }
    EXPECT_GT(matched, 50u);
}

// Whole groups, then a last group that overlaps the one before: a match in
// the overlap, right after it, or at the very last candidate is found at
// its true offset, and survivors in lanes already examined change nothing.
TEST_P(EveryScanPath, LastOverlappingGroupIsExact)
{
    Dice dice{9};
    for (const Bytes& table : test_tables()) {
        if (table.size() < 8) {
            continue;
        }
        const std::vector<std::size_t> checked = scan_testing::probe_offsets(table, true);
        for (std::size_t candidates = 65; candidates <= 64 * 12 + 1; candidates += candidates < 200 ? 7 : 29) {
            const std::size_t size = candidates - 1 + table.size();
            for (std::size_t back = 0; back < 70 && back < candidates; back += 3) {
                Bytes bytes = filled(Filler::random, size, dice, table);
                // Survivors of the probes and the vector check just before the match.
                for (std::size_t k = 1; k <= 3 && back + k < candidates; ++k) {
                    scan_testing::stamp(bytes, candidates - 1 - back - k, table, checked);
                }
                testing::plant(bytes, candidates - 1 - back, testing::with_wrong_low_bytes(table));
                if (!agrees(bytes, table, scan_testing::describe(GetParam(), table.size(), back))) {
                    return;
                }
            }
        }
    }
}

// A window that passes every high byte: found however the zeros and 0xFF
// edges of the table fall.
TEST_P(EveryScanPath, MatchesAtTheByteRangeEdges)
{
    const std::uint8_t highs[] = {0x00, 0x01, 0x02, 0xFD, 0xFE, 0xFF};
    for (const std::uint8_t table_high : highs) {
        Bytes table(32);
        for (std::size_t t = 1; t < table.size(); t += 2) {
            table[t] = t % 4 == 1 ? table_high : 0x80;
        }
        for (int file_high = 0; file_high < 256; ++file_high) {
            Bytes bytes(200, 0x80);
            for (std::size_t i = 100; i < bytes.size(); ++i) {
                bytes[i] = static_cast<std::uint8_t>(file_high);
            }
            for (std::size_t i = 100; i + 3 < bytes.size(); i += 4) {
                bytes[i + 3] = 0x80;  // where the window at 100 has its 0x80 high bytes
            }
            if (!agrees(bytes, table, "table " + std::to_string(table_high) + " file " + std::to_string(file_high))) {
                return;
            }
        }
    }
}

// Survivors spread over eight consecutive words of 64 candidates in every
// pattern of up to three words, deep (all high bytes but one) or matching,
// with the match in an earlier word, a later one, or none: survivors are
// checked across the words and groups in order.
TEST_P(EveryScanPath, SurvivorsAcrossGroupsAreCheckedInOrder)
{
    Dice dice{2024};
    for (const Bytes& table : {Bytes(ay_table.begin(), ay_table.end()), Bytes(ym_table.begin(), ym_table.end())}) {
        for (unsigned groups = 0; groups < 256; ++groups) {
            if (std::popcount(groups) > 3) {
                continue;
            }
            const std::size_t size = 1024 + 64 + table.size();
            Bytes bytes = filled(Filler::random, size, dice, table);
            std::vector<std::size_t> starts;
            for (std::size_t g = 0; g < 8; ++g) {
                if ((groups >> g) & 1u) {
                    // Two or three deep survivors in group g of those from 512 on.
                    for (std::size_t k = 0; k < 2 + dice.below(2); ++k) {
                        const std::size_t at = 512 + 64 * g + dice.below(64);
                        const std::size_t wrong = 2 * dice.below(table.size() / 2) + 1;
                        testing::plant(bytes, at, scan_testing::near_miss(table, wrong));
                        starts.push_back(at);
                    }
                }
            }
            if (!starts.empty() && dice.below(2) == 0) {
                testing::plant(bytes, starts[dice.below(starts.size())], testing::with_wrong_low_bytes(table));
            }
            if (!agrees(bytes, table, scan_testing::describe(GetParam(), table.size(), groups))) {
                return;
            }
        }
    }
}

// One word of the scan (64 candidates) with 1 to 6 windows that pass the
// first two probes (every other one the later two as well), and a window
// that matches among them, before, after, or none, and for AY a second
// match in the same word: one round of checks or several, and a match in
// any place of a round. The survivors stand at odd lanes and the match at
// an even one, so the survivors' probe bytes fall on the match's low bytes
// and never spoil it.
TEST_P(EveryScanPath, WordsOfThreeFourAndMoreSurvivorsAreCheckedInOrder)
{
    std::size_t matched = 0;
    for (const std::span<const std::uint8_t> table :
         {std::span<const std::uint8_t>(ay_table), std::span<const std::uint8_t>(ym_table)}) {
        const ScanPlan plan = plan_scan(table);
        constexpr std::size_t word_start = 128;  // the second group's first word
        for (std::size_t survivors = 1; survivors <= 6; ++survivors) {
            const std::size_t first = word_start + 1 + 2 * (survivors % 3);
            const std::size_t last = first + 4 * (survivors - 1);
            const std::size_t match_lanes[] = {0, word_start, first + 1, first + 4 * (survivors / 2) + 1, last + 1,
                                               word_start + 62};
            for (const std::size_t match : match_lanes) {
                Bytes bytes = testing::random_bytes(word_start + 256 + table.size(), 40 + survivors + match);
                for (std::size_t k = 0; k < survivors; ++k) {
                    const std::size_t at = first + 4 * k;
                    for (std::size_t p = 0; p < 2; ++p) {
                        bytes[at + plan.probes[p].offset] = table[plan.probes[p].offset];
                    }
                    // Every other survivor passes the later probes too.
                    for (std::size_t p = 2; k % 2 == 0 && p < 4; ++p) {
                        bytes[at + plan.probes[p].offset] = table[plan.probes[p].offset];
                    }
                }
                // The AY table fits twice in a word: with the match at the
                // word's start, a second one 32 lanes on, which must lose.
                const bool twice = match == word_start && table.size() == ay_table.size();
                for (const std::size_t at : {match, twice ? match + table.size() : 0}) {
                    for (std::size_t t = 1; at != 0 && t < table.size(); t += 2) {
                        bytes[at + t] = table[t];
                    }
                }
                const std::string what = "table of " + std::to_string(table.size()) + ", " +
                                         std::to_string(survivors) + " survivors, match at " + std::to_string(match);
                if (agrees(bytes, table, what) && scan_testing::expected_offset(bytes, table) < bytes.size()) {
                    ++matched;
                }
            }
        }
    }
    EXPECT_GE(matched, 40u) << "the matches planted must stand";
}

INSTANTIATE_TEST_SUITE_P(AllPaths, EveryScanPath, ::testing::ValuesIn(scan_testing::all_scan_paths()),
                         scan_testing::path_name);

// Each volume table's search takes the widest vectors the processor has:
// AVX-512 where it has them (this project's benchmark machine does), else
// AVX2, else 16 bytes. A fault that left the 64-byte path unlisted, or
// listed before the narrower ones, would keep every answer right and only
// slow the search down.
TEST(FastestPath, IsTheWidestVectorPathTheProcessorRuns)
{
#if KORVEL_SCAN_VECTORS >= 2
    const char* want = scan::avx512_available() ? "avx512" : scan::avx2_available() ? "avx2" : "vector";
#elif KORVEL_SCAN_VECTORS >= 1
    const char* want = "vector";
#else
    const char* want = "backward";
#endif
    for (const TableDescription* table : {&ay_description, &ym_description}) {
        const scan::ScanPath* path = scan::fastest_path(table->paths);
        ASSERT_NE(path, nullptr) << table->name;
        EXPECT_STREQ(path->name, want) << table->name;
    }
}

// The scans that the table descriptions carry: the fastest path of this
// build and processor for each volume table, byte by byte for any other
// table; on each table of the list, a match planted late, or none.
TEST(FindFirstMatch, FindsWhatTheReferenceFindsForEveryTable)
{
    std::size_t found = 0;
    for (const Bytes& table : test_tables()) {
        const TableDescription description = testing::described(table);
        for (const bool planted : {true, false}) {
            Bytes bytes = testing::random_bytes(5000, 3 + table.size());
            if (planted) {
                testing::plant(bytes, 4321, testing::with_wrong_low_bytes(table));
            }
            const std::size_t want = scan_testing::expected_offset(bytes, table);
            EXPECT_EQ(scan_testing::scan_with(
                          [&](const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> needle) {
                              return scan::first_match(scan::fastest_path(description.paths), data, candidates,
                                                       needle);
                          },
                          bytes, table),
                      want)
                << "table size " << table.size() << (planted ? ", planted at 4321" : ", nothing planted");
            found += want < bytes.size() ? 1u : 0u;
        }
    }
    EXPECT_GE(found, test_tables().size());
}

}  // namespace
}  // namespace korvel
