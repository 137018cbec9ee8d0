// The driver's console through the platform seam: messages that cannot be
// written make the status 255 without changing what happens to the file,
// and a console window made for korvel alone waits for a key after the
// last message.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cli/driver.hpp"
#include "cli/messages.hpp"
#include "patcher/patcher.hpp"
#include "tests/data/blocks.hpp"
#include "tests/faults/driver_under.hpp"
#include "tests/faults/injector.hpp"
#include "tests/faults/sweep.hpp"
#include "tests/support/files.hpp"
#include "tests/support/reference_matcher.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::faults::Call;
using testing::faults::DriverRun;
using testing::faults::Fault;
using testing::faults::Plan;

// A folder with target.exe, both tables wrong; each case names the
// arguments after the program name, where "TARGET" stands for its path.
struct CommandCase {
    // Becomes the last part of the test's name, so GoogleTest needs it unique and made of letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> arguments;
    int status;  // with every message written
    // Chooses the bytes expected afterwards: both tables repaired, or the file exactly as it was
    // planted.
    bool repairs;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure output instead
// of a raw byte dump.
void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::vector<CommandCase>& command_cases()
{
    static const std::vector<CommandCase> cases = {
        {"Repair", {"TARGET"}, exit_ok, true},
        {"Check", {"--check", "TARGET"}, exit_would_fix, false},
        {"Usage", {"/?"}, exit_ok, false},
        {"Help", {"-h"}, exit_ok, false},
        {"Version", {"--version"}, exit_ok, false},
        {"NoArgument", {}, exit_ok, false},
        {"NotFound", {"TARGET.missing"}, exit_ok, false},
    };
    return cases;
}

// Must give the same bytes on each call, since the tests compare a run's result with a second
// call. The 32-byte AY table has 18 bytes before the first block's end and 14 after; the 64-byte
// YM table has 29 before the second block's end and 35 after.
Bytes target_bytes()
{
    Bytes file = testing::random_bytes(80'000, 31);
    testing::plant(file, testing::block_end(0) - 18, testing::with_wrong_low_bytes(ay_table));
    testing::plant(file, testing::block_end(1) - 29, testing::with_wrong_low_bytes(ym_table));
    return file;
}

// The expected repair comes from the reference matcher, not from the driver under test, and is
// applied in place, AY first and then YM.
Bytes repaired_bytes()
{
    Bytes file = target_bytes();
    testing::reference_fix(file, ay_table);
    testing::reference_fix(file, ym_table);
    return file;
}

// Each run gets its own folder and a freshly planted file, so a repair made by one run can't reach
// the next. The folder goes away on return; callers judge the file by the bytes kept in the
// returned run.
DriverRun run_case(const CommandCase& c, const Plan& plan)
{
    testing::TempDir folder;
    const fs::path target = folder / "target.exe";
    std::vector<fs::path> arguments;
    for (const std::string& argument : c.arguments) {
        // Text after the placeholder is kept, so "TARGET.missing" becomes the path of target.exe
        // followed by ".missing", which names no file in the folder. Arguments without the
        // placeholder, such as "--check", pass unchanged.
        const std::string::size_type at = argument.find("TARGET");
        arguments.emplace_back(at == std::string::npos
                                   ? argument
                                   : target.string() + argument.substr(at + std::string("TARGET").size()));
    }
    return testing::faults::run_driver_under(plan, target, target_bytes(), arguments);
}

class DriverConsole : public ::testing::TestWithParam<CommandCase> {};

// Each message in turn is lost, then the final flush fails.
TEST_P(DriverConsole, LostOutputGives255AndChangesNothingElse)
{
    const CommandCase& c = GetParam();
    const DriverRun clean = run_case(c, Plan{});
    ASSERT_EQ(clean.status, c.status);
    ASSERT_EQ(clean.after, c.repairs ? repaired_bytes() : target_bytes());
    const std::size_t printed = clean.record.messages.size();

    for (const Call call : {Call::print, Call::console_flush}) {
        const int faulted = testing::faults::sweep_calls(
            testing::faults::plan_for({call, Fault::error}), [&](const Plan& plan) { return run_case(c, plan); },
            [&](const DriverRun& run, int n) {
                // The sweep ends with a run whose planned call number is never reached; it must
                // end like the clean run.
                if (!run.record.injected) {
                    EXPECT_EQ(run.status, c.status);
                    return;
                }
                EXPECT_EQ(run.status, exit_failure);
                EXPECT_EQ(run.after, clean.after) << "the file must fare as with every message written";
                // The other messages still went out, in their order.
                const std::size_t lost = call == Call::print ? 1 : 0;
                // A message whose print failed is not in the record, while a failed flush removes
                // none. This must hold before the loop below indexes the record.
                ASSERT_EQ(run.record.messages.size() + lost, printed);
                // m walks the clean run's messages and k the faulted run's. With three messages
                // and n = 2, m = 1 is skipped, so the faulted run's message 1 is compared with the
                // clean run's message 2.
                for (std::size_t m = 0, k = 0; m < printed; ++m) {
                    if (call == Call::print && m == static_cast<std::size_t>(n - 1)) {
                        continue;
                    }
                    EXPECT_EQ(run.record.messages[k++].text(), clean.record.messages[m].text());
                }
            },
            101);
        // Every message, and the flush at the end, can be lost.
        EXPECT_EQ(faulted, call == Call::print ? static_cast<int>(printed) : clean.record.console_flushes);
    }
}

TEST_P(DriverConsole, OwnConsoleWindowWaitsForAKeyAfterTheLastMessage)
{
    const CommandCase& c = GetParam();
    const DriverRun shared = run_case(c, Plan{});
    EXPECT_EQ(shared.record.key_waits, 0);
    ASSERT_FALSE(shared.record.messages.empty());
    // The prompt must be absent here, or the one extra message expected below would prove nothing.
    EXPECT_NE(shared.record.messages.back().text(), messages::press_any_key);

    Plan plan;
    // No fault is planned, so the window's ownership is the only difference between the two runs.
    plan.own_console_window = true;
    const DriverRun own = run_case(c, plan);
    EXPECT_EQ(own.status, shared.status);
    EXPECT_EQ(own.after, shared.after);
    ASSERT_EQ(own.record.messages.size(), shared.record.messages.size() + 1);
    for (std::size_t m = 0; m < shared.record.messages.size(); ++m) {
        EXPECT_EQ(own.record.messages[m].text(), shared.record.messages[m].text());
    }
    EXPECT_EQ(own.record.messages.back().text(), messages::press_any_key);
    EXPECT_EQ(own.record.key_waits, 1);
    EXPECT_TRUE(own.record.waited_after_flush) << "the verdict must be on screen before the wait";
    EXPECT_FALSE(own.record.printed_after_wait);
}

INSTANTIATE_TEST_SUITE_P(Commands, DriverConsole, ::testing::ValuesIn(command_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace korvel
