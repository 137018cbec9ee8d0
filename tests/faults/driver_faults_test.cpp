// The whole driver under injected I/O faults: for each kind of fault, call
// N of that kind fails for N = 1, 2, 3, ... until a run meets no fault, and
// every run must leave the file whole, say only what is true, and end with
// the right status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cli/driver.hpp"
#include "cli/messages.hpp"
#include "patcher/block_reading.hpp"
#include "patcher/patcher.hpp"
#include "words/words.hpp"
#include "tests/data/blocks.hpp"
#include "tests/faults/driver_under.hpp"
#include "tests/faults/injector.hpp"
#include "tests/faults/run_model.hpp"
#include "tests/faults/sweep.hpp"
#include "tests/support/expected_messages.hpp"
#include "tests/support/files.hpp"
#include "tests/support/reference_matcher.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::block_end;
using testing::block_start;
using testing::faults::Call;
using testing::faults::DriverRun;
using testing::faults::Fault;
using testing::faults::FaultKind;
using testing::faults::Plan;
using testing::faults::Record;

// A target file, and a way to make it afresh for every run.
struct Layout {
    std::string name;
    std::function<Bytes()> make;
};

Bytes nudged(std::span<const std::uint8_t> table)
{
    const int delta[] = {+1, -1, 0};
    return testing::nudged(table, delta);
}

std::vector<Layout> layouts()
{
    return {
        {"AyAcrossFirstBlockEndYmAcrossSecond",
         [] {
             // AY's last high byte lies past the first block; YM crosses
             // the end of the second block.
             Bytes file = testing::random_bytes(block_start(3) + 500, 11);
             testing::plant(file, block_end(0) - 31, testing::with_wrong_low_bytes(ay_table));
             testing::plant(file, block_end(1) - 29, nudged(ym_table));
             return file;
         }},
        {"ZeroRunAcrossBlockEndThenYmAndAyLast",
         [] {
             // Zeros match YM's first high bytes (00 00 00 01), so the last
             // windows of the first block, which run past its end, match up
             // to it and the YM pass reads the bytes after the block.
             Bytes file = testing::random_bytes(70001, 12);
             std::fill(file.begin() + 32000, file.begin() + 33600, std::uint8_t{0});
             testing::plant(file, 40001, testing::with_wrong_low_bytes(ym_table));
             testing::plant(file, file.size() - ay_table.size(), nudged(ay_table));
             return file;
         }},
        {"AyAlreadyRightYmLastOfFirstBlock",
         [] {
             Bytes file = testing::random_bytes(40000, 13);
             testing::plant(file, 5000, ay_table);
             testing::plant(file, block_start(1) - 1, nudged(ym_table));
             return file;
         }},
        {"SmallFileBothTables",
         [] {
             Bytes file = testing::random_bytes(100, 14);
             testing::plant(file, 0, nudged(ay_table));
             testing::plant(file, 36, testing::with_wrong_low_bytes(ym_table));
             return file;
         }},
    };
}

DriverRun run_korvel(const fs::path& target, const Bytes& original, const Plan& plan)
{
    return testing::faults::run_driver_under(plan, target, original, {target});
}

struct Pass {
    const char* name;
    std::span<const std::uint8_t> table;
    const char* texts[4];  // indexed by TableResult
};

const Pass passes[2] = {
    {"AY", ay_table, {expected::ay_not_found, expected::ay_fixed, expected::ay_already_right, expected::ay_io_error}},
    {"YM", ym_table, {expected::ym_not_found, expected::ym_fixed, expected::ym_already_right, expected::ym_io_error}},
};

std::optional<TableResult> result_named_by(const testing::faults::Message& message, const Pass& pass)
{
    if (message.has_path) {
        return std::nullopt;
    }
    for (int r = TABLE_NOT_FOUND; r <= TABLE_IO_ERROR; ++r) {
        if (message.text() == pass.texts[r]) {
            return static_cast<TableResult>(r);
        }
    }
    return std::nullopt;
}

// Checks one run against what the driver must do given where (if anywhere)
// the planned fault struck.
void check_run(const fs::path& target, const Bytes& original, const Plan& plan, const DriverRun& run)
{
    const Record& record = run.record;
    ASSERT_FALSE(record.runaway) << "the run never ended by itself";
    ASSERT_FALSE(record.shrink_failed) << "the test could not cut the file";
    EXPECT_EQ(record.console_setups, 1);
    EXPECT_TRUE(record.setup_before_first_message);
    EXPECT_TRUE(record.flushed_after_last_message) << "output left unflushed";
    ASSERT_GE(record.messages.size(), 1u);
    EXPECT_EQ(record.messages[0].text(), words::banner);

    // A failed find or open: one message naming the path, the file as it was.
    const auto expect_only_path_message = [&](const char* before, const char* after, int status) {
        ASSERT_EQ(record.messages.size(), 2u);
        EXPECT_EQ(record.messages[1].before, before);
        EXPECT_EQ(record.messages[1].path, target.native());
        EXPECT_EQ(record.messages[1].after, after);
        EXPECT_EQ(run.status, status);
        EXPECT_TRUE(run.after == original) << testing::faults::first_difference(original, run.after);
    };
    if (record.injected && plan.call == Call::find) {
        expect_only_path_message(messages::file_not_found_before, messages::file_not_found_after, exit_ok);
        EXPECT_EQ(record.count(Call::open), 0);
        return;
    }
    if (record.injected && plan.call == Call::open) {
        expect_only_path_message(messages::cannot_open_before, messages::cannot_open_after, exit_failure);
        EXPECT_EQ(record.count(Call::close), 0);
        return;
    }

    EXPECT_EQ(record.count(Call::open), 1);
    EXPECT_EQ(record.count(Call::close), 1) << "the file must be closed exactly once";
    ASSERT_EQ(record.messages.size(), 3u);

    // Which pass the fault struck: the AY message is printed when the AY
    // pass is over, so the count of messages by then tells. A close comes
    // after both.
    int struck = -1;
    if (record.injected) {
        struck = plan.call == Call::close ? 2 : static_cast<int>(record.messages_before_fault) - 1;
    }

    Bytes state = original;
    bool any_io_error = false;
    for (int p = 0; p < 2; ++p) {
        const Pass& pass = passes[p];
        SCOPED_TRACE(pass.name);
        const std::optional<TableResult> said = result_named_by(record.messages[1 + static_cast<std::size_t>(p)], pass);
        ASSERT_TRUE(said.has_value()) << "not a message of the " << pass.name << " pass: "
                                      << record.messages[1 + static_cast<std::size_t>(p)].text();
        const bool here = struck == p;
        if (here && plan.fault == Fault::shrink) {
            state.resize(std::min<std::size_t>(state.size(), static_cast<std::size_t>(plan.shrink_to)));
        }
        Bytes repaired = state;
        const TableResult expected = testing::reference_fix(repaired, pass.table);
        const std::optional<std::size_t> match = testing::reference_first_match(state, pass.table);

        if (here && testing::faults::fault_is_failure(plan.fault) && p == 0) {
            EXPECT_EQ(*said, TABLE_IO_ERROR) << "a failed call must be reported as an I/O error";
        } else if (here && testing::faults::fault_is_failure(plan.fault)) {
            // A read of the one reading that fails once AY's verdict is out
            // leaves that verdict, and YM is searched again on its own: its
            // verdict is then the true one, or an error.
            if (*said != TABLE_IO_ERROR) {
                EXPECT_EQ(*said, expected) << "a fault must never lead to a false verdict";
            }
        } else if (here && plan.fault == Fault::shrink) {
            // The file ended before the length taken said: either the
            // bytes needed were still there, or the pass must say so.
            if (*said != TABLE_IO_ERROR) {
                EXPECT_EQ(*said, expected);
                EXPECT_NE(*said, TABLE_NOT_FOUND) << "a search cut short is not a missing table";
            }
        } else {
            EXPECT_EQ(*said, expected);
        }

        if (*said == TABLE_IO_ERROR) {
            const std::optional<Bytes> left = testing::faults::whole_or_untouched(state, repaired, run.after);
            ASSERT_TRUE(left.has_value()) << "the table is neither untouched nor whole";
            state = *left;
            any_io_error = true;
        } else {
            state = repaired;
        }
        if (*said == TABLE_FIXED && match && *match + pass.table.size() <= run.after.size()) {
            EXPECT_TRUE(testing::faults::holds_at(run.after, *match, pass.table))
                << "reported fixed, but the file does not hold the table";
        }
    }

    EXPECT_EQ(run.after.size(), state.size()) << "the file's length changed";
    EXPECT_TRUE(run.after == state) << "unexpected bytes: " << testing::faults::first_difference(state, run.after);
    EXPECT_EQ(run.status, any_io_error || record.failed_closes > 0 ? exit_failure : exit_ok);
}

// Checks that a run ended exactly as the fault-free run `clean` did: the
// same status, the same messages, the same bytes.
void expect_same_outcome(const DriverRun& clean, const DriverRun& run)
{
    ASSERT_FALSE(run.record.runaway);
    EXPECT_EQ(run.status, clean.status);
    ASSERT_EQ(run.record.messages.size(), clean.record.messages.size());
    for (std::size_t m = 0; m < run.record.messages.size(); ++m) {
        EXPECT_EQ(run.record.messages[m].text(), clean.record.messages[m].text());
    }
    EXPECT_TRUE(run.after == clean.after) << testing::faults::first_difference(clean.after, run.after);
}

// A short transfer is no fault: whichever call comes short, the run must
// end as the fault-free run does.
constexpr bool changes_nothing(Fault fault)
{
    return fault == Fault::short_to_one || fault == Fault::short_by_one;
}

// Sweeps the kind of fault in `plan` over the driver's run on `layout`.
// Under a fault that changes nothing, each run is also compared with the
// fault-free run itself.
int sweep(const Layout& layout, Plan plan)
{
    testing::TempDir folder;
    const fs::path target = folder / "orvalis.exe";
    const Bytes original = layout.make();
    plan.shrink_path = target;
    std::optional<DriverRun> clean;
    if (changes_nothing(plan.fault)) {
        clean = run_korvel(target, original, Plan{});
    }
    return testing::faults::sweep_calls(
        plan, [&](const Plan& each) { return run_korvel(target, original, each); },
        [&](const DriverRun& run, int) {
            check_run(target, original, plan, run);
            if (clean) {
                expect_same_outcome(*clean, run);
            }
        });
}

void report(const std::string& kind, const std::string& where, int faulted)
{
    testing::faults::report_sweep(kind, "driver/" + where, faulted);
}

TEST(DriverFaults, FaultFreeRunRepairsBothTablesAsTheReferenceDoes)
{
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        testing::TempDir folder;
        const fs::path target = folder / "orvalis.exe";
        const Bytes original = layout.make();
        const DriverRun run = run_korvel(target, original, Plan{});
        check_run(target, original, Plan{}, run);
        EXPECT_FALSE(run.record.injected);
        EXPECT_EQ(run.status, exit_ok);
    }
}

// Every kind of fault: the find and the open, every call of both passes,
// and the close.
std::vector<FaultKind> fault_kinds()
{
    std::vector<FaultKind> kinds = {{Call::find, Fault::error}, {Call::open, Fault::error}};
    kinds.insert(kinds.end(), std::begin(testing::faults::file_fault_kinds), std::end(testing::faults::file_fault_kinds));
    kinds.push_back({Call::close, Fault::error});
    return kinds;
}

class DriverUnderFault : public ::testing::TestWithParam<std::tuple<std::size_t, FaultKind>> {};

TEST_P(DriverUnderFault, EveryCallOfTheKindFailedInTurn)
{
    const Layout layout = layouts()[std::get<0>(GetParam())];
    const FaultKind kind = std::get<1>(GetParam());
    const int failed = sweep(layout, testing::faults::plan_for(kind));
    report(testing::faults::fault_kind_name(kind), layout.name, failed);
    // Every layout has a wrong table, so each kind of call is made at least
    // once and the fault must have met something.
    EXPECT_GE(failed, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DriverUnderFault,
    ::testing::Combine(::testing::Range<std::size_t>(0, layouts().size()), ::testing::ValuesIn(fault_kinds())),
    [](const ::testing::TestParamInfo<DriverUnderFault::ParamType>& param_info) {
        return layouts()[std::get<0>(param_info.param)].name + "_" +
               testing::faults::fault_kind_name(std::get<1>(param_info.param));
    });

// Every read and every write moving at most a few bytes at a time: the
// same outcome as moving everything at once.
class DriverWithSmallTransfers : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DriverWithSmallTransfers, SameOutcomeAsWholeTransfers)
{
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        testing::TempDir folder;
        const fs::path target = folder / "orvalis.exe";
        const Bytes original = layout.make();
        const DriverRun clean = run_korvel(target, original, Plan{});

        Plan plan;
        plan.chunk_limit = GetParam();
        plan.call_budget = static_cast<long>(8 * original.size()) + 10000;
        const DriverRun run = run_korvel(target, original, plan);
        expect_same_outcome(clean, run);
        // The limit must really have split transfers, or this proves nothing.
        if (original.size() > GetParam()) {
            EXPECT_GT(run.record.count(Call::read), clean.record.count(Call::read));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ChunkLimits, DriverWithSmallTransfers, ::testing::Values(1, 2, 7, 4096, block_size - 1));

// A file cut short by someone else right after a pass took its length.
struct Cut {
    std::string name;
    // The new length, from the file and where its AY and YM tables start.
    std::function<std::size_t(std::size_t length, std::size_t ay_at, std::size_t ym_at)> to;
};

std::vector<Cut> cuts()
{
    return {
        {"ToNothing", [](std::size_t, std::size_t, std::size_t) { return std::size_t{0}; }},
        {"ShorterThanAnyTable", [](std::size_t, std::size_t, std::size_t) { return std::size_t{31}; }},
        {"InsideAyLastByte", [](std::size_t, std::size_t ay, std::size_t) { return ay + 31; }},
        {"InsideAyMiddle", [](std::size_t, std::size_t ay, std::size_t) { return ay + 16; }},
        {"JustAfterAy", [](std::size_t, std::size_t ay, std::size_t) { return ay + 32; }},
        {"InsideYmLastByte", [](std::size_t, std::size_t, std::size_t ym) { return ym + 63; }},
        {"JustAfterYm", [](std::size_t, std::size_t, std::size_t ym) { return ym + 64; }},
        {"AtFirstBlockEnd", [](std::size_t, std::size_t, std::size_t) { return block_end(0); }},
        {"LastByteGone", [](std::size_t length, std::size_t, std::size_t) { return length - 1; }},
    };
}

class DriverOnShrinkingFile : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(DriverOnShrinkingFile, EachPassSeesItOrSaysSo)
{
    const Layout layout = layouts()[std::get<0>(GetParam())];
    const Cut cut = cuts()[std::get<1>(GetParam())];
    const Bytes original = layout.make();
    const std::size_t ay_at = testing::reference_first_match(original, ay_table).value();
    const std::size_t ym_at = testing::reference_first_match(original, ym_table).value();

    Plan plan;
    plan.call = Call::length;
    plan.fault = Fault::shrink;
    plan.shrink_to = std::min(cut.to(original.size(), ay_at, ym_at), original.size() - 1);
    const int failed = sweep(layout, plan);
    report("length_shrink", layout.name + "/" + cut.name, failed);
    EXPECT_EQ(failed, 1) << "one length serves both tables";
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, DriverOnShrinkingFile,
    ::testing::Combine(::testing::Range<std::size_t>(0, layouts().size()), ::testing::Range<std::size_t>(0, cuts().size())),
    [](const ::testing::TestParamInfo<DriverOnShrinkingFile::ParamType>& param_info) {
        return layouts()[std::get<0>(param_info.param)].name + "_" + cuts()[std::get<1>(param_info.param)].name;
    });

}  // namespace
}  // namespace korvel
