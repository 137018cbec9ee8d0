// The built korvel on generated targets and on the argument forms: whole
// standard output, exit status and every byte of the files afterwards,
// with standard output going to a file, a pipe and a terminal: the same
// complete text each way.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/cli/cli_support.hpp"

namespace korvel::testing {
namespace {

// Two parameterised suites run korvel in a fresh temporary folder, once for each pairing of a
// table row with a kind of output. The first varies the target: it builds a file from a Layout,
// runs korvel on it twice, and derives what the second run must report from what the first one
// did. The second keeps two fixed targets and varies the argument list, with an Expect value
// selecting the text, status and file contents to compare. Expected bytes are rebuilt from the
// Layout rather than saved from disk, so both suites rely on equal layouts building equal files.
constexpr OutputTo every_output[] = {OutputTo::file, OutputTo::pipe, OutputTo::terminal};

RunResult run_in(const TempDir& dir, const std::vector<std::string>& arguments, OutputTo output_to)
{
    RunOptions options;
    options.output_to = output_to;
    // Arguments such as target.exe are relative, so they name files in this folder only because
    // korvel starts there; missing.exe is not found because no test writes it.
    options.working_directory = dir.path();
    return run_korvel(arguments, options);
}

// ---- Targets with the tables in every state ---------------------------

struct ContentCase {
    // Becomes part of the googletest name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    Layout layout;
    // What the first run must report for each table. These are written by hand and have to be kept
    // in step with the layout.
    TableResult ay;
    TableResult ym;
};

TableResult after_repair(TableResult first)
{
    // Only a fixed table changes its report on the next run. A pair TABLE_FIXED, TABLE_NOT_FOUND
    // becomes TABLE_ALREADY_RIGHT, TABLE_NOT_FOUND, since a repair cannot make a missing table
    // appear.
    return first == TABLE_FIXED ? TABLE_ALREADY_RIGHT : first;
}

const std::vector<ContentCase>& content_cases()
{
    using P = Planted;
    // Offsets aim at the edges of the file and of the blocks. An image of the YM table is 64
    // bytes, so 70'000 - 64 = 69'936 is the last place it fits; at block_end(0) - 28 it has 28
    // bytes inside block 0 and 36 beyond. The AY table at block_start(1) - 1 begins one byte too
    // early for block 1 to hold it whole. An AY image is 32 bytes, which makes 31 the largest size
    // too short for either table.
    static const std::vector<ContentCase> cases = {
        {"BothWrongAcrossBlockEnds", typical_target(), TABLE_FIXED, TABLE_FIXED},
        {"BothNudgedAtFirstAndLastOffset",
         {.size = 70'000, .ay = P::high_bytes_nudged, .ay_at = 0, .ym = P::high_bytes_nudged, .ym_at = 70'000 - 64},
         TABLE_FIXED, TABLE_FIXED},
        {"BothRight", {.size = 90'000, .ay = P::exact, .ay_at = 40'001, .ym = P::exact, .ym_at = 50'000},
         TABLE_ALREADY_RIGHT, TABLE_ALREADY_RIGHT},
        {"AyRightYmWrong", {.size = 90'000, .ay = P::exact, .ay_at = 77, .ym = P::low_bytes_wrong, .ym_at = block_end(0) - 28},
         TABLE_ALREADY_RIGHT, TABLE_FIXED},
        {"AyWrongNoYm", {.size = 50'000, .ay = P::low_bytes_wrong, .ay_at = block_start(1) - 1}, TABLE_FIXED, TABLE_NOT_FOUND},
        {"YmWrongAfterAyNotFound", {.size = 50'000, .ym = P::low_bytes_wrong, .ym_at = block_start(1)}, TABLE_NOT_FOUND,
         TABLE_FIXED},
        {"OnlyTheYmImage", {.size = 64, .ym = P::exact, .ym_at = 0}, TABLE_NOT_FOUND, TABLE_ALREADY_RIGHT},
        {"OnlyTheAyImage", {.size = 32, .ay = P::exact, .ay_at = 0}, TABLE_ALREADY_RIGHT, TABLE_NOT_FOUND},
        {"EmptyFile", {.size = 0}, TABLE_NOT_FOUND, TABLE_NOT_FOUND},
        {"ShorterThanEitherTable", {.size = 31}, TABLE_NOT_FOUND, TABLE_NOT_FOUND},
        {"RandomBytesOnly", {.size = 200'000, .seed = 5}, TABLE_NOT_FOUND, TABLE_NOT_FOUND},
        {"ZerosThenTables",
         {.size = 140'000, .ay = P::low_bytes_wrong, .ay_at = block_start(3) - 3, .ym = P::high_bytes_nudged, .ym_at = 131'000,
          .zero_filler = true},
         TABLE_FIXED, TABLE_FIXED},
    };
    return cases;
}

// Googletest finds this by the argument's type, so it must stay in the type's namespace; without
// it a failure would show the parameter as raw bytes.
void PrintTo(const ContentCase& c, std::ostream* out)
{
    *out << c.name;
}

class ContentSequence : public ::testing::TestWithParam<std::tuple<ContentCase, OutputTo>> {};

TEST_P(ContentSequence, RepairsThenFindsItAllRight)
{
    const auto& [c, output_to] = GetParam();
    TempDir dir;
    write_file(dir / "target.exe", build_file(c.layout));

    const RunResult first = run_in(dir, {"target.exe"}, output_to);
    // A run ended by a signal has no exit status worth comparing, so the test stops here.
    ASSERT_TRUE(first.exited);
    EXPECT_EQ(first.output, passes_output(c.ay, c.ym));
    // Status 0 is also expected when neither table is found, as with the empty file.
    EXPECT_EQ(first.exit_status, 0);
    EXPECT_EQ(first.errors, "");
    const Bytes repaired = build_repaired(c.layout);
    EXPECT_EQ(read_file(dir / "target.exe"), repaired);

    // Runs on the file as the first run left it, so a repair that was not stable would show up as
    // a changed report or changed bytes.
    const RunResult second = run_in(dir, {"target.exe"}, output_to);
    ASSERT_TRUE(second.exited);
    EXPECT_EQ(second.output, passes_output(after_repair(c.ay), after_repair(c.ym)));
    EXPECT_EQ(second.exit_status, 0);
    EXPECT_EQ(read_file(dir / "target.exe"), repaired);
}

// Twelve layouts with three outputs give 36 tests; the output's name is appended because
// googletest rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(Targets, ContentSequence,
                         ::testing::Combine(::testing::ValuesIn(content_cases()), ::testing::ValuesIn(every_output)),
                         [](const auto& param_info) {
                             return std::string(std::get<0>(param_info.param).name) +
                                    output_name(std::get<1>(param_info.param));
                         });

// ---- The argument forms ----------------------------------------------

enum class Expect {
    too_few,     // banner, too-few line, usage line
    usage,       // banner, usage line
    help,        // banner, usage line, options
    version,     // banner alone
    not_found,   // banner, not-found line with the first argument
    repaired,    // banner, both fixed; target.exe repaired
    checked,     // banner, both found and differing; status 1, nothing written
};

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    // Decides the exit status and the final bytes of target.exe as well as the text.
    Expect expect;
};

const std::vector<ArgumentCase>& argument_cases()
{
    // The slash forms match in any letter case but only as a whole, so "/hElP" is help while
    // "/help " is a path. In "/h\xc3\xa9lp" the second escape ends at the l, which is not a
    // hexadecimal digit.
    static const std::vector<ArgumentCase> cases = {
        {"NoArgument", {}, Expect::too_few},
        {"QuestionMark", {"/?"}, Expect::usage},
        {"HelpLowerCase", {"/help"}, Expect::usage},
        {"HelpUpperCase", {"/HELP"}, Expect::usage},
        {"HelpMixedCase", {"/hElP"}, Expect::usage},
        {"HelpCapitalised", {"/Help"}, Expect::usage},
        {"QuestionMarkThenTarget", {"/?", "target.exe"}, Expect::usage},
        {"HelpThenTarget", {"/HELP", "target.exe"}, Expect::usage},
        {"TargetThenQuestionMark", {"target.exe", "/?"}, Expect::repaired},
        {"TargetThenOtherTarget", {"target.exe", "other.exe"}, Expect::repaired},
        {"MissingThenTarget", {"missing.exe", "target.exe"}, Expect::not_found},
        {"QuestionMarkWithMore", {"/?x"}, Expect::not_found},
        {"QuestionMarkWithSpace", {"/? "}, Expect::not_found},
        {"HelpWithMore", {"/helpx"}, Expect::not_found},
        {"HelpMe", {"/helpme"}, Expect::not_found},
        {"HelpWithSpace", {"/help "}, Expect::not_found},
        {"HelpCut", {"/hel"}, Expect::not_found},
        {"HelpWithoutSlash", {"help"}, Expect::not_found},
        {"SlashOnly", {"/"}, Expect::not_found},
        {"DoubleSlashQuestionMark", {"//?"}, Expect::not_found},
        {"BackslashQuestionMark", {"\\?"}, Expect::not_found},
        {"HelpWithNonAsciiLetter", {"/h\xc3\xa9lp"}, Expect::not_found},

        // The switches people type on POSIX systems: exact, first argument only.
        {"DashH", {"-h"}, Expect::help},
        {"DashDashHelp", {"--help"}, Expect::help},
        {"DashDashHelpThenTarget", {"--help", "target.exe"}, Expect::help},
        {"TargetThenDashDashHelp", {"target.exe", "--help"}, Expect::repaired},
        {"Version", {"--version"}, Expect::version},
        {"VersionThenTarget", {"--version", "target.exe"}, Expect::version},
        {"DashHUpperCase", {"-H"}, Expect::not_found},
        {"DashDashHelpUpperCase", {"--HELP"}, Expect::not_found},
        {"DashHelp", {"-help"}, Expect::not_found},
        {"DashDashHelpWithMore", {"--helpx"}, Expect::not_found},
        {"DashDashHelpWithValue", {"--help=all"}, Expect::not_found},
        {"DashV", {"-v"}, Expect::not_found},
        {"VersionWithMore", {"--versions"}, Expect::not_found},
        {"UnknownOption", {"--fix"}, Expect::not_found},

        // --check anywhere: the first other argument decides.
        {"CheckThenTarget", {"--check", "target.exe"}, Expect::checked},
        {"TargetThenCheck", {"target.exe", "--check"}, Expect::checked},
        {"TargetThenOtherThenCheck", {"target.exe", "other.exe", "--check"}, Expect::checked},
        {"CheckTwiceThenTarget", {"--check", "--check", "target.exe"}, Expect::checked},
        {"CheckAlone", {"--check"}, Expect::too_few},
        {"CheckThenQuestionMark", {"--check", "/?"}, Expect::usage},
        {"CheckThenDashDashHelp", {"--check", "--help"}, Expect::help},
        {"CheckThenMissing", {"--check", "missing.exe"}, Expect::not_found},
        {"CheckUpperCaseIsAPath", {"--CHECK", "target.exe"}, Expect::not_found},
        {"CheckWithValueIsAPath", {"--check=yes", "target.exe"}, Expect::not_found},
    };
    return cases;
}

void PrintTo(const ArgumentCase& c, std::ostream* out)
{
    *out << c.name;
}

class ArgumentSequence : public ::testing::TestWithParam<std::tuple<ArgumentCase, OutputTo>> {};

TEST_P(ArgumentSequence, PrintsItsSequenceAndTouchesOnlyTheFirstArgument)
{
    const auto& [c, output_to] = GetParam();
    TempDir dir;
    const Layout target = typical_target();
    // The second file has wrong tables too, so a korvel that went on to later arguments would
    // alter it and fail the last check.
    Layout other = typical_target();
    other.seed = 12;
    write_file(dir / "target.exe", build_file(target));
    write_file(dir / "other.exe", build_file(other));

    const RunResult run = run_in(dir, c.arguments, output_to);
    ASSERT_TRUE(run.exited);
    // Only a check that finds differences ends with 1; a missing file or too few arguments still
    // gives 0.
    EXPECT_EQ(run.exit_status, c.expect == Expect::checked ? 1 : 0);
    EXPECT_EQ(run.errors, "");
    // The argument the not-found line names: the first that is not --check.
    std::string first;
    // For {"--check", "missing.exe"} this yields missing.exe. The comparison is exact, so
    // "--CHECK" is itself the name expected in the message. With no other argument the string
    // stays empty, which is harmless because only the not_found case reads it.
    for (const std::string& argument : c.arguments) {
        if (argument != "--check") {
            first = argument;
            break;
        }
    }
    switch (c.expect) {
    case Expect::too_few:
        EXPECT_EQ(run.output, no_argument_output());
        break;
    case Expect::usage:
        EXPECT_EQ(run.output, usage_output());
        break;
    case Expect::help:
        EXPECT_EQ(run.output, help_output());
        break;
    case Expect::version:
        EXPECT_EQ(run.output, version_output());
        break;
    case Expect::not_found:
        EXPECT_EQ(run.output, not_found_output(first));
        break;
    case Expect::repaired:
        EXPECT_EQ(run.output, passes_output(TABLE_FIXED, TABLE_FIXED));
        break;
    case Expect::checked:
        // TABLE_FIXED here marks a table that differs, although nothing is written. The offsets
        // come from the layout, so they follow typical_target if its tables move.
        EXPECT_EQ(run.output, check_output({TABLE_FIXED, target.ay_at}, {TABLE_FIXED, target.ym_at}));
        break;
    }
    // Every outcome except repaired, including checked, must leave the target byte for byte as
    // built.
    EXPECT_EQ(read_file(dir / "target.exe"), c.expect == Expect::repaired ? build_repaired(target) : build_file(target));
    EXPECT_EQ(read_file(dir / "other.exe"), build_file(other));
}

INSTANTIATE_TEST_SUITE_P(Arguments, ArgumentSequence,
                         ::testing::Combine(::testing::ValuesIn(argument_cases()), ::testing::ValuesIn(every_output)),
                         [](const auto& param_info) {
                             return std::string(std::get<0>(param_info.param).name) +
                                    output_name(std::get<1>(param_info.param));
                         });

}  // namespace
}  // namespace korvel::testing
