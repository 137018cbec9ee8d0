// The texts korvel prints, spelt out byte by byte here rather than taken
// from the message constants, so that a wrong constant is caught too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"

namespace korvel::testing {
namespace {

const std::string banner =
    "\nKORVEL v1.00. Orvalis AY/YM tables fixer. Written by the KORVEL developers. \nRelease date: 26.05.2002\n";

struct Step {
    const char* what;
    std::vector<std::string> arguments;
    std::string expected_output;
    int expected_status;
};

// One folder, one run after another: the third run sees what the second
// repaired.
TEST(LiteralOutput, EveryMessageSequenceIsPrintedByteForByte)
{
    TempDir dir;
    const Layout layout = typical_target();
    write_file(dir / "target.exe", build_file(layout));
    write_file(dir / "empty.exe", Bytes{});

    const std::vector<Step> steps = {
        {"no argument", {},
         "\nKORVEL v1.00. Orvalis AY/YM tables fixer. Written by the KORVEL developers. \n"
         "Release date: 26.05.2002\n"
         "\nToo few parameters.\n"
         "\nUsage: korvel.exe <path to Orvalis exe-file>\n",
         0},
        {"help switch", {"/?"}, banner + "\nUsage: korvel.exe <path to Orvalis exe-file>\n", 0},
        {"missing file", {"nosuch.exe"}, banner + "\nFile \"nosuch.exe\" not found\n", 0},
        {"both tables wrong", {"target.exe"},
         banner + "\nAY-table successfully fixed!\n" + "\nYM-table successfully fixed!\n", 0},
        {"both tables right", {"target.exe"},
         banner + "\nThis file allready contains right AY-table!\n" +
             "\nThis file allready contains right YM-table!\n",
         0},
        {"no tables", {"empty.exe"},
         banner + "\nAY-table not found in this file :( May be it's packed?\n" +
             "\nYM-table not found in this file :( May be it's packed?\n",
         0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        RunOptions options;
        options.working_directory = dir.path();
        const RunResult run = run_korvel(step.arguments, options);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.output, step.expected_output);
        EXPECT_EQ(run.exit_status, step.expected_status);
        EXPECT_EQ(run.errors, "");
    }
    EXPECT_EQ(read_file(dir / "target.exe"), build_repaired(layout));
}

// The texts the other tests build from the constants, the read/write error
// lines included, which no run on a healthy disk prints.
TEST(LiteralOutput, BuiltTextsMatchTheLiteralTexts)
{
    EXPECT_EQ(usage_output(), banner + "\nUsage: korvel.exe <path to Orvalis exe-file>\n");
    EXPECT_EQ(not_found_output("a%sb"), banner + "\nFile \"a%sb\" not found\n");
    EXPECT_EQ(cannot_open_output("x.exe"), banner + "\nCan't open file \"x.exe\" for writing\n");
    EXPECT_EQ(passes_output(TABLE_IO_ERROR, TABLE_IO_ERROR),
              banner + "\nAY-table: file read/write error!\n" + "\nYM-table: file read/write error!\n");
    EXPECT_EQ(passes_output(TABLE_FIXED, TABLE_ALREADY_RIGHT),
              banner + "\nAY-table successfully fixed!\n" + "\nThis file allready contains right YM-table!\n");
}

}  // namespace
}  // namespace korvel::testing
