// korvel.exe and its standard streams on Windows: started with no standard
// handles at all (no console, or a console with no window), with output to
// NUL, the exact CR LF text of --check and the help switches, and the
// own-window wait, which must never hold up a run whose output goes to a
// file or a pipe.
#include <gtest/gtest.h>

#include <io.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/messages.hpp"
#include "patcher/patcher.hpp"
#include "platform/platform.hpp"
#include "words/words.hpp"
#include "tests/support/expected_messages.hpp"
#include "tests/support/files.hpp"
#include "tests/support/process.hpp"
#include "tests/support/reference_matcher.hpp"
#include "tests/support/reference_run.hpp"
#include "tests/windows/windows_support.hpp"

namespace korvel {
namespace {

using testing::Bytes;
using testing::crlf;
using testing::NoHandles;
using testing::OutputTo;
using testing::RunResult;
using testing::TempDir;
using testing::utf8;

// This program's standard output is set up as korvel sets up its own, and
// before anything is printed: a stream's buffering may change only before
// its first use.
platform::NativeFiles files;
platform::NativeConsole console;

const bool console_set_up = [] {
    console.setup();
    return true;
}();

const std::string banner = crlf(words::banner);
const std::string usage = "\r\nUsage: korvel.exe <path to Orvalis exe-file>\r\n";

std::string not_found(const std::string& path)
{
    return "\r\nFile \"" + path + "\" not found\r\n";
}

std::string cannot_open_for_writing(const std::string& path)
{
    return "\r\nCan't open file \"" + path + "\" for writing\r\n";
}

std::string cannot_open_for_reading(const std::string& path)
{
    return "\r\nCan't open file \"" + path + "\" for reading\r\n";
}

const std::string missing_target = "C:\\nowhere\\orvalis.exe";

// Both tables with wrong low bytes, at offsets whose hexadecimal form has
// letters: AY at 3001 (0xBB9), YM at 12000 (0x2EE0).
Bytes both_wrong()
{
    Bytes file = testing::random_bytes(20000, 11);
    testing::plant(file, 3001, testing::with_wrong_low_bytes(ay_table));
    testing::plant(file, 12000, testing::with_wrong_low_bytes(ym_table));
    return file;
}

const std::string both_wrong_check = "\r\nAY-table found at offset 3001 (0xBB9): it differs and would be fixed.\r\n"
                                     "\r\nYM-table found at offset 12000 (0x2EE0): it differs and would be fixed.\r\n";

// Both tables exact: YM at 1000 (0x3E8), AY at 43981 (0xABCD).
Bytes both_right()
{
    Bytes file = testing::random_bytes(60000, 12);
    testing::plant(file, 1000, Bytes(ym_table.begin(), ym_table.end()));
    testing::plant(file, 43981, Bytes(ay_table.begin(), ay_table.end()));
    return file;
}

const std::string both_right_check = "\r\nAY-table found at offset 43981 (0xABCD): it is right.\r\n"
                                     "\r\nYM-table found at offset 1000 (0x3E8): it is right.\r\n";

Bytes neither()
{
    return testing::random_bytes(30000, 13);
}

// What a check says of it: neither table, and under each, why (the plain
// model's lines: random bytes look compressed).
const std::string neither_check =
    crlf(testing::reference_run(neither()).check_output.substr(std::string(words::banner).size()));

Bytes repaired(Bytes file)
{
    testing::reference_fix(file, ay_table);
    testing::reference_fix(file, ym_table);
    return file;
}

// The planted offsets are the first matches (the filler matches nowhere),
// so the expected texts above are what a repair would find.
TEST(TestSetup, TablesStandWhereTheExpectedTextsSay)
{
    EXPECT_EQ(testing::reference_first_match(both_wrong(), ay_table), std::optional<std::size_t>(3001));
    EXPECT_EQ(testing::reference_first_match(both_wrong(), ym_table), std::optional<std::size_t>(12000));
    EXPECT_EQ(testing::reference_first_match(both_right(), ay_table), std::optional<std::size_t>(43981));
    EXPECT_EQ(testing::reference_first_match(both_right(), ym_table), std::optional<std::size_t>(1000));
    EXPECT_FALSE(testing::reference_first_match(neither(), ay_table).has_value());
    EXPECT_FALSE(testing::reference_first_match(neither(), ym_table).has_value());
    EXPECT_NE(repaired(both_wrong()), both_wrong());
    EXPECT_EQ(repaired(both_right()), both_right());
}

// Arguments with "TARGET" standing for the target's path.
std::vector<std::string> with_target(const std::vector<std::string>& arguments, const std::string& target)
{
    std::vector<std::string> out;
    for (const auto& argument : arguments) {
        out.push_back(argument == "TARGET" ? target : argument);
    }
    return out;
}

// ---------------------------------------------------------------------------
// The ways of starting korvel that leave it no standard output to write to,
// or none that anyone reads.

// What the handles probe reports when started each way: with no console,
// no handle at all; with a console of its own and no window, that console
// as all three streams, and this process alone on it (which makes the
// windowless console look like a window of its own).
struct ProbeCase {
    const char* name;
    NoHandles how;
    std::string report;
};

void PrintTo(const ProbeCase& c, std::ostream* out)
{
    *out << c.name;
}

class StartedWithoutHandles : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(StartedWithoutHandles, GivesWhatTheTestsRelyOn)
{
    const ProbeCase& c = GetParam();
    TempDir dir;
    const auto report = dir / "report.txt";
    const RunResult result = testing::run_without_handles(KORVEL_HANDLES_PROBE, {utf8(report)}, c.how);
    ASSERT_TRUE(result.exited);
    ASSERT_EQ(result.exit_status, 0);
    const Bytes text = testing::read_file(report);
    EXPECT_EQ(std::string(text.begin(), text.end()), c.report);
}

const ProbeCase probe_cases[] = {
    {"NoConsole", NoHandles::no_console, "output=none input=none errors=none console_processes=0 window=no\n"},
    {"HiddenConsole", NoHandles::hidden_console,
     "output=console input=console errors=console console_processes=1 window=no\n"},
};

INSTANTIATE_TEST_SUITE_P(Windows, StartedWithoutHandles, ::testing::ValuesIn(probe_cases),
                         [](const ::testing::TestParamInfo<ProbeCase>& param_info) { return param_info.param.name; });

// A run in a folder holding a target with both tables wrong.
struct StreamCase {
    const char* name;
    std::vector<std::string> arguments;
    bool repairs;  // the target is repaired, else left as it was
    int status;
};

enum class Start {
    no_console,      // no console and no standard handles
    hidden_console,  // a console of its own with no window
    null_device,     // standard output to NUL
};

struct StreamRun {
    StreamCase command;
    Start start;
};

const char* start_name(Start start)
{
    switch (start) {
    case Start::no_console:
        return "NoConsole";
    case Start::hidden_console:
        return "HiddenConsole";
    case Start::null_device:
        return "ToNul";
    }
    return "?";
}

void PrintTo(const StreamRun& c, std::ostream* out)
{
    *out << c.command.name << " " << start_name(c.start);
}

class Streams : public ::testing::TestWithParam<StreamRun> {};

// korvel does its work whether or not anyone can see its text, ends by
// itself (never stopped in the C runtime's handler for a stream with no
// handle, never waiting for a key no one can press), and its status is the
// one a run with every message written gives.
TEST_P(Streams, WorkIsDoneAndStatusIsKept)
{
    const StreamRun& c = GetParam();
    TempDir dir;
    const auto target = dir / "orvalis.exe";
    const Bytes original = both_wrong();
    testing::write_file(target, original);
    const std::vector<std::string> arguments = with_target(c.command.arguments, utf8(target));

    RunResult result;
    switch (c.start) {
    case Start::no_console:
        result = testing::run_without_handles(KORVEL_BINARY, arguments, NoHandles::no_console);
        break;
    case Start::hidden_console:
        result = testing::run_without_handles(KORVEL_BINARY, arguments, NoHandles::hidden_console);
        break;
    case Start::null_device: {
        testing::RunOptions options;
        options.output_path = "NUL";
        result = testing::run_program(KORVEL_BINARY, arguments, options);
        EXPECT_EQ(result.errors, "");
        break;
    }
    }
    EXPECT_FALSE(result.timed_out) << "korvel did not end by itself";
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, c.command.status);
    EXPECT_EQ(testing::read_file(target), c.command.repairs ? repaired(original) : original);
}

const StreamCase stream_cases[] = {
    {"Repair", {"TARGET"}, true, 0},
    {"Check", {"--check", "TARGET"}, false, 1},
    {"CheckLast", {"TARGET", "--check"}, false, 1},
    {"MissingFile", {missing_target}, false, 0},
    {"CheckMissingFile", {"--check", missing_target}, false, 0},
    {"Usage", {"/?"}, false, 0},
    {"Help", {"--help"}, false, 0},
    {"Version", {"--version"}, false, 0},
    {"NoArgument", {}, false, 0},
};

std::vector<StreamRun> stream_runs()
{
    std::vector<StreamRun> runs;
    for (const auto& command : stream_cases) {
        for (const Start start : {Start::no_console, Start::hidden_console, Start::null_device}) {
            runs.push_back({command, start});
        }
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Windows, Streams, ::testing::ValuesIn(stream_runs()),
                         [](const ::testing::TestParamInfo<StreamRun>& param_info) {
                             return std::string(param_info.param.command.name) + start_name(param_info.param.start);
                         });

// ---------------------------------------------------------------------------
// Exact text into a file and into a pipe.

struct TextCase {
    const char* name;
    Bytes (*make)();  // the target's content
    std::vector<std::string> arguments;
    std::string expected;  // after the banner; "TARGET" in it stands for the path
    int status;
};

struct TextRun {
    TextCase text;
    OutputTo output_to;
};

void PrintTo(const TextRun& c, std::ostream* out)
{
    *out << c.text.name << (c.output_to == OutputTo::file ? " to a file" : " to a pipe");
}

std::string replace_target(std::string text, const std::string& target)
{
    const std::string placeholder = "TARGET";
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + target.size())) {
        text.replace(at, placeholder.size(), target);
    }
    return text;
}

class Text : public ::testing::TestWithParam<TextRun> {};

// The whole output, CR LF line ends included; the run ends by itself, and
// never asks for a key: the output is no console window.
TEST_P(Text, IsExactAndLeavesTheTargetAlone)
{
    const TextRun& c = GetParam();
    TempDir dir;
    const auto target = dir / "orvalis.exe";
    const Bytes original = c.text.make();
    testing::write_file(target, original);

    const RunResult result = testing::run_program(
        KORVEL_BINARY, with_target(c.text.arguments, utf8(target)), c.output_to);
    EXPECT_FALSE(result.timed_out) << "korvel did not end by itself";
    ASSERT_TRUE(result.exited) << result.errors;
    EXPECT_EQ(result.exit_status, c.text.status);
    EXPECT_EQ(result.output, banner + replace_target(c.text.expected, utf8(target)));
    EXPECT_EQ(result.output.find("Press any key"), std::string::npos);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(testing::read_file(target), original);
}

const TextCase text_cases[] = {
    {"CheckBothWrong", both_wrong, {"--check", "TARGET"}, both_wrong_check, 1},
    {"CheckSwitchAfterTarget", both_wrong, {"TARGET", "--check"}, both_wrong_check, 1},
    {"CheckBothRight", both_right, {"--check", "TARGET"}, both_right_check, 0},
    {"CheckNeither", neither, {"--check", "TARGET"}, neither_check, 0},
    {"CheckMissingFile", neither, {"--check", missing_target}, not_found(missing_target), 0},
    {"ShortHelp", both_wrong, {"-h"}, usage + crlf(messages::options), 0},
    {"LongHelp", both_wrong, {"--help"}, usage + crlf(messages::options), 0},
    {"HelpWithCheck", both_wrong, {"--check", "--help", "TARGET"}, usage + crlf(messages::options), 0},
    {"Version", both_wrong, {"--version"}, "", 0},
    {"VersionBeforeTarget", both_wrong, {"--version", "TARGET"}, "", 0},
};

std::vector<TextRun> text_runs()
{
    std::vector<TextRun> runs;
    for (const auto& text : text_cases) {
        runs.push_back({text, OutputTo::file});
        runs.push_back({text, OutputTo::pipe});
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Windows, Text, ::testing::ValuesIn(text_runs()),
                         [](const ::testing::TestParamInfo<TextRun>& param_info) {
                             return std::string(param_info.param.text.name) +
                                    (param_info.param.output_to == OutputTo::file ? "ToFile" : "ToPipe");
                         });

// ---------------------------------------------------------------------------
// Targets that can be read but not written, or not opened at all.

TEST(ReadOnlyAttribute, CheckReadsItAndRepairCannotOpenIt)
{
    TempDir dir;
    const auto target = dir / "orvalis.exe";
    const Bytes original = both_wrong();
    testing::write_file(target, original);
    testing::Attributes read_only(target, FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(read_only.held());

    const RunResult check = testing::run_program(KORVEL_BINARY, {"--check", utf8(target)});
    ASSERT_TRUE(check.exited) << check.errors;
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_EQ(check.output, banner + both_wrong_check);
    EXPECT_EQ(testing::read_file(target), original);

    const RunResult repair = testing::run_program(KORVEL_BINARY, {utf8(target)});
    ASSERT_TRUE(repair.exited) << repair.errors;
    EXPECT_EQ(repair.exit_status, 255);
    EXPECT_EQ(repair.output, banner + cannot_open_for_writing(utf8(target)));
    EXPECT_EQ(testing::read_file(target), original);
}

// Holds a file open with no sharing, as a program that keeps its file to
// itself does: nobody else can open it, for reading or for writing, while
// it is still listed in its folder.
class HeldExclusively {
public:
    explicit HeldExclusively(const std::filesystem::path& path)
        : handle_(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~HeldExclusively()
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    HeldExclusively(const HeldExclusively&) = delete;
    HeldExclusively& operator=(const HeldExclusively&) = delete;

    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// True when a second open of `path` for reading is refused, as it must be
// while a HeldExclusively has it.
bool sharing_is_enforced(const std::filesystem::path& path)
{
    const HANDLE other = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    }
    ::CloseHandle(other);
    return false;
}

TEST(HeldFile, CheckCannotOpenItForReadingAndRepairForWriting)
{
    TempDir dir;
    const auto target = dir / "orvalis.exe";
    const Bytes original = both_wrong();
    testing::write_file(target, original);
    {
        const HeldExclusively holder(target);
        ASSERT_TRUE(holder.held());
        if (!sharing_is_enforced(target)) {
            GTEST_SKIP() << "this host lets a file held without sharing be opened again";
        }

        const RunResult check = testing::run_program(KORVEL_BINARY, {"--check", utf8(target)});
        ASSERT_TRUE(check.exited) << check.errors;
        EXPECT_EQ(check.exit_status, 255);
        EXPECT_EQ(check.output, banner + cannot_open_for_reading(utf8(target)));

        const RunResult repair = testing::run_program(KORVEL_BINARY, {utf8(target)});
        ASSERT_TRUE(repair.exited) << repair.errors;
        EXPECT_EQ(repair.exit_status, 255);
        EXPECT_EQ(repair.output, banner + cannot_open_for_writing(utf8(target)));
    }
    EXPECT_EQ(testing::read_file(target), original);
}

// ---------------------------------------------------------------------------
// The read-only open of the platform layer.

// A standard output handle that is closed, or a value that never was a
// handle, counts as no output at all: the text is dropped and every call
// succeeds, as on POSIX, where a closed stream gets the null device. (A
// parent under Wine cannot hand a child such a handle: Wine puts none in
// its place, so this is shown in this process.) The C runtime's own
// descriptor 1 is pointed at a pipe meanwhile, so text that still went out
// through it would show there.
TEST(ConsoleSetup, ClosedOrInvalidOutputHandleIsNoOutput)
{
    std::fflush(stdout);
    const HANDLE original = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const int saved_fd = ::_dup(1);
    ASSERT_GE(saved_fd, 0);
    HANDLE seen_read = nullptr;
    HANDLE seen_write = nullptr;
    ASSERT_NE(::CreatePipe(&seen_read, &seen_write, nullptr, 1 << 16), 0);
    const int seen_fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(seen_write), 0);
    ASSERT_GE(seen_fd, 0);
    ASSERT_EQ(::_dup2(seen_fd, 1), 0);

    HANDLE dead_read = nullptr;
    HANDLE dead_write = nullptr;
    ASSERT_NE(::CreatePipe(&dead_read, &dead_write, nullptr, 0), 0);
    ::CloseHandle(dead_write);  // its value now names nothing
    ::CloseHandle(dead_read);
    std::vector<int> printed;
    std::vector<int> flushed;
    for (const HANDLE handle : {dead_write, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x0FFFFFF0))}) {
        ::SetStdHandle(STD_OUTPUT_HANDLE, handle);
        console.setup();
        printed.push_back(console.print("\nFile \"", L"x.exe", "\" not found\n"));
        flushed.push_back(console.flush());
    }
    DWORD waiting = 0;
    const BOOL peeked = ::PeekNamedPipe(seen_read, nullptr, 0, nullptr, &waiting, nullptr);

    ::_dup2(saved_fd, 1);
    ::_close(saved_fd);
    ::_close(seen_fd);
    ::CloseHandle(seen_read);
    ::SetStdHandle(STD_OUTPUT_HANDLE, original);
    console.setup();

    EXPECT_EQ(printed, (std::vector<int>{0, 0}));
    EXPECT_EQ(flushed, (std::vector<int>{0, 0}));
    ASSERT_NE(peeked, 0);
    EXPECT_EQ(waiting, 0u) << "text went out through a handle that names nothing";
}

TEST(OpenReadOnly, ReadOnlyFileReadsButTakesNoWrite)
{
    TempDir dir;
    const auto target = dir / "target.bin";
    const Bytes content = testing::random_bytes(300, 6);
    testing::write_file(target, content);
    testing::Attributes read_only(target, FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(read_only.held());

    const platform::FileHandle file = files.open_read_only(target.c_str());
    ASSERT_GE(file, 0);
    EXPECT_EQ(files.file_length(file), 300);
    Bytes got(content.size());
    ASSERT_EQ(files.seek(file, 0), 0);
    EXPECT_EQ(files.read(file, got.data(), got.size()), 300);
    EXPECT_EQ(got, content);
    ASSERT_EQ(files.seek(file, 10), 0);
    const std::uint8_t byte = static_cast<std::uint8_t>(content[10] ^ 0xFF);
    EXPECT_EQ(files.write(file, &byte, 1), -1);
    EXPECT_EQ(files.close(file), 0);
    EXPECT_EQ(testing::read_file(target), content);
}

TEST(OpenReadOnly, WritableFileTakesNoWriteEither)
{
    TempDir dir;
    const auto target = dir / "target.bin";
    const Bytes content = testing::random_bytes(100, 7);
    testing::write_file(target, content);

    const platform::FileHandle file = files.open_read_only(target.c_str());
    ASSERT_GE(file, 0);
    const std::uint8_t byte = static_cast<std::uint8_t>(content[0] ^ 0xFF);
    EXPECT_EQ(files.write(file, &byte, 1), -1);
    EXPECT_EQ(files.close(file), 0);
    EXPECT_EQ(testing::read_file(target), content);
}

TEST(OpenReadOnly, MissingFolderDeviceAndHeldFileAreRefused)
{
    TempDir dir;
    const auto missing = dir / "missing.bin";
    EXPECT_EQ(files.open_read_only(missing.c_str()), platform::no_file);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(files.open_read_only(dir.path().c_str()), platform::no_file);
    EXPECT_EQ(files.open_read_only(L"NUL"), platform::no_file);

    const auto held = dir / "held.bin";
    testing::write_file(held, Bytes(16, 0x5A));
    const HeldExclusively holder(held);
    ASSERT_TRUE(holder.held());
    if (!sharing_is_enforced(held)) {
        GTEST_SKIP() << "this host lets a file held without sharing be opened again";
    }
    EXPECT_EQ(files.open_read_only(held.c_str()), platform::no_file);
    EXPECT_EQ(files.open_read_write(held.c_str()), platform::no_file);
}

// ---------------------------------------------------------------------------
// The own-window wait.

// This program's output goes to CTest, not to a console window made for it,
// so there is no window to keep open.
TEST(OwnWindow, NotForThisTestProgram)
{
    ASSERT_TRUE(console_set_up);
    EXPECT_FALSE(console.is_own_window());
}

}  // namespace
}  // namespace korvel
