// korvel.exe on the FreeDOS kernel, unattended, where a real DOS kernel
// differs from DOSBox: DOS's critical error on a write-protected floppy and
// on an empty drive, Ctrl-C typed during a run, a DOS that reports an older
// version, and what the console shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"
#include "tests/dos/dos_cases.hpp"
#include "tests/dos/freedos_machine.hpp"
#include "tests/support/expected_messages.hpp"

namespace korvel::testing {
namespace {

class FreeDos : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = dos_system_missing(DosSystem::freedos);
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
};

// The AY table to repair, the YM table right.
const Layout ay_wrong{.size = 40'000, .ay = Planted::low_bytes_wrong, .ay_at = 1'000, .ym = Planted::exact,
                      .ym_at = 20'000, .seed = 31};
const Layout both_right{.size = 40'000, .ay = Planted::exact, .ay_at = 3'000, .ym = Planted::exact, .ym_at = 30'000,
                        .seed = 32};
const Layout both_wrong{.size = 40'000, .ay = Planted::high_bytes_nudged, .ay_at = 17'000,
                        .ym = Planted::low_bytes_wrong, .ym_at = 5'000, .seed = 33};

// A write that DOS cannot put on the disk is a read/write error, never
// "fixed"; nobody is asked at the screen, and the floppy keeps its bytes.
TEST_F(FreeDos, WriteProtectedFloppyNeverHoldsUpABatchNorClaimsARepair)
{
    FreeDosMachine dos;
    dos.format_floppy();
    dos.put("AY.EXE", build_file(ay_wrong));
    dos.put("RIGHT.EXE", build_file(both_right));
    dos.put("BOTH.EXE", build_file(both_wrong));
    dos.set_floppy_state(FloppyState::write_protected);
    const std::vector<DosCase> cases = {
        {"repair", {"AY.EXE"}, passes_output(TABLE_IO_ERROR, TABLE_ALREADY_RIGHT), "255"},
        {"check", {"--check AY.EXE"},
         check_output(verdict_at(TABLE_FIXED, ay_wrong.ay_at), verdict_at(TABLE_ALREADY_RIGHT, ay_wrong.ym_at)), "1"},
        {"no repair needed", {"RIGHT.EXE"}, passes_output(TABLE_ALREADY_RIGHT, TABLE_ALREADY_RIGHT), "0"},
        {"both tables wrong", {"BOTH.EXE"}, passes_output(TABLE_IO_ERROR, TABLE_IO_ERROR), "255"},
        {"both tables wrong, checked", {"--check BOTH.EXE"},
         check_output(verdict_at(TABLE_FIXED, both_wrong.ay_at), verdict_at(TABLE_FIXED, both_wrong.ym_at)), "1"},
        {"the repair again", {"AY.EXE"}, passes_output(TABLE_IO_ERROR, TABLE_ALREADY_RIGHT), "255"},
    };
    run_and_expect(dos, cases);
    EXPECT_TRUE(dos.get("AY.EXE") == build_file(ay_wrong));
    EXPECT_TRUE(dos.get("RIGHT.EXE") == build_file(both_right));
    EXPECT_TRUE(dos.get("BOTH.EXE") == build_file(both_wrong));
}

// A drive with no disk in it hides what may be a file: the can't-open
// message and 255, never "not found", and the batch goes on.
TEST_F(FreeDos, EmptyDriveIsAnErrorNotAMissingFile)
{
    FreeDosMachine dos;
    dos.set_floppy_state(FloppyState::no_disk);
    dos.put_on_c("AFTER.EXE", build_file(ay_wrong));
    const std::vector<DosCase> cases = {
        {"repair", {"B:\\T.EXE"}, cannot_open_output("B:\\T.EXE"), "255"},
        {"check", {"--check B:\\T.EXE"}, cannot_open_for_reading_output("B:\\T.EXE"), "255"},
        {"through a folder", {"B:\\DIR\\T.EXE"}, cannot_open_output("B:\\DIR\\T.EXE"), "255"},
        {"a file on C: afterwards", {"C:\\AFTER.EXE"}, passes_output(TABLE_FIXED, TABLE_ALREADY_RIGHT), "0"},
    };
    run_and_expect(dos, cases);
    EXPECT_TRUE(dos.get_from_c("AFTER.EXE") == build_repaired(ay_wrong));
}

// Ctrl-C ends korvel at once with 255, the status of lost verdicts: during
// a long search nothing is written; during a repair whose AY table is
// already fixed, that verdict is shown and the YM table is left as it was.
// A pass over 16 MiB takes seconds (about 7 here), and Ctrl-C comes 1 s
// after korvel starts, so it lands in a search even on a much faster host.
TEST_F(FreeDos, CtrlCEndsTheRunWithTheStatusOfLostVerdicts)
{
    constexpr std::size_t size = 16 * 1024 * 1024;
    const Layout long_search{.size = size, .ay = Planted::low_bytes_wrong, .ay_at = size - 5'000,
                             .ym = Planted::high_bytes_nudged, .ym_at = size - 1'000, .seed = 41};
    const Layout during_repair{.size = size, .ay = Planted::low_bytes_wrong, .ay_at = 100,
                               .ym = Planted::high_bytes_nudged, .ym_at = size - 1'000, .seed = 42};
    Layout only_ay_repaired = during_repair;
    only_ay_repaired.ay = Planted::exact;

    FreeDosMachine dos;
    dos.put_on_c("SEARCH.EXE", build_file(long_search));
    dos.put_on_c("REPAIR.EXE", build_file(during_repair));
    dos.put_on_c("CHECK.EXE", build_file(long_search));
    dos.put_on_c("AFTER.EXE", build_file(ay_wrong));
    const std::vector<DosCase> cases = {
        {"during a long search", {"C:\\SEARCH.EXE", "", 1.0}, version_output(), "255"},
        {"during a repair", {"C:\\REPAIR.EXE", "", 1.0}, version_output() + expected::ay_fixed, "255"},
        {"during a check", {"--check C:\\CHECK.EXE", "", 1.0}, version_output(), "255"},
        {"a run afterwards", {"C:\\AFTER.EXE"}, passes_output(TABLE_FIXED, TABLE_ALREADY_RIGHT), "0"},
    };
    run_and_expect(dos, cases);
    EXPECT_TRUE(dos.get_from_c("SEARCH.EXE") == build_file(long_search));
    EXPECT_TRUE(dos.get_from_c("REPAIR.EXE") == build_file(only_ay_repaired));
    EXPECT_TRUE(dos.get_from_c("AFTER.EXE") == build_repaired(ay_wrong));
}

// A DOS that reports 3.20 has no commit call: a repair is put on the disk
// by closing a duplicate handle, and a write the disk refuses still fails.
TEST_F(FreeDos, DosWithoutTheCommitCallStillCommitsOrFailsTheRepair)
{
    FreeDosMachine dos;
    dos.add_config_line("VERSION=3.20");
    dos.format_floppy();
    dos.put("AY.EXE", build_file(ay_wrong));
    dos.set_floppy_state(FloppyState::write_protected);
    dos.put_on_c("AY.EXE", build_file(ay_wrong));
    const std::vector<DosCase> cases = {
        {"repair on C:", {"C:\\AY.EXE"}, passes_output(TABLE_FIXED, TABLE_ALREADY_RIGHT), "0"},
        {"C: checked afterwards", {"--check C:\\AY.EXE"},
         check_output(verdict_at(TABLE_ALREADY_RIGHT, ay_wrong.ay_at), verdict_at(TABLE_ALREADY_RIGHT, ay_wrong.ym_at)),
         "0"},
        {"repair on a write-protected floppy", {"AY.EXE"}, passes_output(TABLE_IO_ERROR, TABLE_ALREADY_RIGHT), "255"},
    };
    run_and_expect(dos, cases);
    EXPECT_TRUE(dos.get_from_c("AY.EXE") == build_repaired(ay_wrong));
    EXPECT_TRUE(dos.get("AY.EXE") == build_file(ay_wrong));
}

// Before DOS 3.1 a disk fault could only end korvel, perhaps between a
// write and its read-back: korvel opens nothing for writing there, and a
// check still reads. A disk fault during a check (an empty drive) ends
// korvel through DOS's abort: no verdict at all, never a false one, and the
// batch goes on.
TEST_F(FreeDos, DosBefore31IsCheckedButNeverWritten)
{
    FreeDosMachine dos;
    dos.add_config_line("VERSION=3.00");
    dos.set_floppy_state(FloppyState::no_disk);
    dos.put_on_c("AY.EXE", build_file(ay_wrong));
    const std::vector<DosCase> cases = {
        {"repair", {"C:\\AY.EXE"}, cannot_open_output("C:\\AY.EXE"), "255"},
        {"check", {"--check C:\\AY.EXE"},
         check_output(verdict_at(TABLE_FIXED, ay_wrong.ay_at), verdict_at(TABLE_ALREADY_RIGHT, ay_wrong.ym_at)), "1"},
    };
    run_and_expect(dos, cases);
    EXPECT_TRUE(dos.get_from_c("AY.EXE") == build_file(ay_wrong));

    const std::vector<DosResult> aborted = dos.run({{"--check B:\\T.EXE"}, {"--check C:\\AY.EXE"}});
    ASSERT_EQ(aborted.size(), 2u);
    for (const char* verdict : {"AY-table", "YM-table", "not found", "Can't open"}) {
        EXPECT_EQ(aborted[0].output.find(verdict), std::string::npos) << verdict;
    }
    EXPECT_NE(aborted[0].status, "") << "the run after the fault never ended";
    EXPECT_EQ(aborted[1].output, crlf(cases[1].expected_output)) << "the batch did not go on";
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        std::string line = text.substr(start, end - start);
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// With BREAK=OFF, DOS notices a Ctrl-C typed during the search only when
// korvel shows the verdict of the table it has just written: inside the
// stretch where a break is held. The verdict still reaches the screen, in
// full, after DOS's "^C", and only then does korvel end, with 255; the YM
// pass never runs.
TEST_F(FreeDos, CtrlCNoticedAtARepairsVerdictWaitsForThatVerdict)
{
    constexpr std::size_t size = 16 * 1024 * 1024;
    const Layout late_tables{.size = size, .ay = Planted::low_bytes_wrong, .ay_at = size - 5'000,
                             .ym = Planted::high_bytes_nudged, .ym_at = size - 1'000, .seed = 43};
    Layout only_ay_repaired = late_tables;
    only_ay_repaired.ay = Planted::exact;

    FreeDosMachine dos;
    dos.set_break_on_every_call(false);
    dos.put_on_c("LATE.EXE", build_file(late_tables));
    std::vector<std::string> statuses;
    const std::vector<std::string> screen = dos.run_on_screen({{"C:\\LATE.EXE", "", 1.0}}, statuses);
    EXPECT_EQ(statuses, (std::vector<std::string>{"255"}));

    std::vector<std::string> expected = lines_of(version_output());
    expected.push_back("^C");
    for (const std::string& line : lines_of(expected::ay_fixed)) {
        expected.push_back(line);
    }
    ASSERT_GE(screen.size(), expected.size());
    for (std::size_t row = 0; row < screen.size(); ++row) {
        EXPECT_EQ(screen[row], row < expected.size() ? expected[row] : "") << "row " << row;
    }
    EXPECT_TRUE(dos.get_from_c("LATE.EXE") == build_file(only_ay_repaired));
}

// What a person at the screen sees: the banner, the verdicts, and a file
// name with control bytes shown escaped, so it cannot recolour the screen
// or ring the bell.
TEST_F(FreeDos, ConsoleShowsTheBannerTheVerdictsAndEscapedNames)
{
    FreeDosMachine dos;
    dos.put_on_c("AY.EXE", build_file(ay_wrong));
    std::vector<std::string> statuses;
    const std::vector<std::string> screen = dos.run_on_screen({{"C:\\AY.EXE"}, {"\x1B[31mRED\x07.EXE"}}, statuses);
    EXPECT_EQ(statuses, (std::vector<std::string>{"0", "0"}));

    const std::vector<std::string> expected =
        lines_of(passes_output(TABLE_FIXED, TABLE_ALREADY_RIGHT) + not_found_output("\\x1B[31mRED\\x07.EXE"));
    ASSERT_GE(screen.size(), expected.size());
    for (std::size_t row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(screen[row], expected[row]) << "row " << row;
    }
    for (std::size_t row = expected.size(); row < screen.size(); ++row) {
        EXPECT_EQ(screen[row], "") << "row " << row;
    }
    EXPECT_TRUE(dos.get_from_c("AY.EXE") == build_repaired(ay_wrong));
}

}  // namespace
}  // namespace korvel::testing
