// Whole runs over one read of the file for both tables, against the plain
// model of two passes (tests/support/reference_run.hpp): files where AY's
// repair overwrites YM's first match, at every overlap of the two windows
// and around the block ends, with YM's next match just past the windows
// the repair rules out, far after them or nowhere; with YM just before
// them; with both tables at the file's end. Also the ground the shared
// read stands on (AY, written anywhere, is never part of a YM match) and
// the bytes such runs read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/driver.hpp"
#include "patcher/keep_apart.hpp"
#include "patcher/block_reading.hpp"
#include "patcher/fix_table.hpp"
#include "patcher/found.hpp"
#include "patcher/patcher.hpp"
#include "patcher/shared_read.hpp"
#include "platform/platform.hpp"
#include "tests/data/blocks.hpp"
#include "tests/data/overlapping.hpp"
#include "tests/faults/driver_under.hpp"
#include "tests/faults/injector.hpp"
#include "tests/faults/run_model.hpp"
#include "tests/support/counting_files.hpp"
#include "tests/support/files.hpp"
#include "tests/support/reference_run.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::block_end;
using testing::block_start;
using testing::Table;

// AY written at a: the YM windows that compare one of its bytes start from
// a - 63 to a + 30.
constexpr std::ptrdiff_t zone_first = -63;
constexpr std::ptrdiff_t zone_last = 30;

// Every YM window that compares a byte of an AY table, with the bytes
// around the table as close to YM's as they can be (each exactly YM's own):
// the reference matcher must still find no YM match there. Since a window
// matches only when each compared byte does, no other bytes around the
// table can make it match either.
TEST(KeepApart, NoYmWindowThatComparesAnAyByteMatches)
{
    constexpr std::size_t a = 100;
    int overlaps = 0;
    for (std::ptrdiff_t d = -80; d <= 50; ++d) {
        const std::size_t q = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(a) + d);
        Bytes file(300, 0);
        bool compares_ay = false;
        for (std::size_t t = 1; t < ym_table.size(); t += 2) {
            const std::size_t at = q + t;
            const bool inside = at >= a && at < a + ay_table.size();
            file[at] = inside ? ay_table[at - a] : ym_table[t];
            compares_ay = compares_ay || inside;
        }
        testing::plant(file, a, ay_table);
        const std::optional<std::size_t> match = testing::reference_first_match(
            std::span<const std::uint8_t>(file).subspan(q, ym_table.size()), ym_table);
        EXPECT_EQ(compares_ay, d >= zone_first && d <= zone_last) << "overlap " << d;
        if (compares_ay) {
            ++overlaps;
            EXPECT_FALSE(match.has_value()) << "YM matches over AY's bytes at overlap " << d;
        } else {
            EXPECT_EQ(match, std::optional<std::size_t>{0}) << "the window at overlap " << d << " is YM's own";
        }
    }
    EXPECT_EQ(overlaps, zone_last - zone_first + 1);
    // The product's own account of it agrees, for the pair it reads together.
    EXPECT_EQ(overlap_first(ym_table.size()), zone_first);
    EXPECT_EQ(overlap_last(ay_table.size()), zone_last);
    EXPECT_TRUE(keeps_apart(ay_table, ym_table));
}

// The product's check is not blind: a pair that does not keep apart is
// seen as such.
TEST(KeepApart, APairThatOverlapsIsSeen)
{
    EXPECT_FALSE(keeps_apart(ay_table, ay_table)) << "a table written over its own match";
    EXPECT_FALSE(keeps_apart(ym_table, ym_table));
    Bytes ym_start(ym_table.begin(), ym_table.begin() + 32);
    EXPECT_FALSE(keeps_apart(ym_start, ym_table)) << "YM's first half, written, is part of a YM match";
}

// A file built so that AY's first match is at `ay_at`, YM's is at
// `ym_before` before the repair and at `ym_after` (or nowhere) after it.
struct Crafted {
    std::string name;
    Bytes file;
    std::size_t ay_at = 0;
    std::size_t ym_before = 0;
    std::optional<std::size_t> ym_after;
};

enum class Next { just_past, far_after, nowhere };

const char* next_name(Next next)
{
    switch (next) {
    case Next::just_past:
        return "NextJustPast";
    case Next::far_after:
        return "NextFarAfter";
    case Next::nowhere:
        break;
    }
    return "NoNext";
}

std::string overlap_name(std::ptrdiff_t d)
{
    return d < 0 ? "Minus" + std::to_string(-d) : "Plus" + std::to_string(d);
}

// Where AY's window stands: in the middle of the first block, across its
// end, the last candidate of the first block and the first of the second
// (the blocks overlap), across the second block's end, and the last that
// lies whole in the first block (found there, while YM's windows past it
// wait for the next block).
struct Place {
    const char* name;
    std::size_t ay_at;
};

constexpr Place places[] = {
    {"Middle", 3000},
    {"AyAcrossFirstBlockEnd", block_end(0) - 16},
    {"AyLastOfFirstBlock", block_start(1) - 1},
    {"AyFirstOfSecondBlock", block_start(1)},
    {"AyAcrossSecondBlockEnd", block_end(1) - 31},
    {"AyLastWholeInFirstBlock", block_end(0) - 32},
};

constexpr std::size_t crafted_length = block_start(3) + 777;

// AY's repair overwrites YM's first match: every overlap at `place` that
// the two patterns allow, each with each kind of next YM match. The last
// place (one past the table) is YM's window across the first block's end,
// with AY's at every overlap.
std::vector<Crafted> overwritten_cases(std::size_t place)
{
    std::vector<Crafted> cases;
    std::uint64_t seed = 500 + 1000 * place;
    const auto add = [&](const std::string& name, std::size_t a, std::size_t q, Next next) {
        std::optional<std::size_t> after;
        if (next == Next::far_after) {
            after = a + block_size / 2 + 1001;  // in a later block
        }
        // The first window past the zone that can match as well as the
        // window at q.
        for (std::size_t k = 0; next == Next::just_past && k < 8 && !after; ++k) {
            if (testing::overlapping_windows(a, {q, a + 31 + k})) {
                after = a + 31 + k;
            }
        }
        std::vector<std::size_t> ym_at{q};
        if (after) {
            ym_at.push_back(*after);
        }
        const std::optional<Bytes> file = testing::craft_overlapping(crafted_length, ++seed, a, ym_at);
        if (file && (next == Next::nowhere || after)) {
            cases.push_back(Crafted{name + "_" + next_name(next), *file, a, q, after});
        }
    };
    for (std::ptrdiff_t d = zone_first; d <= zone_last; ++d) {
        if (place < std::size(places)) {
            const std::size_t a = places[place].ay_at;
            const std::size_t q = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(a) + d);
            for (const Next next : {Next::just_past, Next::far_after, Next::nowhere}) {
                add(std::string(places[place].name) + "_" + overlap_name(d), a, q, next);
            }
        } else {
            const std::size_t q = block_end(0) - 40;
            const auto a = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(q) - d);
            add("YmAcrossFirstBlockEnd_" + overlap_name(d), a, q, Next::far_after);
        }
    }
    return cases;
}

// YM's first match just before the zone, or just past it with no match
// in it: AY's repair leaves it.
std::vector<Crafted> outside_zone_cases()
{
    std::vector<Crafted> cases;
    std::uint64_t seed = 900;
    for (const Place& place : places) {
        for (const std::ptrdiff_t d : {-64, -65, -70, 31, 32}) {
            const std::size_t q = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(place.ay_at) + d);
            const std::optional<Bytes> file = testing::craft_overlapping(crafted_length, ++seed, place.ay_at, {q});
            if (file) {
                cases.push_back(
                    Crafted{std::string(place.name) + "_Ym" + overlap_name(d), *file, place.ay_at, q, q});
            }
        }
    }
    return cases;
}

// Both tables at the file's end: AY's window is the file's last, YM's
// overlaps it; the file ends in the middle of a block, just past a block's
// end, and in the second block.
std::vector<Crafted> file_end_cases()
{
    std::vector<Crafted> cases;
    std::uint64_t seed = 1300;
    for (const std::size_t length : {std::size_t{5000}, block_end(0) + 10, block_start(2) + 40}) {
        const std::size_t a = length - ay_table.size();
        for (std::ptrdiff_t d = zone_first; d <= -32; ++d) {
            const std::size_t q = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(a) + d);
            if (const std::optional<Bytes> file = testing::craft_overlapping(length, ++seed, a, {q})) {
                cases.push_back(Crafted{"End" + std::to_string(length) + "_" + overlap_name(d), *file, a, q,
                                        std::nullopt});
            }
        }
        // YM's window, the file's last, just before the zone.
        if (const std::optional<Bytes> file = testing::craft_overlapping(length, ++seed, a, {a - 64})) {
            cases.push_back(Crafted{"End" + std::to_string(length) + "_YmBefore64", *file, a, a - 64, a - 64});
        }
    }
    return cases;
}

// The model must see each file as it was built, or the case proves less
// than its name says.
void expect_built_as_named(const Crafted& c, const testing::ReferenceRun& model)
{
    EXPECT_EQ(model.ay, TABLE_FIXED);
    EXPECT_EQ(model.ay_at, std::optional<std::size_t>{c.ay_at});
    EXPECT_EQ(testing::reference_first_match(c.file, ym_table), std::optional<std::size_t>{c.ym_before});
    EXPECT_EQ(model.ym_at, c.ym_after);
}

// A repair and a check of `c`, each compared whole with the model: output,
// status and every byte of the file.
void expect_runs_as_the_model(const Crafted& c)
{
    SCOPED_TRACE(c.name);
    const testing::ReferenceRun model = testing::reference_run(c.file);
    expect_built_as_named(c, model);
    testing::TempDir folder;
    const fs::path target = folder / "orvalis.exe";

    const testing::faults::DriverRun repair =
        testing::faults::run_driver_under(testing::faults::Plan{}, target, c.file, {target});
    EXPECT_EQ(testing::faults::printed(repair.record), model.repair_output);
    EXPECT_EQ(repair.status, exit_ok);
    EXPECT_TRUE(repair.after == model.repaired) << testing::faults::first_difference(model.repaired, repair.after);

    const testing::faults::DriverRun check =
        testing::faults::run_driver_under(testing::faults::Plan{}, target, c.file, {fs::path("--check"), target});
    EXPECT_EQ(testing::faults::printed(check.record), model.check_output);
    EXPECT_EQ(check.status, model.check_status);
    EXPECT_TRUE(check.after == c.file) << "a check wrote to the file";
}

class AyRepairOverwritesYmFirstMatch : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AyRepairOverwritesYmFirstMatch, WholeRunsAsTheModel)
{
    const std::vector<Crafted> cases = overwritten_cases(GetParam());
    for (const Crafted& c : cases) {
        expect_runs_as_the_model(c);
    }
    // Where AY's high bytes fall on YM's low bytes (odd overlaps) the two
    // windows share no compared byte and can always be built; where they
    // fall on YM's high bytes only some can. Each place builds every odd
    // overlap with each kind of next match.
    const std::size_t odd_overlaps = (zone_last - zone_first + 1) / 2;
    EXPECT_GE(cases.size(), odd_overlaps * (GetParam() < std::size(places) ? 3 : 1));
}

INSTANTIATE_TEST_SUITE_P(Places, AyRepairOverwritesYmFirstMatch, ::testing::Range<std::size_t>(0, std::size(places) + 1),
                         [](const ::testing::TestParamInfo<std::size_t>& param_info) {
                             return param_info.param < std::size(places) ? std::string(places[param_info.param].name)
                                                                         : std::string("YmAcrossFirstBlockEnd");
                         });

TEST(OneReadForBothTables, YmJustOutsideTheZoneStays)
{
    const std::vector<Crafted> cases = outside_zone_cases();
    EXPECT_EQ(cases.size(), std::size(places) * 5);
    for (const Crafted& c : cases) {
        expect_runs_as_the_model(c);
    }
}

TEST(OneReadForBothTables, BothTablesAtTheFileEnd)
{
    const std::vector<Crafted> cases = file_end_cases();
    EXPECT_GE(cases.size(), 3u * (16 + 1));
    for (const Crafted& c : cases) {
        expect_runs_as_the_model(c);
    }
}

// What one run reads, counted below the driver.
struct Counted {
    std::uint64_t bytes_read = 0;
    int length_queries = 0;
    int status = -1;
};

Counted count_run(const Bytes& file, bool check)
{
    testing::TempDir folder;
    const fs::path target = folder / "orvalis.exe";
    std::vector<fs::path> arguments{target};
    if (check) {
        arguments.insert(arguments.begin(), fs::path("--check"));
    }
    platform::NativeFiles native;
    testing::CountingFiles counting(native);
    const testing::faults::DriverRun run =
        testing::faults::run_driver_under(testing::faults::Plan{}, target, file, arguments, &counting);
    return Counted{counting.bytes_read, counting.length_queries, run.status};
}

// A file with neither table, or one where AY's repair moves YM, is read
// once, plus the bytes read back at the matches: never a second time. A
// check that does not find a table reads it once more to say why, once
// for both tables, and takes its length once more for that.
TEST(OneReadForBothTables, ReadsTheFileOnce)
{
    constexpr std::size_t length = block_start(10) + 1234;
    Bytes zeros(length, 0);
    std::vector<std::pair<std::string, Bytes>> files = {
        {"Random", testing::random_bytes(length, 77)},
        {"Zeros", zeros},
    };
    const std::optional<Bytes> moved =
        testing::craft_overlapping(length, 78, block_start(8) + 100, {block_start(8) + 91, length - 64});
    if (moved) {
        files.emplace_back("AyRepairMovesYmToTheEnd", *moved);
    }
    ASSERT_EQ(files.size(), 3u);
    for (const auto& [name, file] : files) {
        for (const bool check : {false, true}) {
            SCOPED_TRACE(name + (check ? " --check" : ""));
            const testing::ReferenceRun model = testing::reference_run(file);
            const bool why = check && (model.ay == TABLE_NOT_FOUND || model.ym == TABLE_NOT_FOUND);
            const std::size_t reads = why ? 2 : 1;
            const Counted counted = count_run(file, check);
            EXPECT_LE(counted.bytes_read, reads * length + 3 * block_size);
            EXPECT_GE(counted.bytes_read, reads * length) << "every byte is read";
            EXPECT_EQ(counted.length_queries, static_cast<int>(reads));
        }
    }
}

// Only AY then YM share a read: the other way round, the pair is found one
// table at a time, each as find_table finds it.
TEST(OneReadForBothTables, AnyOtherPairIsFoundOneTableAtATime)
{
    constexpr std::size_t length = block_start(4) + 100;
    Bytes file = testing::random_bytes(length, 79);
    testing::plant(file, 1000, testing::with_wrong_low_bytes(ay_table));
    testing::plant(file, block_start(2) + 5, ym_table);
    testing::TempDir folder;
    const fs::path target = folder / "orvalis.exe";
    testing::write_file(target, file);

    platform::NativeFiles native;
    testing::CountingFiles counting(native);
    const platform::FileHandle handle = native.open_read_only(target.c_str());
    ASSERT_GE(handle, 0);
    const TableDescription ay = ay_description;
    const TableDescription ym = ym_description;
    TwoTableSearch search(ym, ay);
    const Found first = search.find_first(counting, handle);
    EXPECT_EQ(first.finding, Finding::right);
    EXPECT_EQ(first.offset, static_cast<platform::FileOffset>(block_start(2) + 5));
    const Found second = search.find_second(counting, handle, FirstTableLeft::as_read);
    EXPECT_EQ(second.finding, Finding::differs);
    EXPECT_EQ(second.offset, 1000);
    EXPECT_EQ(counting.length_queries, 2) << "each table takes the length itself";
    EXPECT_GE(counting.bytes_read, block_start(2) + 1000) << "each table reads up to its own match";
    EXPECT_EQ(native.close(handle), 0);
}

// YM's search goes on in the shared read only when what it is told of AY
// can be true: a repair of an AY table that was right, or a pass that
// failed, sends it to a search of its own, from the start.
TEST(OneReadForBothTables, YmIsSearchedOnItsOwnWhenAyPassCannotBeTrusted)
{
    constexpr std::size_t length = block_start(4) + 100;
    Bytes file = testing::random_bytes(length, 80);
    testing::plant(file, 1000, ay_table);
    testing::plant(file, block_start(3), testing::with_wrong_low_bytes(ym_table));
    testing::TempDir folder;
    const fs::path target = folder / "orvalis.exe";
    testing::write_file(target, file);
    const TableDescription ay = ay_description;
    const TableDescription ym = ym_description;

    for (const FirstTableLeft left : {FirstTableLeft::as_read, FirstTableLeft::repaired, FirstTableLeft::unknown}) {
        SCOPED_TRACE(static_cast<int>(left));
        platform::NativeFiles native;
        testing::CountingFiles counting(native);
        const platform::FileHandle handle = native.open_read_only(target.c_str());
        ASSERT_GE(handle, 0);
        TwoTableSearch search(ay, ym);
        const Found first = search.find_first(counting, handle);
        EXPECT_EQ(first.finding, Finding::right);
        const Found second = search.find_second(counting, handle, left);
        EXPECT_EQ(second.finding, Finding::differs);
        EXPECT_EQ(second.offset, static_cast<platform::FileOffset>(block_start(3)));
        const bool own = left != FirstTableLeft::as_read;
        // AY is settled in the first block; on its own, YM reads that block
        // again, and the rest up to its match, so more than the file in all.
        EXPECT_EQ(counting.bytes_read > length + block_size / 2, own) << counting.bytes_read;
        EXPECT_EQ(counting.length_queries, own ? 2 : 1);
        EXPECT_EQ(native.close(handle), 0);
    }
}

}  // namespace
}  // namespace korvel
