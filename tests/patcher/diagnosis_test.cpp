// The nearest window and the byte statistics against the plain model:
// every window counted entry by entry, over files read as a check reads
// them, and the kernels' counts over windows in memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "patcher/block_reading.hpp"
#include "patcher/diagnosis.hpp"
#include "patcher/nearest_kernels.hpp"
#if KORVEL_SCAN_VECTORS >= 2
#include "patcher/scan/avx2.hpp"
#include "patcher/scan/avx512_region.hpp"
#endif
#include "patcher/tables.hpp"
#include "platform/platform.hpp"
#include "tests/data/dice.hpp"
#include "tests/support/files.hpp"
#include "tests/support/reference_diagnosis.hpp"

namespace korvel {
namespace {

using testing::Bytes;
namespace fs = std::filesystem;

Diagnosis diagnose_file(const Bytes& file, bool both = true)
{
    testing::TempDir folder;
    const fs::path path = folder / "orvalis.exe";
    testing::write_file(path, file);
    platform::NativeFiles native;
    const platform::FileHandle handle = native.open_read_only(path.c_str());
    EXPECT_GE(handle, 0);
    const TableDescription* const tables[] = {&ay_description, &ym_description};
    const Diagnosis diagnosis = diagnose(native, handle, std::span(tables).first(both ? 2 : 1));
    native.close(handle);
    return diagnosis;
}

// The table with `off` of its high bytes moved 2 or more away, from entry
// `first` on, the low bytes left as they are.
Bytes near_miss(std::span<const std::uint8_t> table, std::size_t off, std::size_t first = 0)
{
    Bytes bytes(table.begin(), table.end());
    for (std::size_t k = 0; k < off; ++k) {
        std::uint8_t& high = bytes[2 * ((first + k) % (table.size() / 2)) + 1];
        high = static_cast<std::uint8_t>(high < 0x80 ? high + 2 + k % 5 : high - 2 - k % 5);
    }
    return bytes;
}

struct Plant {
    std::size_t at;
    Bytes bytes;
};

struct NearestCase {
    std::string name;
    Bytes file;
};

void PrintTo(const NearestCase& c, std::ostream* out)
{
    *out << c.name;
}

Bytes background(std::size_t length, std::uint64_t seed)
{
    return testing::random_bytes(length, seed);
}

Bytes with(Bytes file, const std::vector<Plant>& plants)
{
    for (const Plant& p : plants) {
        testing::plant(file, p.at, p.bytes);
    }
    return file;
}

std::vector<NearestCase> nearest_cases()
{
    const std::size_t length = 3 * block_size + 777;
    const Bytes ay1 = near_miss(ay_table, 1);
    const Bytes ay2 = near_miss(ay_table, 2, 5);
    const Bytes ym1 = near_miss(ym_table, 1, 31);
    const Bytes ym2 = near_miss(ym_table, 2, 9);
    const Bytes ym17 = near_miss(ym_table, 17, 3);
    std::vector<NearestCase> cases = {
        {"RandomOnly", background(length, 1)},
        {"Zeros", Bytes(length, 0)},
        {"Ones", Bytes(length, 0xFF)},
        {"AyOneOffYmTwoOff", with(background(length, 2), {{1000, ay1}, {20001, ym2}})},
        {"AyTwoOffYmOneOff", with(background(length, 3), {{5, ay2}, {block_size + 3, ym1}})},
        {"YmSeventeenOff", with(background(length, 4), {{4242, ym17}})},
        {"TwoEquallyNearFarApart", with(background(length, 5), {{3001, ay1}, {2 * block_size + 17, ay1},
                                                                 {700, ym2}, {length - 64, ym2}})},
        {"TwoEquallyNearInOneVector", with(background(length, 6), {{100, ay2}, {107, ay2}, {300, ym1}, {303, ym1}})},
        {"AcrossTheFirstBlockEnd", with(background(length, 7), {{block_size - 11, ay1}, {block_size - 40, ym1}})},
        {"AcrossTheSecondBlockEnd", with(background(length, 8), {{2 * block_size - 31, ay2}, {2 * block_size - 1, ym2}})},
        {"AcrossTheSearchesBlockEnd", with(background(length, 9), {{block_size - 7 - 3, ay1}, {block_size - 7 - 20, ym1}})},
        {"AtTheVeryEnd", with(background(length, 10), {{length - 32, ay1}, {length - 64, ym2}})},
        {"AtTheVeryStart", with(background(length, 11), {{0, ay2}, {0, ym1}})},
        {"ExactlyATable", near_miss(ym_table, 2)},
        {"ExactlyABlock", with(background(block_size, 12), {{block_size - 32, ay1}, {block_size - 64, ym1}})},
    };
    for (const std::size_t short_length : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32},
                                           std::size_t{33}, std::size_t{63}, std::size_t{64}, std::size_t{65}}) {
        cases.push_back({"Length" + std::to_string(short_length), background(short_length, 20 + short_length)});
    }
    return cases;
}

class NearestWindowCase : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestWindowCase, IsThePlainModelsWindow)
{
    const Bytes& file = GetParam().file;
    const Diagnosis diagnosis = diagnose_file(file);
    ASSERT_TRUE(diagnosis.read);
    const std::span<const std::uint8_t> tables[] = {ay_table, ym_table};
    for (std::size_t t = 0; t < 2; ++t) {
        SCOPED_TRACE(t == 0 ? "AY" : "YM");
        const testing::ReferenceNearest model = testing::reference_nearest(file, tables[t]);
        const NearestWindow& nearest = diagnosis.nearest[t];
        EXPECT_EQ(nearest.entries, tables[t].size() / 2);
        if (!model.offset) {
            EXPECT_EQ(nearest.offset, -1);
            continue;
        }
        ASSERT_EQ(nearest.offset, static_cast<platform::FileOffset>(*model.offset));
        EXPECT_EQ(nearest.fitting, model.fitting);
        for (std::size_t k = 0; k < tables[t].size(); ++k) {
            EXPECT_EQ(nearest.bytes[k], file[*model.offset + k]) << "byte " << k;
        }
    }
    // YM alone, as a check asks when only YM is not found: the same window.
    const Diagnosis alone = diagnose_file(file, false);
    EXPECT_EQ(alone.nearest[0].offset, diagnosis.nearest[0].offset);
    EXPECT_EQ(alone.nearest[0].fitting, diagnosis.nearest[0].fitting);
}

INSTANTIATE_TEST_SUITE_P(Files, NearestWindowCase, ::testing::ValuesIn(nearest_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

// The planted windows are the nearest: the cases test what they name.
TEST(NearestWindowCase, PlantsAreWhereTheyWereMeant)
{
    const Bytes file = with(background(3 * block_size + 777, 7), {{block_size - 11, near_miss(ay_table, 1)}});
    const testing::ReferenceNearest model = testing::reference_nearest(file, ay_table);
    EXPECT_EQ(model.offset, std::optional<std::size_t>(block_size - 11));
    EXPECT_EQ(model.fitting, 15u);
    const Bytes ym17 = with(background(10000, 4), {{4242, near_miss(ym_table, 17, 3)}});
    EXPECT_EQ(testing::reference_nearest(ym17, ym_table).fitting, 15u);
}

// Each way of counting this build and processor have.
using Kernel = nearest::Better (*)(const std::uint8_t*, std::size_t, std::span<const std::uint8_t>, std::size_t);
std::vector<std::pair<const char*, Kernel>> nearest_kernels()
{
    std::vector<std::pair<const char*, Kernel>> kernels = {
        {"bytewise", [](const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> table,
                        std::size_t beat) {
             static nearest::Workspace workspace;
             return nearest::better_bytewise(data, windows, table, beat, workspace);
         }}};
#if KORVEL_SCAN_VECTORS >= 1
    kernels.emplace_back("16 lanes", nearest::better_in_16_lanes);
    kernels.emplace_back("vectors", nearest::better_in_vectors);
#endif
#if KORVEL_SCAN_VECTORS >= 2
    if (scan::avx2_available()) {
        kernels.emplace_back("avx2", nearest::better_in_avx2);
    }
    if (scan::avx512_available()) {
        kernels.emplace_back("avx512", nearest::better_in_avx512);
    }
    if (nearest::fit_bits_available()) {
        kernels.emplace_back("fit bits", nearest::better_in_fit_bits);
    }
#endif
    return kernels;
}

// Each way of counting, over windows in memory, against the model: every
// count of windows up to a few vectors and a tail, every `beat` below and
// above the best, and data where 0x00 and 0xFF meet the tables' ends.
TEST(NearestKernels, FindTheLowestWindowThatBeatsACount)
{
    const std::vector<std::pair<const char*, Kernel>> kernels = nearest_kernels();
    testing::Dice dice = testing::seeded_dice(99);
    for (int round = 0; round < 100; ++round) {
        const std::span<const std::uint8_t> table = round % 2 ? std::span<const std::uint8_t>(ym_table)
                                                              : std::span<const std::uint8_t>(ay_table);
        // Up to a few rounds of 8 vectors of 64 windows, the widest counted,
        // then a few chunks of 2048 windows, counted from one set of codes.
        const std::size_t windows = 1 + dice.below(round < 60 ? 70 : round < 80 ? 2000 : 7000);
        Bytes data(windows - 1 + table.size());
        const int kind = round % 4;
        for (std::uint8_t& b : data) {
            // Ends of the range, the tables' own high bytes, or anything.
            b = kind == 0 ? (dice.below(2) ? 0x00 : 0xFF)
                : kind == 1 ? static_cast<std::uint8_t>(table[2 * dice.below(table.size() / 2) + 1] + dice.below(3) - 1)
                            : dice.byte();
        }
        if (kind == 3) {
            // Copies of the table, one after another, each high byte moved
            // by up to 2: windows that fit most entries, each by a margin of
            // 0 or 1 or just outside it.
            for (std::size_t at = dice.below(table.size()); at + table.size() <= data.size(); at += table.size()) {
                for (std::size_t t = 0; t < table.size(); ++t) {
                    data[at + t] = t % 2 ? static_cast<std::uint8_t>(table[t] + dice.below(5) - 2) : table[t];
                }
            }
        }
        std::vector<std::size_t> counts(windows);
        for (std::size_t j = 0; j < windows; ++j) {
            counts[j] = testing::reference_nearest(std::span(data).subspan(j, table.size()), table).fitting;
        }
        for (std::size_t beat = 0; beat <= table.size() / 2; beat += 1 + dice.below(4)) {
            std::size_t best_index = 0;
            std::size_t best = 0;
            for (std::size_t j = 0; j < windows; ++j) {
                if (counts[j] > beat && counts[j] > best) {
                    best = counts[j];
                    best_index = j;
                }
            }
            for (const auto& [name, kernel] : kernels) {
                SCOPED_TRACE(std::string(name) + " round " + std::to_string(round) + " beat " + std::to_string(beat));
                const nearest::Better found = kernel(data.data(), windows, table, beat);
                EXPECT_EQ(found.fitting, best);
                if (best > 0) {
                    EXPECT_EQ(found.index, best_index);
                }
            }
        }
    }
}

// A window that fits every entry, planted at each edge of the vectors, the
// rounds and the chunks the kernels count in, is found where it is, in
// both parities.
TEST(NearestKernels, FindAWholeTableAtEveryEdgeOfTheirCounting)
{
    const std::size_t windows = 3 * 2048 + 77;
    for (const std::span<const std::uint8_t> table :
         {std::span<const std::uint8_t>(ay_table), std::span<const std::uint8_t>(ym_table)}) {
        for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{511},
                                     std::size_t{512}, std::size_t{2047}, std::size_t{2048}, std::size_t{2049},
                                     std::size_t{4095}, std::size_t{4160}, 3 * std::size_t{2048} - 1,
                                     3 * std::size_t{2048}, windows - 2, windows - 1}) {
            Bytes data = background(windows - 1 + table.size(), 21);
            std::copy(table.begin(), table.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
            for (const auto& [name, kernel] : nearest_kernels()) {
                SCOPED_TRACE(std::string(name) + " at " + std::to_string(at) + " of " + std::to_string(table.size()));
                const nearest::Better found = kernel(data.data(), windows, table, table.size() / 2 - 1);
                EXPECT_EQ(found.fitting, table.size() / 2);
                EXPECT_EQ(found.index, at);
            }
        }
    }
}

// The byte statistic, integer for integer, and the file's look.
TEST(ByteStatistics, SumsTheSquaresOfEachBlocksCounts)
{
    static CountsRoom room;
    testing::Dice dice = testing::seeded_dice(5);
    for (int round = 0; round < 8; ++round) {
        Bytes block(statistic_block);
        const std::size_t spread = std::size_t{1} << (round % 9);
        for (std::uint8_t& b : block) {
            b = static_cast<std::uint8_t>(dice.below(spread));
        }
        std::vector<std::uint32_t> counts(256, 0);
        for (const std::uint8_t b : block) {
            ++counts[b];
        }
        std::uint32_t sum = 0;
        for (const std::uint32_t count : counts) {
            sum += count * count;
        }
        EXPECT_EQ(collision_sum(block.data(), room), sum) << "spread " << spread;
    }
    EXPECT_EQ(collision_sum(Bytes(statistic_block, 7).data(), room), 4096u * 4096u);
}

TEST(ByteStatistics, CountsTheWholeBlocksOnly)
{
    Bytes file = background(5 * statistic_block + 4095, 3);
    const Diagnosis random = diagnose_file(file);
    EXPECT_EQ(random.statistics.blocks, 5u);
    EXPECT_EQ(random.statistics.dense, 5u);
    EXPECT_TRUE(looks_compressed(random.statistics));
    EXPECT_EQ(looks_compressed(random.statistics), testing::reference_looks_compressed(file));
    // One block in three plain: still two in three dense.
    std::fill(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(statistic_block), 0);
    EXPECT_TRUE(looks_compressed(diagnose_file(Bytes(file.begin(), file.begin() + 3 * statistic_block)).statistics));
    // Two in five plain: no longer.
    std::fill(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(2 * statistic_block), 0);
    const Diagnosis mixed = diagnose_file(file);
    EXPECT_EQ(mixed.statistics.dense, 3u);
    EXPECT_FALSE(looks_compressed(mixed.statistics));
    EXPECT_FALSE(looks_compressed(diagnose_file(background(statistic_block - 1, 4)).statistics))
        << "no whole block, no look";
}

// A long file is measured on one block in a stride: the blocks whose
// index is a multiple of it, whichever others are dense.
TEST(ByteStatistics, MeasuresOneBlockInAStrideOfALongFile)
{
    constexpr std::size_t mib = std::size_t{1} << 20;
    for (const std::size_t length : {std::size_t{4096}, mib, 2 * mib - 1, 2 * mib, 3 * mib, 8 * mib + 5, 31 * mib,
                                     33 * mib - 1, 33 * mib, std::size_t{1} << 40}) {
        EXPECT_EQ(statistic_stride(length), testing::reference_statistic_stride(length)) << length;
    }
    const std::size_t length = (std::size_t{3} << 20) + 4096;  // 769 blocks, one in 3 measured
    for (const std::size_t dense_phase : {0u, 1u, 2u}) {
        Bytes file(length, 0);
        const Bytes noise = background(length, 11);
        for (std::size_t b = dense_phase; b * statistic_block < length; b += 3) {
            std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(b * statistic_block), statistic_block,
                        file.begin() + static_cast<std::ptrdiff_t>(b * statistic_block));
        }
        const Diagnosis diagnosis = diagnose_file(file);
        SCOPED_TRACE(dense_phase);
        EXPECT_EQ(diagnosis.statistics.blocks, 257u);
        EXPECT_EQ(diagnosis.statistics.dense, dense_phase == 0 ? 257u : 0u);
        EXPECT_EQ(looks_compressed(diagnosis.statistics), dense_phase == 0);
        EXPECT_EQ(looks_compressed(diagnosis.statistics), testing::reference_looks_compressed(file));
    }
}

}  // namespace
}  // namespace korvel
