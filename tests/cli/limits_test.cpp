// korvel under the limits a user's shell can set (ulimit): a file-size
// limit never leaves half a table behind, and a small stack is no crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"

namespace korvel::testing {
namespace fs = std::filesystem;
namespace {

const fs::path prlimit = "/usr/bin/prlimit";

// Runs korvel on target.exe in `dir` with one resource limit set, as
// `ulimit` in a shell would set it, the signals left at their defaults.
RunResult run_limited(const fs::path& dir, const std::string& limit)
{
    RunOptions options;
    options.working_directory = dir;
    return run_program(prlimit, {limit, korvel_binary().string(), "target.exe"}, options);
}

// The AY table at 1000 to 1031 and the YM table at 2000 to 2063, both
// with wrong low bytes, in a file of 4096 bytes.
Layout limit_layout()
{
    Layout layout;
    layout.size = 4096;
    layout.ay = Planted::low_bytes_wrong;
    layout.ay_at = 1000;
    layout.ym = Planted::low_bytes_wrong;
    layout.ym_at = 2000;
    return layout;
}

struct LimitCase {
    const char* name;
    std::uint64_t file_size_limit;
    TableResult ay;
    TableResult ym;
};

void PrintTo(const LimitCase& c, std::ostream* out)
{
    *out << c.name;
}

class FileSizeLimit : public ::testing::TestWithParam<LimitCase> {};

// A table whose last byte lies beyond the limit is not written at all; one
// under it is written whole. No signal ends korvel: every verdict is
// printed and the status tells of the error.
TEST_P(FileSizeLimit, EachTableIsWhollyNewOrWhollyAsItWas)
{
    if (!fs::exists(prlimit)) {
        GTEST_SKIP() << "no prlimit on this system";
    }
    const LimitCase& c = GetParam();
    TempDir dir;
    const Layout layout = limit_layout();
    write_file(dir / "target.exe", build_file(layout));

    const RunResult run = run_limited(dir.path(), "--fsize=" + std::to_string(c.file_size_limit));
    ASSERT_TRUE(run.exited) << "ended by a signal";
    EXPECT_EQ(run.output, passes_output(c.ay, c.ym));
    EXPECT_EQ(run.exit_status, c.ay == TABLE_IO_ERROR || c.ym == TABLE_IO_ERROR ? 255 : 0);

    Layout expected = layout;
    expected.ay = c.ay == TABLE_FIXED ? Planted::exact : layout.ay;
    expected.ym = c.ym == TABLE_FIXED ? Planted::exact : layout.ym;
    EXPECT_EQ(read_file(dir / "target.exe"), build_file(expected));
}

INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimit,
                         ::testing::Values(LimitCase{"BeforeBothTables", 512, TABLE_IO_ERROR, TABLE_IO_ERROR},
                                           LimitCase{"AtTheAyTablesStart", 1000, TABLE_IO_ERROR, TABLE_IO_ERROR},
                                           LimitCase{"InsideTheAyTable", 1017, TABLE_IO_ERROR, TABLE_IO_ERROR},
                                           LimitCase{"OneShortOfTheAyTablesEnd", 1031, TABLE_IO_ERROR, TABLE_IO_ERROR},
                                           LimitCase{"AtTheAyTablesEnd", 1032, TABLE_FIXED, TABLE_IO_ERROR},
                                           LimitCase{"InsideTheYmTable", 2033, TABLE_FIXED, TABLE_IO_ERROR},
                                           LimitCase{"AtTheYmTablesEnd", 2064, TABLE_FIXED, TABLE_FIXED},
                                           LimitCase{"BeyondTheFile", 1 << 20, TABLE_FIXED, TABLE_FIXED}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A check writes nothing, so a file-size limit does not change its verdicts.
TEST(FileSizeLimit, ACheckIsNotLimited)
{
    if (!fs::exists(prlimit)) {
        GTEST_SKIP() << "no prlimit on this system";
    }
    TempDir dir;
    const Layout layout = limit_layout();
    write_file(dir / "target.exe", build_file(layout));

    RunOptions options;
    options.working_directory = dir.path();
    const RunResult run =
        run_program(prlimit, {"--fsize=512", korvel_binary().string(), "--check", "target.exe"}, options);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.output, check_output({TABLE_FIXED, layout.ay_at}, {TABLE_FIXED, layout.ym_at}));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_file(dir / "target.exe"), build_file(layout));
}

// The search's buffer does not live on the stack: a 64 KiB stack is enough
// for a whole repair.
TEST(StackLimit, ASmallStackRepairsAsUsual)
{
#if defined(KORVEL_TEST_EMULATED)
    GTEST_SKIP() << "under an emulator the stack limit is the emulator's";
#endif
    if (!fs::exists(prlimit)) {
        GTEST_SKIP() << "no prlimit on this system";
    }
    TempDir dir;
    const Layout layout = typical_target();
    write_file(dir / "target.exe", build_file(layout));

    const RunResult run = run_limited(dir.path(), "--stack=65536");
    ASSERT_TRUE(run.exited) << "ended by a signal";
    EXPECT_EQ(run.output, passes_output(TABLE_FIXED, TABLE_FIXED));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(dir / "target.exe"), build_repaired(layout));
}

}  // namespace
}  // namespace korvel::testing
