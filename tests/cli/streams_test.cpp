// Standard streams that are closed, full or gone: the repair is the same
// clean repair, no message text ever lands in the target, and a verdict
// that could not be written makes the exit status 255.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"

namespace korvel::testing {
namespace {

// A run in a folder holding target.exe with both tables wrong.
struct StreamCase {
    const char* name;
    std::vector<std::string> arguments;
    bool repairs;  // target.exe is repaired, else left as it was
    int status;    // with every message written
};

void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::vector<StreamCase>& stream_cases()
{
    static const std::vector<StreamCase> cases = {
        {"Repair", {"target.exe"}, true, 0},
        {"Check", {"--check", "target.exe"}, false, 1},
        {"Usage", {"/?"}, false, 0},
        {"Help", {"--help"}, false, 0},
        {"NoArgument", {}, false, 0},
        {"NotFound", {"missing.exe"}, false, 0},
    };
    return cases;
}

struct Folder {
    TempDir dir;
    Bytes original = build_file(typical_target());
    Bytes repaired = build_repaired(typical_target());
    Folder() { write_file(dir / "target.exe", original); }
    Bytes target() const { return read_file(dir / "target.exe"); }
};

class Streams : public ::testing::TestWithParam<StreamCase> {};

// With standard output closed, the target must not take its place: nothing
// of korvel's text may reach the file. The null device takes it instead, so
// the run ends as if its output had gone there.
TEST_P(Streams, ClosedStandardOutput)
{
    const StreamCase& c = GetParam();
    for (const bool all_three : {false, true}) {
        SCOPED_TRACE(all_three ? "all three standard streams closed" : "standard output closed");
        Folder folder;
        RunOptions options;
        options.working_directory = folder.dir.path();
        options.close_output = true;
        options.close_input = all_three;
        options.close_errors = all_three;
        const RunResult run = run_korvel(c.arguments, options);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exit_status, c.status);
        EXPECT_EQ(folder.target(), c.repairs ? folder.repaired : folder.original);
    }
}

// Output to the null device is written; to a full device every verdict is
// lost, so the status says so. Either way the file is as the run leaves it.
TEST_P(Streams, DeviceDecidesTheStatus)
{
    const StreamCase& c = GetParam();
    struct Device {
        const char* path;
        int status;
    };
    for (const Device device : {Device{"/dev/null", c.status}, Device{"/dev/full", 255}}) {
        SCOPED_TRACE(device.path);
        Folder folder;
        RunOptions options;
        options.working_directory = folder.dir.path();
        options.output_path = device.path;
        const RunResult run = run_korvel(c.arguments, options);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exit_status, device.status);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(folder.target(), c.repairs ? folder.repaired : folder.original);
    }
}

// A pipe whose reader has gone. With SIGPIPE ignored the write fails and
// the status is 255; with the default action the signal ends korvel, which
// writes its buffered verdicts only after the target is closed, so the
// repair is whole either way.
TEST_P(Streams, PipeWithoutReader)
{
    const StreamCase& c = GetParam();
    for (const bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
        Folder folder;
        RunOptions options;
        options.working_directory = folder.dir.path();
        options.output_to = OutputTo::pipe;
        options.pipe_reader_gone = true;
        options.ignore_broken_pipe = ignored;
        const RunResult run = run_korvel(c.arguments, options);
        if (ignored) {
            ASSERT_TRUE(run.exited);
            EXPECT_EQ(run.exit_status, 255);
        } else {
            EXPECT_FALSE(run.exited) << "status " << run.exit_status;
        }
        EXPECT_EQ(folder.target(), c.repairs ? folder.repaired : folder.original);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, Streams, ::testing::ValuesIn(stream_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace korvel::testing
