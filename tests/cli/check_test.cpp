// korvel --check: the verdict of a repair without the write. On a copy of
// every target a check and a real run must agree, table by table and offset
// by offset, and the checked file must keep every byte and its times.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"
#include "tests/support/reference_matcher.hpp"

namespace korvel::testing {
namespace fs = std::filesystem;
namespace {

struct CheckCase {
    const char* name;
    std::function<Bytes()> make;
};

void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

Bytes from_layout(const Layout& layout)
{
    return build_file(layout);
}

// An AY match whose low bytes carry the high bytes of a YM match 33 bytes
// earlier: before the AY repair the YM pattern matches there, after it the
// AY levels stand in its way, and the YM pass goes on to the real YM table
// further on. A check that did not see its own AY repair would name the
// wrong YM table.
Bytes ay_repair_removes_ym_match()
{
    Bytes file = random_bytes(90'000, 21);
    constexpr std::size_t ay_at = 40'033;
    constexpr std::size_t ym_at = ay_at - 33;
    for (std::size_t t = 1; t < ym_table.size(); t += 2) {
        file[ym_at + t] = ym_table[t];
    }
    for (std::size_t t = 1; t < ay_table.size(); t += 2) {
        file[ay_at + t] = ay_table[t];
    }
    plant(file, 70'000, with_wrong_low_bytes(ym_table));
    return file;
}

const std::vector<CheckCase>& check_cases()
{
    using P = Planted;
    static const std::vector<CheckCase> cases = {
        {"BothWrongAcrossBlockEnds", [] { return from_layout(typical_target()); }},
        {"BothRight",
         [] { return from_layout({.size = 90'000, .ay = P::exact, .ay_at = 40'001, .ym = P::exact, .ym_at = 50'000}); }},
        {"AyRightYmWrong",
         [] {
             return from_layout(
                 {.size = 90'000, .ay = P::exact, .ay_at = 77, .ym = P::low_bytes_wrong, .ym_at = block_end(0) - 28});
         }},
        {"AyAtLastOfFirstBlockNoYm",
         [] { return from_layout({.size = 50'000, .ay = P::low_bytes_wrong, .ay_at = block_start(1) - 1}); }},
        {"YmAtFirstOfSecondBlockNoAy",
         [] { return from_layout({.size = 50'000, .ym = P::high_bytes_nudged, .ym_at = block_start(1)}); }},
        {"BothAtFirstAndLastOffset",
         [] {
             return from_layout({.size = 70'000,
                                 .ay = P::high_bytes_nudged,
                                 .ay_at = 0,
                                 .ym = P::high_bytes_nudged,
                                 .ym_at = 70'000 - 64});
         }},
        {"ZerosThenTablesAcrossLaterBlockEnds",
         [] {
             return from_layout({.size = 140'000,
                                 .ay = P::low_bytes_wrong,
                                 .ay_at = block_start(3) - 3,
                                 .ym = P::high_bytes_nudged,
                                 .ym_at = 131'000,
                                 .zero_filler = true});
         }},
        {"OnlyTheYmImage", [] { return from_layout({.size = 64, .ym = P::exact, .ym_at = 0}); }},
        {"EmptyFile", [] { return Bytes{}; }},
        {"RandomBytesOnly", [] { return from_layout({.size = 200'000, .seed = 5}); }},
        {"AyRepairRemovesTheFirstYmMatch", ay_repair_removes_ym_match},
    };
    return cases;
}

// What a repair does to `file`, by the plain model: the verdict and offset
// of each pass, the YM pass on the file as the AY pass left it.
struct Expected {
    CheckVerdict ay;
    CheckVerdict ym;
    Bytes repaired;
};

Expected model(const Bytes& file)
{
    Expected expected{{}, {}, file};
    const auto pass = [&](std::span<const std::uint8_t> table) {
        CheckVerdict verdict;
        const std::optional<std::size_t> match = reference_first_match(expected.repaired, table);
        verdict.result = reference_fix(expected.repaired, table);
        verdict.offset = match.value_or(0);
        return verdict;
    };
    expected.ay = pass(ay_table);
    expected.ym = pass(ym_table);
    return expected;
}

struct stat status_of(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info;
}

bool same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class CheckAgainstRepair : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckAgainstRepair, SaysWhatTheRepairThenDoesAndWritesNothing)
{
    const Bytes original = GetParam().make();
    const Expected expected = model(original);
    TempDir dir;
    write_file(dir / "checked.exe", original);
    write_file(dir / "repaired.exe", original);
    const struct stat before = status_of(dir / "checked.exe");

    RunOptions options;
    options.working_directory = dir.path();
    const RunResult check = run_korvel({"--check", "checked.exe"}, options);
    const RunResult repair = run_korvel({"repaired.exe"}, options);

    // The repair as the model has it, so the check is held to the truth
    // and not only to the real run.
    ASSERT_TRUE(repair.exited);
    EXPECT_EQ(repair.output, passes_output(expected.ay.result, expected.ym.result));
    EXPECT_EQ(read_file(dir / "repaired.exe"), expected.repaired);

    ASSERT_TRUE(check.exited);
    EXPECT_EQ(check.output, check_output(expected.ay, expected.ym, original));
    EXPECT_EQ(check.errors, "");
    const bool would_fix = expected.ay.result == TABLE_FIXED || expected.ym.result == TABLE_FIXED;
    EXPECT_EQ(check.exit_status, would_fix ? 1 : 0);
    EXPECT_EQ(would_fix, expected.repaired != original) << "the case table is inconsistent";

    EXPECT_EQ(read_file(dir / "checked.exe"), original);
    const struct stat after = status_of(dir / "checked.exe");
    EXPECT_TRUE(same_time(before.st_mtim, after.st_mtim)) << "the modification time changed";
    EXPECT_TRUE(same_time(before.st_ctim, after.st_ctim)) << "the status change time changed";
    EXPECT_EQ(before.st_size, after.st_size);

    // Checking the repaired copy finds everything right.
    const RunResult again = run_korvel({"repaired.exe", "--check"}, options);
    const auto right = [](CheckVerdict v) {
        return v.result == TABLE_FIXED ? CheckVerdict{TABLE_ALREADY_RIGHT, v.offset} : v;
    };
    EXPECT_EQ(again.output, check_output(right(expected.ay), right(expected.ym), expected.repaired));
    EXPECT_EQ(again.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, CheckAgainstRepair, ::testing::ValuesIn(check_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The crafted case does what it claims: without the AY repair, the first
// YM match is the one that the repair removes.
TEST(CheckAgainstRepair, CraftedCaseMovesTheYmMatch)
{
    const Bytes file = ay_repair_removes_ym_match();
    EXPECT_EQ(reference_first_match(file, ym_table), std::optional<std::size_t>(40'000));
    EXPECT_EQ(model(file).ym.offset, 70'000u);
}

// Where a repair is refused, a check still works, and where the file
// cannot be read, it says so.
struct Running {
    int process_id;
    ~Running() { stop_program(process_id); }
};

TEST(CheckWhereRepairIsRefused, RunningExecutable)
{
    TempDir dir;
    const fs::path busy = dir / "busy.exe";
    Bytes program = read_file("/bin/sleep");
    write_file(busy, program);
    fs::permissions(busy, fs::perms::owner_all);
    const Running sleeper{start_program(busy, {"60"})};

    RunOptions options;
    options.working_directory = dir.path();
    const RunResult repair = run_korvel({"busy.exe"}, options);
    EXPECT_EQ(repair.exit_status, 255) << "the executable should be busy";
    const RunResult check = run_korvel({"busy.exe", "--check"}, options);
    ASSERT_TRUE(check.exited);
    const Expected expected = model(program);
    EXPECT_EQ(check.output, check_output(expected.ay, expected.ym, program));
    EXPECT_EQ(check.exit_status, expected.repaired != program ? 1 : 0);
    EXPECT_EQ(read_file(busy), program);
}

struct PermissionCase {
    const char* name;
    fs::perms file;
    bool readable;
};

void PrintTo(const PermissionCase& c, std::ostream* out)
{
    *out << c.name;
}

class CheckAsAnotherUser : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(CheckAsAnotherUser, NeedsOnlyReadPermission)
{
    if (!running_as_root()) {
        GTEST_SKIP() << "switching to another user needs root";
    }
    const PermissionCase& c = GetParam();
    TempDir dir;
    const fs::path target = dir / "target.exe";
    const Bytes original = build_file(typical_target());
    write_file(target, original);
    fs::permissions(target, c.file);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

    RunOptions options;
    options.user_id = nobody_user_id;
    const RunResult run = run_korvel({"--check", target.string()}, options);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.errors, "");
    if (c.readable) {
        const Layout layout = typical_target();
        EXPECT_EQ(run.output, check_output({TABLE_FIXED, layout.ay_at}, {TABLE_FIXED, layout.ym_at}));
        EXPECT_EQ(run.exit_status, 1);
    } else {
        EXPECT_EQ(run.output, cannot_open_for_reading_output(target.string()));
        EXPECT_EQ(run.exit_status, 255);
    }
    EXPECT_EQ(read_file(target), original);
}

INSTANTIATE_TEST_SUITE_P(
    Permissions, CheckAsAnotherUser,
    ::testing::Values(PermissionCase{"ReadOnlyForAll", fs::perms::owner_read | fs::perms::others_read, true},
                      PermissionCase{"WritableByAll", fs::perms::owner_read | fs::perms::others_read |
                                                          fs::perms::others_write,
                                     true},
                      PermissionCase{"NotReadable", fs::perms::owner_read | fs::perms::owner_write, false},
                      PermissionCase{"WriteOnly", fs::perms::owner_read | fs::perms::others_write, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace korvel::testing
