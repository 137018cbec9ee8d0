// A target larger than 4 GiB: offsets and the length need all 64 bits.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/cli/cli_support.hpp"

namespace korvel::testing {
namespace fs = std::filesystem;
namespace {

// The YM table straddles 2^32 and the AY table lies beyond it, in a sparse
// file of about 5 GiB. Offsets cut to 32 bits would misread the length
// (and find nothing) or write the tables near the start of the file.
TEST(LargeFile, TablesAtAndBeyondFourGibAreRepairedInPlace)
{
    constexpr std::uint64_t two_to_32 = std::uint64_t{1} << 32;
    const SparseTarget target{
        .size = 5 * (std::uint64_t{1} << 30) + 12'345, .ay_at = two_to_32 + 40'961, .ym_at = two_to_32 - 33};
    TempDir dir;
    const fs::path path = dir / "huge.exe";
    create_sparse_target(path, target);

    RunOptions options;
    options.timeout = std::chrono::minutes(25);

    // A check first: the offsets whole, in both bases, and nothing written.
    const RunResult check = run_korvel({"--check", path.string()}, options);
    ASSERT_TRUE(check.exited);
    EXPECT_EQ(check.output, check_output({TABLE_FIXED, target.ay_at}, {TABLE_FIXED, target.ym_at}));
    EXPECT_NE(check.output.find(" 4294967263 (0xFFFFFFDF): "), std::string::npos) << check.output;
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_TRUE(zeros_except(path, {{target.ay_at, ay_as_planted()}, {target.ym_at, ym_as_planted()}}));

    const RunResult run = run_korvel({path.string()}, options);
    ASSERT_FALSE(run.timed_out);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.output, passes_output(TABLE_FIXED, TABLE_FIXED));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(fs::file_size(path), target.size);
    const Bytes ay(ay_reference().begin(), ay_reference().end());
    const Bytes ym(ym_reference().begin(), ym_reference().end());
    EXPECT_TRUE(zeros_except(path, {{target.ay_at, ay}, {target.ym_at, ym}}));
}

}  // namespace
}  // namespace korvel::testing
