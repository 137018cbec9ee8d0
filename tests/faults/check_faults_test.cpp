// --check under injected faults: whatever call fails, the file keeps every
// byte, a failure is reported as a read error with status 255, and a short
// transfer changes nothing at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/driver.hpp"
#include "cli/messages.hpp"
#include "patcher/keep_apart.hpp"
#include "patcher/patcher.hpp"
#include "tests/data/blocks.hpp"
#include "tests/data/overlapping.hpp"
#include "tests/faults/driver_under.hpp"
#include "tests/faults/injector.hpp"
#include "tests/faults/sweep.hpp"
#include "tests/support/expected_messages.hpp"
#include "tests/support/files.hpp"
#include "tests/support/reference_run.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::faults::Call;
using testing::faults::DriverRun;
using testing::faults::Fault;
using testing::faults::FaultKind;
using testing::faults::Plan;

// Both tables wrong, each across a block end, so that every kind of call
// of a check is made.
Bytes target_bytes()
{
    Bytes file = testing::random_bytes(100'000, 51);
    testing::plant(file, testing::block_end(0) - 18, testing::with_wrong_low_bytes(ay_table));
    testing::plant(file, testing::block_end(1) - 29, testing::with_wrong_low_bytes(ym_table));
    return file;
}

DriverRun run_check(const Plan& plan)
{
    testing::TempDir folder;
    const fs::path target = folder / "orvalis.exe";
    return testing::faults::run_driver_under(plan, target, target_bytes(), {fs::path("--check"), target});
}

// A check says why under a table not found, whatever hid it: those lines
// come right after a not-found line, and the verdicts are the rest.
void drop_diagnosis(std::vector<testing::faults::Message>& messages)
{
    std::vector<testing::faults::Message> verdicts;
    for (const testing::faults::Message& message : messages) {
        const std::string said = message.text();
        const bool why = said.starts_with("\nNearest to the ") || said.starts_with("\nNothing in this file resembles") ||
                         said.starts_with("\nBy its byte statistics");
        if (!why) {
            verdicts.push_back(message);
            continue;
        }
        ASSERT_FALSE(verdicts.empty());
        const std::string before = verdicts.back().text();
        EXPECT_TRUE(before == expected::ay_not_found || before == expected::ym_not_found)
            << "said why after " << before;
    }
    messages = verdicts;
}

class CheckUnderFault : public ::testing::TestWithParam<FaultKind> {};

TEST_P(CheckUnderFault, NeverWritesAndSaysWhenItCouldNotRead)
{
    const FaultKind kind = GetParam();
    const DriverRun clean = run_check(Plan{});
    ASSERT_EQ(clean.status, exit_would_fix);
    ASSERT_EQ(clean.record.messages.size(), 3u);
    const bool harmless = kind.fault == Fault::short_to_one || kind.fault == Fault::short_by_one;

    const int faulted = testing::faults::sweep_calls(
        testing::faults::plan_for(kind), [](const Plan& plan) { return run_check(plan); },
        [&](const DriverRun& run_as_made, int) {
            if (!run_as_made.record.injected) {
                return;
            }
            DriverRun run = run_as_made;
            drop_diagnosis(run.record.messages);
            EXPECT_EQ(run.after, target_bytes()) << "a check wrote to the file";
            EXPECT_EQ(run.record.count(Call::write), 0) << "a check's writes stay in memory";
            ASSERT_EQ(run.record.messages.size(), 3u);
            if (harmless) {
                EXPECT_EQ(run.status, clean.status);
                for (std::size_t m = 0; m < 3; ++m) {
                    EXPECT_EQ(run.record.messages[m].text(), clean.record.messages[m].text());
                }
                return;
            }
            // Each pass says what it found, or that it could not read; a
            // failure that misled a pass shows as a read error, never as a
            // verdict of its own. A fault before AY's verdict is AY's error,
            // and YM is then searched on its own; one after it is YM's, and
            // YM is searched again on its own, so it may find its table.
            // A read that delivers nothing can hide a table, and nothing can
            // tell; it must still never lead to a verdict on bytes not read.
            const bool struck_ay = run.record.messages_before_fault < 2;
            bool read_error = false;
            bool would_fix = false;
            for (std::size_t m = 1; m < 3; ++m) {
                const std::string said = run.record.messages[m].text();
                const char* error = m == 1 ? expected::ay_read_error : expected::ym_read_error;
                const char* hidden = m == 1 ? expected::ay_not_found : expected::ym_not_found;
                if (said == error) {
                    read_error = true;
                    EXPECT_TRUE(kind.fault == Fault::phantom || struck_ay == (m == 1))
                        << "a read error in the pass the fault did not strike";
                } else if (kind.fault == Fault::phantom && said == hidden) {
                    continue;
                } else {
                    EXPECT_EQ(said, clean.record.messages[m].text());
                    would_fix = true;  // each table differs in this file
                }
            }
            if (kind.fault != Fault::phantom && struck_ay) {
                EXPECT_TRUE(read_error) << "the failed call went unreported";
            }
            EXPECT_EQ(run.status, read_error ? exit_failure : would_fix ? exit_would_fix : exit_ok);
        },
        10'000);
    EXPECT_GE(faulted, 1);
}

// AY's repair would overwrite YM's first match, which lies in AY's zone, and
// YM's next match stands in a later block. A check must judge YM in the
// file as that repair leaves it, also when a fault after AY's verdict makes
// YM's search start again from the start: the old match must not be found
// there again.
Bytes overwritten_first_match()
{
    const std::size_t ay_at = testing::block_start(1) + 500;
    const std::size_t ym_next = testing::block_start(3) + 123;
    for (std::ptrdiff_t d = overlap_first(ym_table.size()); d <= overlap_last(ay_table.size()); ++d) {
        const auto ym_first = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(ay_at) + d);
        if (const auto file = testing::craft_overlapping(testing::block_start(4) + 900, 61, ay_at, {ym_first, ym_next})) {
            return *file;
        }
    }
    return {};
}

TEST_P(CheckUnderFault, JudgesYmAsAyRepairWouldLeaveTheFile)
{
    const FaultKind kind = GetParam();
    const Bytes original = overwritten_first_match();
    ASSERT_FALSE(original.empty());
    const testing::ReferenceRun model = testing::reference_run(original);
    ASSERT_EQ(model.ay, TABLE_FIXED);
    const std::string ay_line = expected::check_line("AY", model.ay, model.ay_at.value_or(0));
    const std::string ym_line = expected::check_line("YM", model.ym, model.ym_at.value_or(0));
    const std::optional<std::size_t> ym_first = testing::reference_first_match(original, ym_table);
    ASSERT_TRUE(ym_first.has_value());
    ASSERT_NE(ym_first, model.ym_at) << "AY's repair no longer covers YM's first match";
    const std::string ym_line_unrepaired = expected::check_line("YM", TABLE_FIXED, *ym_first);

    const auto run_on = [&](const Plan& plan) {
        testing::TempDir folder;
        const fs::path target = folder / "orvalis.exe";
        return testing::faults::run_driver_under(plan, target, original, {fs::path("--check"), target});
    };
    const DriverRun clean = run_on(Plan{});
    ASSERT_EQ(testing::faults::printed(clean.record), model.check_output);

    int after_ay_verdict = 0;
    testing::faults::sweep_calls(
        testing::faults::plan_for(kind), run_on,
        [&](const DriverRun& run_as_made, int) {
            if (!run_as_made.record.injected) {
                return;
            }
            DriverRun run = run_as_made;
            drop_diagnosis(run.record.messages);
            EXPECT_EQ(run.after, original) << "a check wrote to the file";
            ASSERT_EQ(run.record.messages.size(), 3u);
            const std::string ay_said = run.record.messages[1].text();
            const std::string ym_said = run.record.messages[2].text();
            const bool phantom = kind.fault == Fault::phantom;
            if (run.record.messages_before_fault >= 2) {
                ++after_ay_verdict;
                EXPECT_EQ(ay_said, ay_line);
            } else {
                EXPECT_TRUE(ay_said == ay_line || ay_said == expected::ay_read_error ||
                            (phantom && ay_said == expected::ay_not_found))
                    << ay_said;
            }
            // YM's verdict is the model's, or it says it could not read: a
            // match of the bytes AY's repair covers would be neither. Only
            // when AY was not judged as it stands, and so would not be
            // repaired, may YM's first match be the one in the file as it is.
            const bool ay_judged = ay_said == ay_line;
            EXPECT_TRUE(ym_said == ym_line || (!ay_judged && ym_said == ym_line_unrepaired) ||
                        ym_said == expected::ym_read_error || (phantom && ym_said == expected::ym_not_found))
                << ym_said;
        },
        10'000);
    if (kind.call == Call::read) {
        EXPECT_GE(after_ay_verdict, 1) << "no fault struck after AY's verdict";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CheckUnderFault,
                         ::testing::Values(FaultKind{Call::length, Fault::error}, FaultKind{Call::seek, Fault::error},
                                           FaultKind{Call::read, Fault::error},
                                           FaultKind{Call::read, Fault::zero_count},
                                           FaultKind{Call::read, Fault::overlong},
                                           FaultKind{Call::read, Fault::short_to_one},
                                           FaultKind{Call::read, Fault::short_by_one},
                                           FaultKind{Call::read, Fault::phantom}),
                         [](const auto& param_info) { return testing::faults::fault_kind_name(param_info.param); });

// The file cannot be opened for reading, or closing it fails.
TEST(CheckFaults, FailedOpenAndClose)
{
    Plan open_fails;
    open_fails.call = Call::open;
    open_fails.fault = Fault::error;
    open_fails.nth = 1;
    const DriverRun not_opened = run_check(open_fails);
    EXPECT_EQ(not_opened.status, exit_failure);
    ASSERT_EQ(not_opened.record.messages.size(), 2u);
    EXPECT_EQ(not_opened.record.messages[1].before, messages::cannot_open_before);
    EXPECT_EQ(not_opened.record.messages[1].after, messages::cannot_open_reading_after);
    EXPECT_EQ(not_opened.record.count(Call::length), 0);

    Plan close_fails;
    close_fails.call = Call::close;
    close_fails.fault = Fault::error;
    close_fails.nth = 1;
    const DriverRun not_closed = run_check(close_fails);
    EXPECT_EQ(not_closed.status, exit_failure);
    EXPECT_EQ(not_closed.record.messages.size(), 3u);
    EXPECT_EQ(not_closed.after, target_bytes());
}

}  // namespace
}  // namespace korvel
