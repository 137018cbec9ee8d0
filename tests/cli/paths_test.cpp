// What the target path can name, and hostile paths: only an ordinary file
// (through links too) is repaired; a path that names nothing else gets the
// not-found line, one that cannot be followed to its end the can't-open
// line. The path is echoed exactly as given, but for its control
// characters on a terminal; nothing hangs or is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/cli/cli_support.hpp"

namespace korvel::testing {
namespace fs = std::filesystem;
namespace {

// What a case's setup leaves behind: the argument to pass, and the file it
// should repair (empty when the not-found or can't-open line is expected).
struct Target {
    std::string argument;
    fs::path repaired;
    bool unreachable = false;  // can't open, status 255, instead of not found
    std::string on_terminal{};  // how a terminal shows the path, when it differs
};

struct PathCase {
    const char* name;
    std::function<Target(const fs::path& dir)> make;
};

void PrintTo(const PathCase& c, std::ostream* out)
{
    *out << c.name;
}

const Layout decoy_layout = typical_target();  // target.exe, in every folder

Target wrong_file_named(const fs::path& dir, const std::string& name)
{
    Layout layout = typical_target();
    write_file(dir / name, build_file(layout));
    return {name, dir / name};
}

Target not_found(std::string argument, std::string on_terminal = {})
{
    return {std::move(argument), {}, false, std::move(on_terminal)};
}

Target unreachable(std::string argument)
{
    return {std::move(argument), {}, true, {}};
}

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string all;
    for (std::size_t i = 0; i < times; ++i) {
        all += piece;
    }
    return all;
}

const std::vector<PathCase>& path_cases()
{
    static const std::vector<PathCase> cases = {
        // Ordinary files, by every spelling of their path.
        {"RelativeName", [](const fs::path& dir) { return Target{"target.exe", dir / "target.exe"}; }},
        {"DotSlashName", [](const fs::path& dir) { return Target{"./target.exe", dir / "target.exe"}; }},
        {"AbsolutePath",
         [](const fs::path& dir) { return Target{(dir / "target.exe").string(), dir / "target.exe"}; }},
        {"ThroughParentFolder",
         [](const fs::path& dir) {
             fs::create_directory(dir / "sub");
             return Target{"sub/../target.exe", dir / "target.exe"};
         }},
        {"DotName", [](const fs::path& dir) { return wrong_file_named(dir, ".hidden.exe"); }},
        {"NameWithSpaces", [](const fs::path& dir) { return wrong_file_named(dir, "orvalis copy.exe"); }},
        {"NameLikeAnOptionAfterDotSlash",
         [](const fs::path& dir) {
             wrong_file_named(dir, "-h");
             return Target{"./-h", dir / "-h"};
         }},
        {"NameLikeAQuestionMarkSwitch", [](const fs::path& dir) { return wrong_file_named(dir, "-?"); }},
        {"PercentDirectives", [](const fs::path& dir) { return wrong_file_named(dir, "%s%n%x%d%%%p%99999s.exe"); }},
        {"Newline", [](const fs::path& dir) { return wrong_file_named(dir, "line one\nline two.exe"); }},
        {"NotUtf8", [](const fs::path& dir) { return wrong_file_named(dir, "\xff\xfe\x80\xc3\x28\xed\xa0\x80.exe"); }},
        {"WildcardCharactersInTheName", [](const fs::path& dir) { return wrong_file_named(dir, "a*b?.exe"); }},
        {"SymbolicLinkToTheFile",
         [](const fs::path& dir) {
             fs::create_symlink("target.exe", dir / "file.lnk");
             return Target{"file.lnk", dir / "target.exe"};
         }},
        {"ChainOfLinks",
         [](const fs::path& dir) {
             fs::create_symlink(dir / "target.exe", dir / "first.lnk");
             fs::create_symlink("first.lnk", dir / "second.lnk");
             return Target{"second.lnk", dir / "target.exe"};
         }},
        {"LongestPathAllowed",
         [](const fs::path& dir) {
             // PATH_MAX counts the NUL, so this is one byte short of too long.
             const std::string tail = "/target.exe";
             return Target{repeated("./", (path_max() - 1 - tail.size()) / 2) +
                               repeated("/", (path_max() - 1 - tail.size()) % 2) + tail,
                           dir / "target.exe"};
         }},

        // Not ordinary files, or nothing at all.
        {"Missing", [](const fs::path&) { return not_found("missing.exe"); }},
        {"MissingWithFormatDirectives", [](const fs::path&) { return not_found("100%s%n%x%d%%%p%.9999f.exe"); }},
        {"MissingWithNewline",
         [](const fs::path&) { return not_found("no\nsuch\r\nfile", "no\\x0Asuch\\x0D\\x0Afile"); }},
        // Stray bytes 0x80 to 0x9F are C1 controls to a terminal not set to
        // UTF-8; other bytes outside a UTF-8 sequence are shown as they are.
        {"MissingNotUtf8",
         [](const fs::path&) {
             return not_found("\xc3\x28\xff\xfe\x80\xa0\xed\xa0\x80", "\xc3\x28\xff\xfe\\x80\xa0\xed\xa0\\x80");
         }},
        // A name that would recolour the screen, ring the bell and fake a
        // repair on a terminal; U+009B (CSI) as a character too. Letters of
        // any script are no controls.
        {"MissingWithTerminalControls",
         [](const fs::path&) {
             return not_found("\x1b[32m\x07\tok\x7f\xc2\x9b\"\n\nAY-table successfully fixed!\x1b[0m",
                              "\\x1B[32m\\x07\\x09ok\\x7F\\xC2\\x9B\"\\x0A\\x0AAY-table successfully fixed!\\x1B[0m");
         }},
        {"MissingInOtherLetters",
         [](const fs::path&) { return not_found("\xd0\xbe\xd1\x80\xd0\xb2\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5.exe"); }},
        {"EmptyString", [](const fs::path&) { return not_found(""); }},
        {"Directory",
         [](const fs::path& dir) {
             fs::create_directory(dir / "folder.exe");
             return not_found("folder.exe");
         }},
        {"DirectoryWithTrailingSlash",
         [](const fs::path& dir) {
             fs::create_directory(dir / "folder.exe");
             return not_found("folder.exe/");
         }},
        {"CurrentFolder", [](const fs::path&) { return not_found("."); }},
        {"Fifo",
         [](const fs::path& dir) {
             make_fifo(dir / "fifo.exe");
             return not_found("fifo.exe");
         }},
        {"Socket",
         [](const fs::path& dir) {
             make_unix_socket(dir / "socket.exe");
             return not_found("socket.exe");
         }},
        {"DevZero", [](const fs::path&) { return not_found("/dev/zero"); }},
        {"DevNull", [](const fs::path&) { return not_found("/dev/null"); }},
        {"DanglingLink",
         [](const fs::path& dir) {
             fs::create_symlink("gone.exe", dir / "dangling.lnk");
             return not_found("dangling.lnk");
         }},
        {"LinkToDirectory",
         [](const fs::path& dir) {
             fs::create_directory(dir / "folder");
             fs::create_symlink("folder", dir / "folder.lnk");
             return not_found("folder.lnk");
         }},
        {"LinkToFifo",
         [](const fs::path& dir) {
             make_fifo(dir / "fifo");
             fs::create_symlink("fifo", dir / "fifo.lnk");
             return not_found("fifo.lnk");
         }},
        {"LinkLoop",
         [](const fs::path& dir) {
             fs::create_symlink("b.lnk", dir / "a.lnk");
             fs::create_symlink("a.lnk", dir / "b.lnk");
             return not_found("a.lnk");
         }},
        {"FileUsedAsFolder", [](const fs::path&) { return not_found("target.exe/inner.exe"); }},
        {"FileWithTrailingSlash", [](const fs::path&) { return not_found("target.exe/"); }},
        {"MissingFolder", [](const fs::path&) { return not_found("nowhere/target.exe"); }},
        {"QuestionMarkIsNoWildcard", [](const fs::path&) { return not_found("target.ex?"); }},
        {"StarIsNoWildcard", [](const fs::path&) { return not_found("t*"); }},

        // Paths the system will not follow to their end: whatever is there
        // stays unknown, so these are errors.
        {"LongerThanPathMax",
         [](const fs::path&) { return unreachable(repeated("./", path_max() / 2 + 4) + "target.exe"); }},
        {"NameLongerThanNameMax", [](const fs::path&) { return unreachable(repeated("n", 300) + ".exe"); }},
        {"HugeArgument", [](const fs::path&) { return unreachable(repeated("a%n/", 25'000)); }},
    };
    return cases;
}

class PathTarget : public ::testing::TestWithParam<std::tuple<PathCase, OutputTo>> {};

TEST_P(PathTarget, RepairsOnlyAnOrdinaryFileAndEchoesThePathUnchanged)
{
    const auto& [c, output_to] = GetParam();
    TempDir dir;
    write_file(dir / "target.exe", build_file(decoy_layout));
    const Target target = c.make(dir.path());

    RunOptions options;
    options.output_to = output_to;
    options.working_directory = dir.path();
    options.timeout = std::chrono::seconds(20);  // a FIFO or device must not hold it up
    const RunResult run = run_korvel({target.argument}, options);

    ASSERT_FALSE(run.timed_out);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, target.unreachable ? 255 : 0);
    EXPECT_EQ(run.errors, "");
    const std::string shown =
        output_to == OutputTo::terminal && !target.on_terminal.empty() ? target.on_terminal : target.argument;
    if (target.unreachable) {
        EXPECT_EQ(run.output, cannot_open_output(shown));
    } else if (target.repaired.empty()) {
        EXPECT_EQ(run.output, not_found_output(shown));
    } else {
        EXPECT_EQ(run.output, passes_output(TABLE_FIXED, TABLE_FIXED));
        EXPECT_EQ(read_file(target.repaired), build_repaired(typical_target()));
    }
    if (target.repaired != dir / "target.exe") {
        EXPECT_EQ(read_file(dir / "target.exe"), build_file(decoy_layout));
    }
    // Links stay links; only the file they lead to changes.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().extension() == ".lnk") {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(entry.path()))) << entry.path();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PathTarget,
                         ::testing::Combine(::testing::ValuesIn(path_cases()),
                                            ::testing::Values(OutputTo::file, OutputTo::pipe, OutputTo::terminal)),
                         [](const auto& param_info) {
                             return std::string(std::get<0>(param_info.param).name) +
                                    output_name(std::get<1>(param_info.param));
                         });

}  // namespace
}  // namespace korvel::testing
