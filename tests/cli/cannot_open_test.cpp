// A target that exists but cannot be opened for writing: the can't-open
// line, status 255, no pass run and the file unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/cli/cli_support.hpp"

namespace korvel::testing {
namespace fs = std::filesystem;
namespace {

// Stops the background program however the test ends.
struct Running {
    int process_id;
    ~Running() { stop_program(process_id); }
};

// The can't-open text as a user reads it, spelled out here rather than
// built from the program's message constants.
std::string cannot_open_text(const std::string& name)
{
    return "\nKORVEL v1.00. Orvalis AY/YM tables fixer. Written by the KORVEL developers. \n"
           "Release date: 26.05.2002\n"
           "\nCan't open file \"" +
           name + "\" for writing\n";
}

// Runs korvel on a busy copy of a program named `name`: refused, and the
// file as it was.
void expect_cannot_open_running(const std::string& name)
{
    TempDir dir;
    const fs::path busy = dir / name;
    fs::copy_file("/bin/sleep", busy);
    fs::permissions(busy, fs::perms::owner_all);
    const Bytes before = read_file(busy);
    const Running sleeper{start_program(busy, {"60"})};

    RunOptions options;
    options.working_directory = dir.path();
    const RunResult run = run_korvel({name}, options);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.output, cannot_open_text(name));
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_file(busy), before);
}

// Linux refuses to open a running program's file for writing (ETXTBSY),
// even to root.
TEST(CannotOpen, RunningExecutable)
{
    const char* const names[] = {
        "busy.exe",
        // The path in the can't-open line is data, never a format.
        "%s%n%x%p.exe",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        expect_cannot_open_running(name);
    }
}

// As another user, permission bits count. Each case runs korvel as nobody
// on target.exe (both tables wrong) in a folder prepared for it.
struct PermissionCase {
    const char* name;
    fs::perms folder;
    fs::perms file;
    // cannot_open: found, but not opened for writing; unreachable: not
    // even looked at, so a check is refused too.
    enum { cannot_open, unreachable, repaired } expect;
};

void PrintTo(const PermissionCase& c, std::ostream* out)
{
    *out << c.name;
}

class AsAnotherUser : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(AsAnotherUser, PermissionsDecideTheOutcome)
{
    if (!running_as_root()) {
        GTEST_SKIP() << "switching to another user needs root";
    }
    const PermissionCase& c = GetParam();
    TempDir dir;
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);
    const fs::path target = folder / "target.exe";
    write_file(target, build_file(typical_target()));
    fs::permissions(target, c.file);
    fs::permissions(folder, c.folder);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);

    RunOptions options;
    options.user_id = nobody_user_id;
    const RunResult run = run_korvel({target.string()}, options);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.errors, "");
    switch (c.expect) {
    case PermissionCase::cannot_open:
        EXPECT_EQ(run.output, cannot_open_output(target.string()));
        EXPECT_EQ(run.exit_status, 255);
        break;
    case PermissionCase::unreachable: {
        EXPECT_EQ(run.output, cannot_open_output(target.string()));
        EXPECT_EQ(run.exit_status, 255);
        const RunResult check = run_korvel({"--check", target.string()}, options);
        EXPECT_EQ(check.output, cannot_open_for_reading_output(target.string()));
        EXPECT_EQ(check.exit_status, 255);
        break;
    }
    case PermissionCase::repaired:
        EXPECT_EQ(run.output, passes_output(TABLE_FIXED, TABLE_FIXED));
        EXPECT_EQ(run.exit_status, 0);
        break;
    }
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(read_file(target), c.expect == PermissionCase::repaired ? build_repaired(typical_target())
                                                                      : build_file(typical_target()));
}

constexpr fs::perms open_folder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;

INSTANTIATE_TEST_SUITE_P(Permissions, AsAnotherUser,
                         ::testing::Values(
                             // Readable but not writable: found, then refused.
                             PermissionCase{"ReadOnlyFile", open_folder,
                                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                fs::perms::others_read,
                                            PermissionCase::cannot_open},
                             PermissionCase{"NoAccessAtAll", open_folder, fs::perms::owner_read | fs::perms::owner_write,
                                            PermissionCase::cannot_open},
                             // A folder it may not search hides what may be a file:
                             // an error, not "not found".
                             PermissionCase{"UnsearchableFolder", fs::perms::owner_all,
                                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                                fs::perms::others_write,
                                            PermissionCase::unreachable},
                             // The same user with write permission repairs it: the
                             // refusals above come from the permissions alone.
                             PermissionCase{"WritableFile", open_folder,
                                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                                fs::perms::others_write,
                                            PermissionCase::repaired}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace korvel::testing
