// fix_table on real files: what it reports and every byte of the file after.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "patcher/block_reading.hpp"
#include "patcher/patcher.hpp"
#include "tests/data/blocks.hpp"
#include "tests/support/files.hpp"
#include "tests/support/patch_file.hpp"
#include "tests/support/reference_matcher.hpp"

namespace korvel {
namespace {

using testing::block_end;
using testing::block_start;
using testing::Bytes;
using testing::table_named;

Bytes exact(char which)
{
    const auto table = table_named(which);
    return Bytes(table.begin(), table.end());
}

Bytes wrong_lows(char which)
{
    return testing::with_wrong_low_bytes(table_named(which));
}

// High bytes one off, alternately up and down (clamped at the ends), low
// bytes wrong too.
Bytes nudged(char which)
{
    return testing::nudged(table_named(which));
}

// A file of `size` filler bytes with `what` planted at `offset`.
Bytes file_with(std::size_t size, std::size_t offset, const Bytes& what, std::uint64_t seed = 7)
{
    Bytes file = testing::random_bytes(size, seed);
    testing::plant(file, offset, what);
    return file;
}

struct Case {
    std::string name;
    char table;                       // 'A' for AY, 'Y' for YM
    std::function<Bytes()> make;      // the file before the pass
    TableResult expected;
    std::optional<std::size_t> at;    // where the table is written when fixed
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class FixTableCase : public ::testing::TestWithParam<Case> {};

TEST_P(FixTableCase, ReportsAndWritesExactlyWhatIsExpected)
{
    const Case& c = GetParam();
    const auto table = table_named(c.table);
    const Bytes before = c.make();

    // The plain model agrees with what the case says, so the case is sound.
    Bytes model = before;
    ASSERT_EQ(testing::reference_fix(model, table), c.expected);

    testing::TempDir dir;
    const auto path = dir / "target.exe";
    testing::write_file(path, before);

    EXPECT_EQ(testing::fix_file(path, table), c.expected);
    const Bytes after = testing::read_file(path);
    ASSERT_EQ(after.size(), before.size()) << "the length never changes";

    Bytes expected = before;
    if (c.expected == TABLE_FIXED) {
        ASSERT_TRUE(c.at.has_value());
        testing::plant(expected, *c.at, Bytes(table.begin(), table.end()));
    }
    EXPECT_EQ(after, expected) << "only the table's bytes at the first match may change";
    EXPECT_EQ(after, model);

    // A second pass finds the repaired table in the same place and writes nothing.
    if (c.expected == TABLE_FIXED || c.expected == TABLE_ALREADY_RIGHT) {
        EXPECT_EQ(testing::fix_file(path, table), TABLE_ALREADY_RIGHT);
        EXPECT_EQ(testing::read_file(path), expected);
    }
}

std::vector<Case> edge_cases()
{
    std::vector<Case> cases = {
        {"EmptyFile", 'A', [] { return Bytes{}; }, TABLE_NOT_FOUND, {}},
        {"EmptyFileYm", 'Y', [] { return Bytes{}; }, TABLE_NOT_FOUND, {}},
        {"OneByteShortOfAy", 'A', [] { Bytes b = exact('A'); b.pop_back(); return b; }, TABLE_NOT_FOUND, {}},
        {"OneByteShortOfYm", 'Y', [] { Bytes b = exact('Y'); b.pop_back(); return b; }, TABLE_NOT_FOUND, {}},
        {"FileIsExactlyAy", 'A', [] { return exact('A'); }, TABLE_ALREADY_RIGHT, {}},
        {"FileIsExactlyYm", 'Y', [] { return exact('Y'); }, TABLE_ALREADY_RIGHT, {}},
        {"FileIsAyWithWrongLows", 'A', [] { return wrong_lows('A'); }, TABLE_FIXED, 0},
        {"FileIsYmWithWrongLows", 'Y', [] { return wrong_lows('Y'); }, TABLE_FIXED, 0},
        {"FileIsAyNudgedByOne", 'A', [] { return nudged('A'); }, TABLE_FIXED, 0},
        {"FileIsYmNudgedByOne", 'Y', [] { return nudged('Y'); }, TABLE_FIXED, 0},
        {"AyAtOffsetZero", 'A', [] { return file_with(5000, 0, nudged('A')); }, TABLE_FIXED, 0},
        {"AyAtLastOffset", 'A', [] { return file_with(5000, 5000 - 32, nudged('A')); }, TABLE_FIXED, 5000 - 32},
        {"YmAtLastOffset", 'Y', [] { return file_with(5000, 5000 - 64, nudged('Y')); }, TABLE_FIXED, 5000 - 64},
        {"ExactHighsOneLowWrong", 'A',
         [] { Bytes t = exact('A'); t[12] ^= 1; return file_with(3000, 777, t); }, TABLE_FIXED, 777},
        {"OnlyAYmImageUnderAy", 'A', [] { return file_with(4000, 1234, exact('Y')); }, TABLE_NOT_FOUND, {}},
        {"OnlyAYmImageUnderYm", 'Y', [] { return file_with(4000, 1234, exact('Y')); }, TABLE_ALREADY_RIGHT, {}},
        {"OnlyAnAyImageUnderYm", 'Y', [] { return file_with(4000, 1234, exact('A')); }, TABLE_NOT_FOUND, {}},
        {"FileOf65536WithAyAcross32768", 'A', [] { return file_with(2 * block_size, block_end(0) - 18, nudged('A')); },
         TABLE_FIXED, block_end(0) - 18},
        {"FileOf65536WithYmAcross32768", 'Y', [] { return file_with(2 * block_size, block_end(0) - 28, nudged('Y')); },
         TABLE_FIXED, block_end(0) - 28},
        {"TwoMatchesOnlyTheLowerChanges", 'A',
         [] {
             Bytes f = file_with(90000, 50000, nudged('A'));
             testing::plant(f, 1000, wrong_lows('A'));
             return f;
         },
         TABLE_FIXED, 1000},
        {"RightTableBeforeAWrongOneIsLeftAlone", 'Y',
         [] {
             Bytes f = file_with(90000, 70000, nudged('Y'));
             testing::plant(f, 3000, exact('Y'));
             return f;
         },
         TABLE_ALREADY_RIGHT, {}},
    };

    // The ends of the tolerance: 0x00 takes 0x00 and 0x01 only, 0xFF takes
    // 0xFE and 0xFF only; nothing wraps.
    struct End {
        const char* name;
        std::size_t high_byte;  // offset in the table
        std::uint8_t value;
        bool matches;
    };
    const End ends[] = {
        {"FirstHighFF", 1, 0xFF, false}, {"FirstHigh01", 1, 0x01, true},  {"FirstHigh02", 1, 0x02, false},
        {"LastHigh00", 31, 0x00, false}, {"LastHighFE", 31, 0xFE, true},  {"LastHighFD", 31, 0xFD, false},
    };
    for (const End& e : ends) {
        cases.push_back({std::string("AyTolerance") + e.name, 'A',
                         [e] {
                             Bytes t = exact('A');
                             t[e.high_byte] = e.value;
                             Bytes f(200, 0x80);
                             testing::plant(f, 64, t);
                             return f;
                         },
                         e.matches ? TABLE_FIXED : TABLE_NOT_FOUND, e.matches ? std::optional<std::size_t>(64)
                                                                              : std::nullopt});
    }
    return cases;
}

// Tables at the block ends: the last candidates of a block, whose windows
// run past it, and the first of the next one; in files that end just
// after the table and in files that run on for more than another block.
std::vector<Case> block_end_cases()
{
    std::vector<Case> cases;
    // The last candidate whose AY window reaches past the first block, the
    // last and the first candidates of the first two blocks, and so on.
    const std::size_t offsets[] = {block_end(0) - 31, block_start(1) - 1, block_start(1),    block_end(0) - 9,
                                   block_start(2) - 1, block_start(2),    block_start(3) - 1};
    for (char which : {'A', 'Y'}) {
        const std::size_t count = table_named(which).size();
        std::vector<std::size_t> places(std::begin(offsets), std::end(offsets));
        const std::size_t last_byte_beyond = block_end(0) - count + 1;  // only its last byte past the first block
        if (std::find(places.begin(), places.end(), last_byte_beyond) == places.end()) {
            places.push_back(last_byte_beyond);
        }
        for (std::size_t offset : places) {
            for (std::size_t tail : {std::size_t{0}, std::size_t{3}, std::size_t{40000}}) {
                const std::size_t size = offset + count + tail;
                cases.push_back({std::string(testing::named_table(which).title) + "At" + std::to_string(offset) + "Tail" +
                                     std::to_string(tail),
                                 which, [=] { return file_with(size, offset, nudged(which), offset + tail); },
                                 TABLE_FIXED, offset});
            }
        }
    }
    return cases;
}

// Runs of zero bytes up to and across a block end make many candidates of
// the YM pattern (00 00 00 01 ...) survive the first comparisons and reach
// into the bytes after the block; the table further on is still found.
std::vector<Case> zero_run_cases()
{
    std::vector<Case> cases;
    for (char which : {'A', 'Y'}) {
        for (std::size_t run_end : {block_end(0), block_end(0) + 20, block_end(1), block_start(3) + 100}) {
            const std::size_t at = run_end + 5000;
            cases.push_back({std::string(testing::named_table(which).title) + "AfterZerosTo" + std::to_string(run_end),
                             which,
                             [=] {
                                 Bytes f = file_with(at + 40000, at, nudged(which));
                                 std::fill(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(run_end), 0);
                                 return f;
                             },
                             TABLE_FIXED, at});
        }
    }
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, FixTableCase, ::testing::ValuesIn(edge_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(BlockEnds, FixTableCase, ::testing::ValuesIn(block_end_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(ZeroRuns, FixTableCase, ::testing::ValuesIn(zero_run_cases()), case_name);

TEST(FixTable, BothPassesOnOneHandleSeeEachOthersWork)
{
    // The YM pass starts afresh from offset 0 on the handle the AY pass left
    // anywhere, and sees the file as that pass left it.
    Bytes before = testing::random_bytes(120000, 99);
    testing::plant(before, block_end(0) - 28, nudged('A'));
    testing::plant(before, 98200, wrong_lows('Y'));
    testing::TempDir dir;
    const auto path = dir / "both.exe";
    testing::write_file(path, before);

    platform::NativeFiles files;
    const platform::FileHandle file = files.open_read_write(path.c_str());
    ASSERT_GE(file, 0);
    EXPECT_EQ(fix_table(files, file, testing::described(ay_table)), TABLE_FIXED);
    EXPECT_EQ(fix_table(files, file, testing::described(ym_table)), TABLE_FIXED);
    EXPECT_EQ(fix_table(files, file, testing::described(ay_table)), TABLE_ALREADY_RIGHT);
    EXPECT_EQ(fix_table(files, file, testing::described(ym_table)), TABLE_ALREADY_RIGHT);
    EXPECT_EQ(files.close(file), 0);

    Bytes expected = before;
    testing::plant(expected, block_end(0) - 28, exact('A'));
    testing::plant(expected, 98200, exact('Y'));
    EXPECT_EQ(testing::read_file(path), expected);
}

TEST(FixTable, AHandleWithoutALengthIsAnIoErrorNotAMissingTable)
{
    platform::NativeFiles files;
    EXPECT_EQ(fix_table(files, platform::no_file, testing::described(ay_table)), TABLE_IO_ERROR);
    EXPECT_EQ(fix_table(files, platform::no_file, testing::described(ym_table)), TABLE_IO_ERROR);
}

TEST(FixTable, TablesOfUnsupportedSizeFindNothing)
{
    testing::TempDir dir;
    const auto path = dir / "small.exe";
    const Bytes before = exact('Y');
    testing::write_file(path, before);
    const std::span<const std::uint8_t> too_short(ym_table.data(), min_table_size - 1);
    EXPECT_EQ(testing::fix_file(path, too_short), TABLE_NOT_FOUND);
    EXPECT_EQ(testing::fix_file(path, std::span<const std::uint8_t>(ym_table.data(), min_table_size)),
              TABLE_ALREADY_RIGHT);
    EXPECT_EQ(testing::read_file(path), before);
}

// Tables from the shortest accepted on, odd sizes too, are searched and
// repaired like the volume tables.
TEST(FixTable, ShortTablesAreFoundAndRepairedLikeTheModelSays)
{
    testing::TempDir dir;
    const auto path = dir / "short.exe";
    int fixed = 0;
    for (std::size_t size = min_table_size; size < min_table_size + 10; ++size) {
        for (const std::uint64_t seed : {1u, 2u, 3u}) {
            const Bytes table = testing::random_bytes(size, 50 + seed * size);
            Bytes before = testing::random_bytes(3000, seed);
            testing::plant(before, 2000, testing::with_wrong_low_bytes(table));
            Bytes model = before;
            const TableResult want = testing::reference_fix(model, table);
            testing::write_file(path, before);
            EXPECT_EQ(testing::fix_file(path, table), want) << "size " << size << " seed " << seed;
            EXPECT_EQ(testing::read_file(path), model) << "size " << size << " seed " << seed;
            fixed += want == TABLE_FIXED ? 1 : 0;
        }
    }
    EXPECT_GT(fixed, 10);
}

}  // namespace
}  // namespace korvel
