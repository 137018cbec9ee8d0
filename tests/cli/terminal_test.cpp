// On a terminal korvel's output is unbuffered: each message reaches the
// screen in one piece before the next step starts.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "words/words.hpp"
#include "tests/cli/cli_support.hpp"

namespace korvel::testing {
namespace {

// The terminal starts with its output suspended (as after Ctrl-S), so
// korvel's first write to it blocks, and while it is blocked nothing after
// that write has happened. A buffered korvel would write nothing until its
// end, after the repair.
TEST(Terminal, BannerGoesOutWholeBeforeTheTargetIsTouched)
{
#if defined(KORVEL_TEST_EMULATED)
    GTEST_SKIP() << "under an emulator the pending system call shown is the emulator's own";
#endif
    if (!pending_writes_visible()) {
        GTEST_SKIP() << "this system does not show a process's pending system call";
    }
    TempDir dir;
    const Layout layout = typical_target();
    write_file(dir / "target.exe", build_file(layout));

    RunOptions options;
    options.output_to = OutputTo::terminal;
    options.terminal_suspended = true;
    options.working_directory = dir.path();
    Child korvel(korvel_binary(), {"target.exe"}, options);

    std::optional<PendingWrite> blocked;
    for (int poll = 0; poll < 20'000; ++poll) {
        blocked = pending_write(korvel.process_id());
        if (blocked && blocked->fd == 1) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(blocked && blocked->fd == 1) << "korvel never wrote to standard output";
    EXPECT_EQ(blocked->size, std::string(words::banner).size());
    EXPECT_EQ(read_file(dir / "target.exe"), build_file(layout));

    korvel.resume_terminal();
    const RunResult run = korvel.wait();
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.output, passes_output(TABLE_FIXED, TABLE_FIXED));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(dir / "target.exe"), build_repaired(layout));
}

}  // namespace
}  // namespace korvel::testing
