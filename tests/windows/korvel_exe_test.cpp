// korvel.exe run as a Windows program: the bytes it prints (CR LF line
// ends into a file and into a pipe), DOS attributes of the target, a target
// under a non-ASCII path, targets named in the long form \\?\, by a path
// over 260 characters or by a UNC name, and a repair across a block end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/messages.hpp"
#include "patcher/patcher.hpp"
#include "words/words.hpp"
#include "tests/data/blocks.hpp"
#include "tests/support/expected_messages.hpp"
#include "tests/support/files.hpp"
#include "tests/support/process.hpp"
#include "tests/support/reference_matcher.hpp"
#include "tests/windows/windows_support.hpp"

namespace korvel {
namespace {

using testing::Bytes;
using testing::crlf;
using testing::OutputTo;
using testing::RunResult;
using testing::TempDir;
using testing::utf8;

// The banner's credit is korvel's own wording; the rest is fixed text.
const std::string banner = crlf(words::banner);
// Printed only when korvel gets no argument at all, between the banner and the usage text; the
// help switches give the usage without it.
const std::string too_few = "\r\nToo few parameters.\r\n";
const std::string usage = "\r\nUsage: korvel.exe <path to Orvalis exe-file>\r\n";
// crlf() puts the shared expected texts into the line ends korvel.exe prints on Windows, so they
// can be compared byte for byte with captured output.
const std::string ay_fixed = crlf(expected::ay_fixed);
const std::string ym_fixed = crlf(expected::ym_fixed);
const std::string ay_right = crlf(expected::ay_already_right);
const std::string ym_right = crlf(expected::ym_already_right);

// The path goes in exactly as it was passed to korvel, so callers must hand over the argument
// itself and not another spelling of the same file.
std::string not_found(const std::string& path)
{
    return "\r\nFile \"" + path + "\" not found\r\n";
}

// Only the fixed parts before and after go through crlf(); the path between them is joined on as
// it is.
std::string cannot_open(const std::string& path)
{
    return crlf(messages::cannot_open_before) + path + crlf(messages::cannot_open_after);
}

// Returns whatever became of the run, so a test must check `exited` before it relies on the status
// or the output.
RunResult run_korvel(const std::vector<std::string>& arguments, OutputTo output_to = OutputTo::file)
{
    return testing::run_program(KORVEL_BINARY, arguments, output_to);
}

// Every line feed comes as CR LF, and no CR stands alone or doubled.
void expect_only_crlf(const std::string& output)
{
    // Looks at each byte together with its neighbour, so a doubled CR is caught too: in "a\r\r\n"
    // the CR at byte 1 is followed by another CR and fails, while bytes 2 and 3 pass as a pair.
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\n') {
            // The i > 0 test comes first, so a line feed at byte 0 is reported as bare and nothing
            // before the string is read.
            EXPECT_TRUE(i > 0 && output[i - 1] == '\r') << "bare LF at byte " << i;
        }
        if (output[i] == '\r') {
            // A CR as the very last byte fails here, since no line feed can follow it.
            EXPECT_TRUE(i + 1 < output.size() && output[i + 1] == '\n') << "CR without LF at byte " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Output bytes, into a file and into a pipe.

struct OutputCase {
    const char* name;
    std::vector<std::string> arguments;
    // The whole output, banner included, since the test compares it with nothing added.
    std::string expected;
};

struct OutputRun {
    OutputCase text;
    OutputTo output_to;
};

// GoogleTest finds this overload by the type's namespace and uses it to describe a failing
// parameter; without it the struct would be shown as raw bytes.
void PrintTo(const OutputRun& c, std::ostream* out)
{
    *out << c.text.name << (c.output_to == OutputTo::file ? " to a file" : " to a pipe");
}

class Output : public ::testing::TestWithParam<OutputRun> {};

// Every case here ends with status 0: neither a missing argument nor a file that is not found
// counts as a failed run.
TEST_P(Output, LinesEndInCrLf)
{
    const OutputRun& c = GetParam();
    const RunResult result = run_korvel(c.text.arguments, c.output_to);
    ASSERT_TRUE(result.exited) << result.errors;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, c.text.expected);
    // The comparison above would still pass if korvel and the expected text had the same wrong
    // line end; this looks at the bytes on their own and names the position.
    expect_only_crlf(result.output);
}

// The strings and helpers used here must stay defined above this table, because namespace-scope
// objects in one source file are initialised in order. The mixed case of "/hElP" shows that case
// does not matter, and a switch before a path wins over the path. "%s%n%d" must come out
// literally, which it would not if the path were used as a printf format, and "*.*" must not be
// expanded to some file in the folder.
const OutputCase output_cases[] = {
    {"NoArgument", {}, banner + too_few + usage},
    {"QuestionSwitch", {"/?"}, banner + usage},
    {"HelpSwitch", {"/hElP"}, banner + usage},
    {"SwitchThenPath", {"/?", "C:\\nowhere\\orvalis.exe"}, banner + usage},
    {"MissingFile", {"C:\\nowhere\\orvalis.exe"}, banner + not_found("C:\\nowhere\\orvalis.exe")},
    {"PercentSigns", {"C:\\no\\%s%n%d.exe"}, banner + not_found("C:\\no\\%s%n%d.exe")},
    {"Pattern", {"C:\\windows\\*.*"}, banner + not_found("C:\\windows\\*.*")},
};

// Pairs each of the seven cases with both kinds of output, which gives 14 runs; a case added to
// the table gets both by itself.
std::vector<OutputRun> output_runs()
{
    std::vector<OutputRun> runs;
    for (const auto& text : output_cases) {
        runs.push_back({text, OutputTo::file});
        runs.push_back({text, OutputTo::pipe});
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Windows, Output, ::testing::ValuesIn(output_runs()),
                         [](const ::testing::TestParamInfo<OutputRun>& param_info) {
                             // Test names must be unique within the suite, and each case appears
                             // twice, so the kind of output is part of the name, as in
                             // NoArgumentToFile and NoArgumentToPipe.
                             return std::string(param_info.param.text.name) +
                                    (param_info.param.output_to == OutputTo::file ? "ToFile" : "ToPipe");
                         });

// ---------------------------------------------------------------------------
// DOS attributes of the target.

// A file that korvel would repair: both tables present with wrong low bytes.
Bytes repairable_file()
{
    // Both tables need repair, so a run that gets as far as writing changes the content. That
    // makes an unchanged file good evidence in the tests that expect korvel to keep its hands off.
    Bytes file = testing::random_bytes(20000, 11);
    testing::plant(file, 3001, testing::with_wrong_low_bytes(ay_table));
    testing::plant(file, 12000, testing::with_wrong_low_bytes(ym_table));
    return file;
}

struct HiddenCase {
    // Becomes the last part of the test's name, so it may hold only letters and digits.
    const char* name;
    DWORD attributes;
};

void PrintTo(const HiddenCase& c, std::ostream* out)
{
    *out << c.name;
}

// A hidden or system file counts as not there, even though its path is right and its content could
// be repaired.
class NotOrdinary : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(NotOrdinary, IsReportedNotFoundAndLeftAlone)
{
    TempDir dir;
    const auto target = dir / "orvalis.exe";
    const Bytes content = repairable_file();
    testing::write_file(target, content);
    // Declared after `dir`, so it is destroyed before it, while the temporary folder object still
    // exists.
    testing::Attributes set(target, GetParam().attributes);
    // Without the attribute the target is an ordinary file that korvel would rightly repair, so
    // the expectations below would fail because of the host and not because of korvel.
    if (!set.held()) {
        GTEST_SKIP() << "this file system keeps no DOS attributes";
    }

    const RunResult result = run_korvel({utf8(target)});
    ASSERT_TRUE(result.exited) << result.errors;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, banner + not_found(utf8(target)));
    EXPECT_EQ(testing::read_file(target), content);
}

// The last case adds read-only, which by itself gives status 255 and the "cannot open" message.
// Here the answer must still be "not found", so the hidden and system attributes are decided on
// before any attempt to open the file.
const HiddenCase hidden_cases[] = {
    {"Hidden", FILE_ATTRIBUTE_HIDDEN},
    {"System", FILE_ATTRIBUTE_SYSTEM},
    {"HiddenSystemReadOnly", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY},
};

INSTANTIATE_TEST_SUITE_P(Windows, NotOrdinary, ::testing::ValuesIn(hidden_cases),
                         [](const ::testing::TestParamInfo<HiddenCase>& param_info) { return param_info.param.name; });

// Devices are "not found": korvel never opens one, so nothing waits on a
// console or a port.
TEST(Devices, AreReportedNotFound)
{
    TempDir dir;
    for (const std::string& path : {std::string("NUL"), std::string("nul.txt"), std::string("CON"),
                                    utf8(dir / "aux.exe"), std::string("COM1"), std::string("\\\\.\\NUL")}) {
        const RunResult result = run_korvel({path});
        // Each check carries the path, since all of them share one test; a failure here also ends
        // the loop and leaves the later paths untried.
        ASSERT_TRUE(result.exited) << path;
        EXPECT_EQ(result.exit_status, 0) << path;
        EXPECT_EQ(result.output, banner + not_found(path)) << path;
    }
}

// Read-only is no reason to call the file missing: korvel finds it, then fails to open it for
// writing, which gives status 255 and a different message from the hidden files above.
TEST(Attributes, ReadOnlyFilePassesTheCheckButCannotBeOpened)
{
    TempDir dir;
    const auto target = dir / "orvalis.exe";
    const Bytes content = repairable_file();
    testing::write_file(target, content);
    testing::Attributes read_only(target, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    // A failure and not a skip, unlike in the hidden and system cases: this test requires the
    // attribute to take.
    ASSERT_TRUE(read_only.held());

    const RunResult result = run_korvel({utf8(target)});
    ASSERT_TRUE(result.exited) << result.errors;
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.output, banner + cannot_open(utf8(target)));
    EXPECT_EQ(testing::read_file(target), content);
}

TEST(Attributes, ArchiveFileIsRepaired)
{
    TempDir dir;
    const auto target = dir / "orvalis.exe";
    testing::write_file(target, repairable_file());
    // Whether the attribute took is not asserted, because a file without it must be repaired in
    // just the same way.
    testing::Attributes archive(target, FILE_ATTRIBUTE_ARCHIVE);

    const RunResult result = run_korvel({utf8(target)});
    ASSERT_TRUE(result.exited) << result.errors;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, banner + ay_fixed + ym_fixed);
}

// ---------------------------------------------------------------------------
// Non-ASCII paths.

TEST(NonAsciiPath, TargetIsRepairedThenFoundRight)
{
    TempDir dir;
    // The folder and the file name are both non-ASCII, so the path has to survive in each of these
    // parts, from the command line to the opening of the file.
    const auto folder = dir.path() / std::filesystem::path(u8"Эмуляторы");
    std::filesystem::create_directory(folder);
    const auto target = folder / std::filesystem::path(u8"Орвалис ёж.exe");

    // The YM table gets its high bytes shifted by this pattern instead of wrong low bytes. The
    // checks below show that the reference still finds such a table at 40001 and fixes it, so
    // korvel must accept it too.
    const int nudge[] = {+1, -1, 0};
    Bytes content = testing::random_bytes(50000, 21);
    testing::plant(content, 777, testing::with_wrong_low_bytes(ay_table));
    testing::plant(content, 40001, testing::with_high_bytes_nudged(ym_table, nudge));
    testing::write_file(target, content);

    Bytes expected = content;
    // The reference repairs `expected` in place and so provides the content korvel must leave
    // behind. A result other than TABLE_FIXED would mean that the planted table needs no repair or
    // is not found.
    ASSERT_EQ(testing::reference_fix(expected, ay_table), TABLE_FIXED);
    ASSERT_EQ(testing::reference_fix(expected, ym_table), TABLE_FIXED);
    // Asked of `content`, before any repair: a chance match earlier in the filler would send the
    // repair to another offset than the planted one.
    ASSERT_EQ(testing::reference_first_match(content, ay_table), 777u);
    ASSERT_EQ(testing::reference_first_match(content, ym_table), 40001u);

    const RunResult first = run_korvel({utf8(target)});
    ASSERT_TRUE(first.exited) << first.errors;
    EXPECT_EQ(first.exit_status, 0);
    EXPECT_EQ(first.output, banner + ay_fixed + ym_fixed);
    EXPECT_EQ(testing::read_file(target), expected);

    // The second run works on the file the first one repaired: it must report both tables as right
    // and change nothing. It writes to a pipe, so this path is tried with both kinds of output.
    const RunResult second = run_korvel({utf8(target)}, OutputTo::pipe);
    ASSERT_TRUE(second.exited) << second.errors;
    EXPECT_EQ(second.exit_status, 0);
    EXPECT_EQ(second.output, banner + ay_right + ym_right);
    EXPECT_EQ(testing::read_file(target), expected);
}

TEST(NonAsciiPath, MissingTargetIsPrintedInUtf8)
{
    TempDir dir;
    const auto target = dir.path() / std::filesystem::path(u8"Нет такого файла.exe");
    const RunResult result = run_korvel({utf8(target)});
    ASSERT_TRUE(result.exited) << result.errors;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, banner + not_found(utf8(target)));
    // Written out as bytes so that this check does not lean on utf8(), which also makes the
    // expected text above. The first letter, U+041D, becomes D0 9D.
    EXPECT_NE(result.output.find("\xD0\x9D\xD0\xB5\xD1\x82"), std::string::npos) << "\"Нет\" in UTF-8";
}

// ---------------------------------------------------------------------------
// The long form \\?\, long paths and UNC names. A target named any of these
// ways gets exactly what it gets by a plain path; a message shows the path
// as it was given, prefix and all.

enum class Outcome { repaired, not_found };

// Runs korvel on `argument`, which names `target` (holding `content`) or
// nothing, and checks the output, the status and the file afterwards. A
// repaired target is run once more and found right.
void expect_outcome(const std::string& argument, const std::filesystem::path& target, const Bytes& content,
                    Outcome outcome)
{
    // The ASSERT lines in this function return only from it; the calling test goes on with its
    // next statement after such a failure.
    const RunResult result = run_korvel({argument});
    ASSERT_TRUE(result.exited) << result.errors;
    EXPECT_EQ(result.exit_status, 0);
    // Both outcomes end with status 0, so the message and the file's content tell them apart. The
    // message must show `argument`, while the content is read through `target`, which the test can
    // open even where the argument names nothing.
    if (outcome == Outcome::not_found) {
        EXPECT_EQ(result.output, banner + not_found(argument));
        EXPECT_EQ(testing::read_file(target), content);
        return;
    }
    EXPECT_EQ(result.output, banner + ay_fixed + ym_fixed);
    // Worked out from the original content and not from the file, so it stays independent of what
    // korvel wrote.
    Bytes expected = content;
    ASSERT_EQ(testing::reference_fix(expected, ay_table), TABLE_FIXED);
    ASSERT_EQ(testing::reference_fix(expected, ym_table), TABLE_FIXED);
    EXPECT_EQ(testing::read_file(target), expected);

    const RunResult again = run_korvel({argument});
    ASSERT_TRUE(again.exited) << again.errors;
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_EQ(again.output, banner + ay_right + ym_right);
    EXPECT_EQ(testing::read_file(target), expected);
}

// The target is orvalis.exe in a temporary folder; the argument is "\\?\",
// the folder's absolute path, then `after`.
struct LongFormCase {
    const char* name;
    // Appended as plain text, its separator included; an empty string makes the argument name the
    // folder itself.
    std::wstring after;
    Outcome outcome;
};

void PrintTo(const LongFormCase& c, std::ostream* out)
{
    *out << c.name;
}

class LongForm : public ::testing::TestWithParam<LongFormCase> {};

TEST_P(LongForm, ActsAsThePlainPathDoes)
{
    const LongFormCase& c = GetParam();
    TempDir dir;
    const auto target = dir / "orvalis.exe";
    const Bytes content = repairable_file();
    testing::write_file(target, content);
    // Joined as strings and not with the path operator, which treats a leading slash as a root and
    // would drop part of the folder; the pattern and "/" cases have to reach korvel unaltered.
    expect_outcome(utf8(testing::long_form(dir.path().wstring() + c.after)), target, content, c.outcome);
}

// OtherCase expects a repair because Windows file names normally ignore case. Folder names
// something that exists but is no file, and still gets "not found".
const LongFormCase long_form_cases[] = {
    {"Target", L"\\orvalis.exe", Outcome::repaired},
    {"OtherCase", L"\\ORVALIS.EXE", Outcome::repaired},
    {"Missing", L"\\missing.exe", Outcome::not_found},
    {"Folder", L"", Outcome::not_found},
    // Each of these would find orvalis.exe as a pattern.
    {"StarPattern", L"\\*.exe", Outcome::not_found},
    {"QuestionPattern", L"\\orvalis.ex?", Outcome::not_found},
    {"DosStar", L"\\orvalis<", Outcome::not_found},
    // "/" is no separator after the prefix.
    {"ForwardSlash", L"/orvalis.exe", Outcome::not_found},
};

INSTANTIATE_TEST_SUITE_P(Windows, LongForm, ::testing::ValuesIn(long_form_cases),
                         [](const ::testing::TestParamInfo<LongFormCase>& param_info) { return param_info.param.name; });

TEST(LongPath, DeepTargetInLongFormIsRepaired)
{
    TempDir dir;
    // 300 is well over the usual limit of 260 characters, so the target can be reached only by a
    // way that allows long paths.
    const testing::DeepFolder deep(dir.path(), 300);
    const std::wstring target = testing::long_form(deep.path() + L"\\orvalis.exe");
    ASSERT_GT(target.size(), 300u);
    const Bytes content = repairable_file();
    testing::write_file(target, content);

    // This has to come before the repair: the not-found outcome expects the file to hold `content`
    // still, which is no longer so once the next call has repaired it.
    expect_outcome(utf8(testing::long_form(deep.path() + L"\\missing.exe")), target, content, Outcome::not_found);
    expect_outcome(utf8(target), target, content, Outcome::repaired);
}

TEST(LongPath, DeepTargetInPlainFormIsRepaired)
{
    TempDir dir;
    const testing::DeepFolder deep(dir.path(), 300);
    const std::wstring target = deep.path() + L"\\orvalis.exe";
    const Bytes content = repairable_file();
    // The test writes the file by its long form, and reads it back that way below, because it is
    // not itself long-path aware; only korvel is given the plain path.
    testing::write_file(testing::long_form(target), content);
    // Windows lets a program use such a path plainly only when it is long-
    // path aware and the system allows it; korvel.exe is, this test is not.
    if (::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "this host refuses plain paths over 260 characters here";
    }
    expect_outcome(utf8(target), testing::long_form(target), content, Outcome::repaired);
}

// The target is orvalis.exe in a folder that is also \\server\share; the
// argument is `before`, "server\share\", then `name`.
struct UncCase {
    const char* name;
    std::wstring before;
    // The last part of the argument, which need not be the name of the real target; `name` above
    // is only the label of the case.
    std::wstring file_name;
    Outcome outcome;
};

void PrintTo(const UncCase& c, std::ostream* out)
{
    *out << c.name;
}

class Unc : public ::testing::TestWithParam<UncCase> {};

TEST_P(Unc, ActsAsTheLocalPathDoes)
{
    const UncCase& c = GetParam();
    const testing::UncShare share;
    // Making a share can depend on the host's rights and services, so its absence skips the test
    // and says nothing about korvel.
    if (!share.held()) {
        GTEST_SKIP() << "no folder can be made reachable by a UNC name here";
    }
    const std::filesystem::path target = share.folder() + L"\\orvalis.exe";
    const Bytes content = repairable_file();
    testing::write_file(target, content);
    // For the LongForm case this gives \\?\UNC\server\share\orvalis.exe. The file is checked
    // through its local path, so a pass shows that korvel reached the same file by the UNC name.
    expect_outcome(utf8(c.before + share.server_share() + L"\\" + c.file_name), target, content, c.outcome);
}

const UncCase unc_cases[] = {
    {"Plain", L"\\\\", L"orvalis.exe", Outcome::repaired},
    {"LongForm", L"\\\\?\\UNC\\", L"orvalis.exe", Outcome::repaired},
    {"LongFormMissing", L"\\\\?\\UNC\\", L"missing.exe", Outcome::not_found},
    {"LongFormStarPattern", L"\\\\?\\UNC\\", L"*.exe", Outcome::not_found},
};

INSTANTIATE_TEST_SUITE_P(Windows, Unc, ::testing::ValuesIn(unc_cases),
                         [](const ::testing::TestParamInfo<UncCase>& param_info) { return param_info.param.name; });

// ---------------------------------------------------------------------------
// A repair across the end of the first block.

struct BlockEndCase {
    const char* name;
    std::size_t file_size;
    // Offset of the AY table, the one that needs repair; the YM table at `ym_at` is planted exact,
    // so only the AY bytes may change.
    std::size_t ay_at;
    std::size_t ym_at;
};

void PrintTo(const BlockEndCase& c, std::ostream* out)
{
    *out << c.name;
}

class BlockEnd : public ::testing::TestWithParam<BlockEndCase> {};

TEST_P(BlockEnd, AyTableAcrossTheBlockEndIsRepaired)
{
    const BlockEndCase& c = GetParam();
    TempDir dir;
    const auto target = dir / "orvalis.exe";
    Bytes content = testing::random_bytes(c.file_size, 31);
    testing::plant(content, c.ay_at, testing::with_wrong_low_bytes(ay_table));
    testing::plant(content, c.ym_at, Bytes(ym_table.begin(), ym_table.end()));
    testing::write_file(target, content);

    // Were the filler to match earlier, korvel would stop there and the block end would go
    // untested, so a wrong setup ends the test here.
    ASSERT_EQ(testing::reference_first_match(content, ay_table), c.ay_at) << "test setup: filler matches";
    ASSERT_EQ(testing::reference_first_match(content, ym_table), c.ym_at) << "test setup: filler matches";
    Bytes expected = content;
    ASSERT_EQ(testing::reference_fix(expected, ay_table), TABLE_FIXED);

    const RunResult result = run_korvel({utf8(target)});
    ASSERT_TRUE(result.exited) << result.errors;
    EXPECT_EQ(result.exit_status, 0);
    // The AY line comes first even where the YM table lies lower in the file, as in the case with
    // ym_at 100.
    EXPECT_EQ(result.output, banner + ay_fixed + ym_right);
    expect_only_crlf(result.output);
    EXPECT_EQ(testing::read_file(target), expected);
}

// The last candidate of the first block (block_start(1) - 1): all but its
// first eight bytes lie beyond the block.
const BlockEndCase block_end_cases[] = {
    {"LastCandidateOfFirstBlock", 70000, testing::block_start(1) - 1, 50000},
    {"LastCandidateFileEndsSoonAfter", testing::block_end(0) + 32, testing::block_start(1) - 1, 100},
    {"OnlyLastHighByteBeyondBlock", 40000, testing::block_end(0) - ay_table.size() + 1, 1000},
    {"FirstCandidateOfSecondBlock", 40000, testing::block_start(1), 1000},
};

INSTANTIATE_TEST_SUITE_P(Windows, BlockEnd, ::testing::ValuesIn(block_end_cases),
                         [](const ::testing::TestParamInfo<BlockEndCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace korvel
