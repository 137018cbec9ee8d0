// fix_table alone under injected faults, with tables at and around the
// block ends where the search reads the bytes after a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "patcher/block_reading.hpp"
#include "patcher/patcher.hpp"
#include "tests/data/blocks.hpp"
#include "tests/faults/injector.hpp"
#include "tests/faults/fix_under.hpp"
#include "tests/faults/run_model.hpp"
#include "tests/faults/sweep.hpp"
#include "tests/support/files.hpp"
#include "tests/support/reference_matcher.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::block_end;
using testing::block_start;
using testing::table_named;
using testing::faults::Call;
using testing::faults::Fault;
using testing::faults::FaultKind;
using testing::faults::Plan;
using testing::faults::Pass;
using testing::faults::fix_under;

// Where a table stands in the file; the file runs on past the block that
// holds it, and a zero run before it reaches across the first block end,
// so that YM candidates there read the bytes after the block.
struct Placement {
    char table;
    std::size_t at;
    std::size_t length;
};

std::string placement_name(const Placement& p)
{
    return std::string(testing::named_table(p.table).title) + "At" + std::to_string(p.at) + "Of" +
           std::to_string(p.length);
}

void PrintTo(const Placement& p, std::ostream* out)
{
    *out << placement_name(p);
}

Bytes file_for(const Placement& p)
{
    Bytes file = testing::random_bytes(p.length, 21 + p.at);
    const std::size_t zeros_from = block_end(0) - 68;
    const std::size_t zeros_to = std::min(p.at, block_end(0) + 22);
    if (zeros_from < zeros_to) {
        std::fill(file.begin() + static_cast<std::ptrdiff_t>(zeros_from),
                  file.begin() + static_cast<std::ptrdiff_t>(zeros_to), std::uint8_t{0});
    }
    testing::plant(file, p.at, testing::with_wrong_low_bytes(table_named(p.table)));
    return file;
}

// AY: its last high byte just past the first block; the last candidates
// of the first block and the first of the second; the first of the third,
// in a file that ends with the table; a small file. YM: ending at the first
// block's end, crossing it, at the last candidates of the first block and
// the first of the second, crossing the second block's end, and at the
// last offset of its file.
const Placement placements[] = {
    {'A', block_end(0) - 31, 70000},
    {'A', block_start(1) - 2, block_end(0) + 32},
    {'A', block_start(1) - 1, 70000},
    {'A', block_start(1), 70000},
    {'A', block_start(2), block_start(2) + 32},
    {'A', 100, 200},
    {'Y', block_end(0) - 63, 70000},
    {'Y', block_end(0) - 28, block_end(0) + 36},
    {'Y', block_start(1) - 1, 70000},
    {'Y', block_start(1), 98000},
    {'Y', block_end(1) - 29, 70000},
    {'Y', 70000 - 64, 70000},
};

class FixTableUnderFault : public ::testing::TestWithParam<Placement> {};

TEST_P(FixTableUnderFault, FailsWholeOrSucceedsWhole)
{
    const Placement placement = GetParam();
    const auto table = table_named(placement.table);
    testing::TempDir folder;
    const fs::path target = folder / "target.bin";
    const Bytes original = file_for(placement);
    Bytes repaired = original;
    const TableResult expected = testing::reference_fix(repaired, table);
    ASSERT_EQ(expected, TABLE_FIXED);

    for (const FaultKind& kind : testing::faults::file_fault_kinds) {
        const int failed = testing::faults::sweep_calls(
            testing::faults::plan_for(kind), [&](const Plan& plan) { return fix_under(target, original, table, plan); },
            [&](const Pass& pass, int) {
                if (pass.record.injected && testing::faults::fault_is_failure(kind.fault)) {
                    EXPECT_EQ(pass.result, TABLE_IO_ERROR);
                    const std::optional<Bytes> left =
                        testing::faults::whole_or_untouched(original, repaired, pass.after);
                    EXPECT_TRUE(left.has_value()) << testing::faults::first_difference(repaired, pass.after);
                } else {
                    EXPECT_EQ(pass.result, expected);
                    EXPECT_TRUE(pass.after == repaired) << testing::faults::first_difference(repaired, pass.after);
                }
            });
        testing::faults::report_sweep(testing::faults::fault_kind_name(kind), "fix_table/" + placement_name(placement),
                                      failed);
        // Every kind of call is made on the way to a repair.
        EXPECT_GE(failed, 1) << testing::faults::fault_kind_name(kind);
    }
}

INSTANTIATE_TEST_SUITE_P(BlockEnds, FixTableUnderFault, ::testing::ValuesIn(placements),
                         [](const ::testing::TestParamInfo<Placement>& param_info) { return placement_name(param_info.param); });

// Every read moving at most `limit` bytes: found and repaired the same.
class FixTableWithSmallReads : public ::testing::TestWithParam<std::tuple<Placement, std::size_t>> {};

TEST_P(FixTableWithSmallReads, SameAsWholeReads)
{
    const auto [placement, limit] = GetParam();
    const auto table = table_named(placement.table);
    testing::TempDir folder;
    const fs::path target = folder / "target.bin";
    const Bytes original = file_for(placement);
    Bytes repaired = original;
    const TableResult expected = testing::reference_fix(repaired, table);

    Plan plan;
    plan.chunk_limit = limit;
    plan.call_budget = static_cast<long>(4 * original.size()) + 10000;
    const Pass pass = fix_under(target, original, table, plan);
    ASSERT_FALSE(pass.record.runaway);
    EXPECT_EQ(pass.result, expected);
    EXPECT_TRUE(pass.after == repaired) << testing::faults::first_difference(repaired, pass.after);
    EXPECT_GT(pass.record.count(Call::read), 1);
}

INSTANTIATE_TEST_SUITE_P(BlockEnds, FixTableWithSmallReads,
                         ::testing::Combine(::testing::ValuesIn(placements), ::testing::Values(1, 3, 8, block_size - 1)),
                         [](const ::testing::TestParamInfo<FixTableWithSmallReads::ParamType>& param_info) {
                             return placement_name(std::get<0>(param_info.param)) + "_Limit" +
                                    std::to_string(std::get<1>(param_info.param));
                         });

// The file cut to `cut` bytes right after fix_table took its length: the
// pass either finds everything it needs in what is left and repairs it, or
// reports an I/O error; it never calls the table missing (candidates were
// left unread), never writes past the new end, and never leaves half a
// table.
class FixTableOnShrinkingFile : public ::testing::TestWithParam<Placement> {};

TEST_P(FixTableOnShrinkingFile, RepairsWhatIsLeftOrReportsAnError)
{
    const Placement placement = GetParam();
    const auto table = table_named(placement.table);
    const std::size_t count = table.size();
    testing::TempDir folder;
    const fs::path target = folder / "target.bin";
    const Bytes original = file_for(placement);

    const std::size_t p = testing::reference_first_match(original, table).value();
    std::vector<std::size_t> cut_points = {0,           count - 1,      p - 1,          p,
                                           p + 1,       p + 7,          p + 8,          p + count / 2,
                                           p + count - 1, p + count,    p + count + 1,  block_start(1),
                                           block_end(0), block_end(0) + 1, block_start(2), block_end(1),
                                           original.size() - 1};
    int reported_io_errors = 0;
    for (const std::size_t cut : cut_points) {
        if (cut >= original.size()) {
            continue;
        }
        SCOPED_TRACE("cut to " + std::to_string(cut));
        Plan plan;
        plan.call = Call::length;
        plan.fault = Fault::shrink;
        plan.nth = 1;
        plan.shrink_path = target;
        plan.shrink_to = cut;
        const Pass pass = fix_under(target, original, table, plan);
        ASSERT_TRUE(pass.record.injected);
        ASSERT_FALSE(pass.record.shrink_failed) << "the test could not cut the file";
        ASSERT_FALSE(pass.record.runaway);

        const Bytes left(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut));
        Bytes repaired = left;
        const TableResult expected = testing::reference_fix(repaired, table);
        ASSERT_EQ(pass.after.size(), cut) << "the file's length changed after the cut";
        if (pass.result == TABLE_IO_ERROR) {
            ++reported_io_errors;
            EXPECT_TRUE(testing::faults::whole_or_untouched(left, repaired, pass.after).has_value());
        } else {
            EXPECT_NE(pass.result, TABLE_NOT_FOUND);
            EXPECT_EQ(pass.result, expected);
            EXPECT_TRUE(pass.after == repaired) << testing::faults::first_difference(repaired, pass.after);
        }
        if (pass.result == TABLE_FIXED) {
            EXPECT_TRUE(testing::faults::holds_at(pass.after, p, table));
        }
    }
    // Cutting the table itself away always leaves the pass short of bytes.
    EXPECT_GE(reported_io_errors, 1);
}

INSTANTIATE_TEST_SUITE_P(BlockEnds, FixTableOnShrinkingFile, ::testing::ValuesIn(placements),
                         [](const ::testing::TestParamInfo<Placement>& param_info) { return placement_name(param_info.param); });

}  // namespace
}  // namespace korvel
