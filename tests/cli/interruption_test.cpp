// Runs cut short by SIGKILL, and two runs on one file at once: each table
// ends either untouched or exactly right, nothing else in the file moves,
// and nothing is reported that is not on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "words/words.hpp"
#include "tests/cli/cli_support.hpp"
#include "tests/support/expected_messages.hpp"

namespace korvel::testing {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t mib = 1 << 20;

Bytes bytes_of(std::span<const std::uint8_t> table)
{
    return Bytes(table.begin(), table.end());
}

// Where each table stands on disk now; fails unless each is whole.
struct TablesOnDisk {
    bool ay_right = false;
    bool ym_right = false;
};

::testing::AssertionResult read_tables(const fs::path& path, const SparseTarget& target, TablesOnDisk& now)
{
    if (fs::file_size(path) != target.size) {
        return ::testing::AssertionFailure() << "the length changed to " << fs::file_size(path);
    }
    const Bytes ay = read_at(path, target.ay_at, ay_reference().size());
    const Bytes ym = read_at(path, target.ym_at, ym_reference().size());
    now.ay_right = ay == bytes_of(ay_reference());
    now.ym_right = ym == bytes_of(ym_reference());
    if (!now.ay_right && ay != ay_as_planted()) {
        return ::testing::AssertionFailure() << "the AY table is neither untouched nor right";
    }
    if (!now.ym_right && ym != ym_as_planted()) {
        return ::testing::AssertionFailure() << "the YM table is neither untouched nor right";
    }
    return zeros_except(path, {{target.ay_at, ay}, {target.ym_at, ym}});
}

TEST(Interrupted, KilledAtRandomMomentsLeavesEachTableUntouchedOrWhole)
{
    // Both tables near the end of 64 MiB of zeros, so each pass scans for
    // a while and the kills fall inside either pass as often as not.
    const SparseTarget target{.size = 64 * mib, .ay_at = 64 * mib - 70'001, .ym_at = 64 * mib - 300};
    TempDir dir;
    const fs::path path = dir / "big.exe";

    // A terminal, so korvel's output is unbuffered: what was printed
    // before the kill is on the screen.
    RunOptions options;
    options.output_to = OutputTo::terminal;
    const std::string banner = words::banner;
    const std::vector<std::string> allowed_output = {
        "", banner, banner + expected::ay_fixed, passes_output(TABLE_FIXED, TABLE_FIXED)};

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);

    // The delays start tiny and double until a run finishes before its
    // kill, so they come to span a whole run however fast this build is.
    std::chrono::microseconds longest_delay{1000};
    int killed = 0;
    int finished = 0;
    TablesOnDisk now;
    for (int round = 0; round < 60 && (killed < 10 || finished < 1); ++round) {
        create_sparse_target(path, target);
        Child korvel(korvel_binary(), {path.string()}, options);
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<long>(0, static_cast<long>(longest_delay.count()))(random)));
        const RunResult run = korvel.kill();

        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(read_tables(path, target, now));
        ASSERT_TRUE(now.ay_right || !now.ym_right) << "the YM pass ran before the AY pass";
        ASSERT_NE(std::find(allowed_output.begin(), allowed_output.end(), run.output), allowed_output.end())
            << "output: " << run.output;
        if (run.output.find(expected::ay_fixed) != std::string::npos) {
            EXPECT_TRUE(now.ay_right) << "reported fixed, but not on disk";
        }
        if (run.exited) {
            ++finished;
            EXPECT_EQ(run.output, passes_output(TABLE_FIXED, TABLE_FIXED));
            EXPECT_EQ(run.exit_status, 0);
            EXPECT_TRUE(now.ay_right && now.ym_right);
        } else {
            ++killed;
            if (finished == 0) {
                longest_delay *= 2;
            }
        }
    }
    EXPECT_GE(killed, 10);
    EXPECT_GE(finished, 1);

    // A run to the end repairs whatever the last kill left.
    RunOptions to_the_end;
    to_the_end.timeout = std::chrono::minutes(5);
    const RunResult last = run_korvel({path.string()}, to_the_end);
    EXPECT_EQ(last.output, passes_output(now.ay_right ? TABLE_ALREADY_RIGHT : TABLE_FIXED,
                                         now.ym_right ? TABLE_ALREADY_RIGHT : TABLE_FIXED));
    EXPECT_EQ(last.exit_status, 0);
    ASSERT_TRUE(read_tables(path, target, now));
    EXPECT_TRUE(now.ay_right && now.ym_right);
}

// Which of the two valid outputs of a table pass on a wrong table a run
// printed.
struct Said {
    bool valid = false;
    bool ay_fixed = false;
    bool ym_fixed = false;
};

Said what_it_said(const RunResult& run)
{
    for (const TableResult ay : {TABLE_FIXED, TABLE_ALREADY_RIGHT}) {
        for (const TableResult ym : {TABLE_FIXED, TABLE_ALREADY_RIGHT}) {
            if (run.output == passes_output(ay, ym)) {
                return {true, ay == TABLE_FIXED, ym == TABLE_FIXED};
            }
        }
    }
    return {};
}

// When: both at once, or the second once the first's AY repair is on disk.
enum class SecondStarts { together, after_first_ay_repair };

void PrintTo(SecondStarts when, std::ostream* out)
{
    *out << (when == SecondStarts::together ? "together" : "after the first AY repair");
}

class Concurrent : public ::testing::TestWithParam<SecondStarts> {};

TEST_P(Concurrent, TwoRunsOnOneFileMakeOneCleanRepair)
{
    const SparseTarget target{.size = 64 * mib, .ay_at = 64 * mib - 40'001, .ym_at = 64 * mib - 200};
    TempDir dir;
    const fs::path path = dir / "big.exe";
    RunOptions options;
    options.timeout = std::chrono::minutes(5);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        create_sparse_target(path, target);
        Child first(korvel_binary(), {path.string()}, options);
        if (GetParam() == SecondStarts::after_first_ay_repair) {
            while (read_at(path, target.ay_at, ay_reference().size()) != bytes_of(ay_reference()) &&
                   !first.ended()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        Child second(korvel_binary(), {path.string()}, options);
        const RunResult runs[] = {first.wait(), second.wait()};

        Said said[2];
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i == 0 ? "first run" : "second run");
            ASSERT_TRUE(runs[i].exited);
            EXPECT_EQ(runs[i].exit_status, 0);
            EXPECT_EQ(runs[i].errors, "");
            said[i] = what_it_said(runs[i]);
            EXPECT_TRUE(said[i].valid) << "output: " << runs[i].output;
        }
        // Whoever wrote a table first had found it wrong.
        EXPECT_TRUE(said[0].ay_fixed || said[1].ay_fixed);
        EXPECT_TRUE(said[0].ym_fixed || said[1].ym_fixed);
        if (GetParam() == SecondStarts::after_first_ay_repair) {
            EXPECT_TRUE(said[0].ay_fixed);
            EXPECT_FALSE(said[1].ay_fixed);
        }
        TablesOnDisk now;
        ASSERT_TRUE(read_tables(path, target, now));
        EXPECT_TRUE(now.ay_right && now.ym_right);
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, Concurrent,
                         ::testing::Values(SecondStarts::together, SecondStarts::after_first_ay_repair),
                         [](const auto& param_info) {
                             return param_info.param == SecondStarts::together ? "Together" : "AfterFirstAyRepair";
                         });

}  // namespace
}  // namespace korvel::testing
