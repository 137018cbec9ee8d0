// korvel.exe as a DOS user meets it: every command-line case and every kind
// of directory entry, on a FAT floppy image on each DOS machine, the whole
// output compared byte for byte (CR LF line ends) with its ERRORLEVEL, and
// the files' bytes read back from the image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"
#include "tests/dos/dos_cases.hpp"
#include "tests/dos/on_each_dos.hpp"

namespace korvel::testing {
namespace {

class DosCommandLine : public OnEachDos {};

// All rows share one floppy and run in table order, so a row sees what earlier rows changed.
// FIX.EXE depends on this: it is repaired, repaired again with nothing left to do, then checked.
TEST_P(DosCommandLine, EveryCaseOnFatMediaGivesItsExactTextAndStatus)
{
    const auto machine = start_machine();
    DosMachine& dos = *machine;
    // The letter differs between the machines, so rows that name a drive build their path and
    // expected text from it.
    const std::string floppy = dos.floppy_drive();
    // The label is itself a root folder entry; one row passes its name as a path and expects it
    // not to be found.
    dos.format_floppy("LABEL");
    const Layout layout = typical_target();
    const Bytes target = build_file(layout);
    const Bytes repaired = build_repaired(layout);
    // Nearly every row that opens a good file has its own copy, so a repair in one row cannot
    // change what another finds. A new row that repairs a file needs a new name here.
    for (const char* name : {"FIX.EXE", "CHK.EXE", "RO.EXE", "ARC.EXE", "HID.EXE", "SYS.EXE", "NUL1.EXE",
                             "TAIL.EXE", "ORDER.EXE", "QUOTED.EXE", "BLANKS.EXE"}) {
        dos.put(name, target);
    }
    dos.put("EMPTY.EXE", Bytes{});
    dos.make_folder("DIR");
    // The folder must be on the image before a file can be copied into it.
    dos.put("DIR\\IN.EXE", target);
    dos.make_folder("HIDDIR");
    dos.set_attributes("RO.EXE", "+r");
    dos.set_attributes("ARC.EXE", "+a");
    dos.set_attributes("HID.EXE", "+h");
    dos.set_attributes("SYS.EXE", "+s");
    dos.set_attributes("HIDDIR", "+h");
    // Cut short on the disk after its first cluster (512 bytes): reads end
    // early, long before the size in its folder entry.
    dos.put("CUT.EXE", target);
    // The repair row and the check row each get a cut file, so neither depends on what the other
    // did.
    dos.put("CUTCHK.EXE", target);
    dos.cut_after_first_cluster("CUT.EXE");
    dos.cut_after_first_cluster("CUTCHK.EXE");

    // A check of an unrepaired file reports TABLE_FIXED for each table although it writes nothing:
    // CHK.EXE and BLANKS.EXE must still hold their first bytes at the end.
    const CheckVerdict ay_differs = verdict_at(TABLE_FIXED, layout.ay_at);
    const CheckVerdict ym_differs = verdict_at(TABLE_FIXED, layout.ym_at);
    const std::string both_fixed = passes_output(TABLE_FIXED, TABLE_FIXED);
    const std::string both_right = passes_output(TABLE_ALREADY_RIGHT, TABLE_ALREADY_RIGHT);

    // A row holds its title, the command, the exact output and the status. A path that is not
    // found still ends with 0; 1 marks a check that found tables to repair, and 255 a file that
    // could not be read through or opened for writing. The last row sends its output to NUL, so
    // its text is expected empty and only the bytes of NUL1.EXE, compared below, show that the
    // repair took place.
    const std::vector<DosCase> cases = {
        {"no argument", {""}, no_argument_output(), "0"},
        {"/?", {"/?"}, usage_output(), "0"},
        {"/help", {"/help"}, usage_output(), "0"},
        {"/HELP", {"/HELP"}, usage_output(), "0"},
        {"/hElP", {"/hElP"}, usage_output(), "0"},
        {"/?x is a path", {"/?x"}, not_found_output("/?x"), "0"},
        {"/helpx is a path", {"/helpx"}, not_found_output("/helpx"), "0"},
        {"-h", {"-h"}, help_output(), "0"},
        {"--help", {"--help"}, help_output(), "0"},
        {"--version", {"--version"}, version_output(), "0"},
        {"usage first, target ignored", {"/? ORDER.EXE"}, usage_output(), "0"},
        {"target first, later arguments ignored", {"TAIL.EXE /?"}, both_fixed, "0"},
        {"missing file", {"NOSUCH.EXE"}, not_found_output("NOSUCH.EXE"), "0"},
        {"quotes group and are dropped", {"\"NO SUCH.EXE\" FIX.EXE"}, not_found_output("NO SUCH.EXE"), "0"},
        {"a quoted target", {"\"QUOTED.EXE\""}, both_fixed, "0"},
        {"blanks around the target", {"   BLANKS.EXE   --check   "}, check_output(ay_differs, ym_differs), "1"},
        {"percent sign printed as it stands", {"NO%S.EXE"}, not_found_output("NO%S.EXE"), "0"},
        {"folder that does not exist", {"NODIR\\X.EXE"}, not_found_output("NODIR\\X.EXE"), "0"},
        {"drive that does not exist", {"Q:\\X.EXE"}, not_found_output("Q:\\X.EXE"), "0"},
        {"a folder", {"DIR"}, not_found_output("DIR"), "0"},
        {"a hidden folder", {"HIDDIR"}, not_found_output("HIDDIR"), "0"},
        {"the volume label", {floppy + "\\LABEL"}, not_found_output(floppy + "\\LABEL"), "0"},
        {"hidden file", {"HID.EXE"}, not_found_output("HID.EXE"), "0"},
        {"system file", {"SYS.EXE"}, not_found_output("SYS.EXE"), "0"},
        {"* is never a pattern", {"*.EXE"}, not_found_output("*.EXE"), "0"},
        {"? is never a pattern", {"FI?.EXE"}, not_found_output("FI?.EXE"), "0"},
        {"the NUL device", {"NUL"}, not_found_output("NUL"), "0"},
        {"the NUL device on a drive", {floppy + "\\NUL"}, not_found_output(floppy + "\\NUL"), "0"},
        {"the console device", {"CON"}, not_found_output("CON"), "0"},
        {"a file that ends early on the disk", {"CUT.EXE"}, passes_output(TABLE_IO_ERROR, TABLE_IO_ERROR), "255"},
        {"a check of a file that ends early", {"--check CUTCHK.EXE"},
         check_output({.result = TABLE_IO_ERROR}, {.result = TABLE_IO_ERROR}), "255"},
        {"--check of a missing file", {"--check NOSUCH.EXE"}, not_found_output("NOSUCH.EXE"), "0"},
        {"empty file", {"EMPTY.EXE"}, passes_output(TABLE_NOT_FOUND, TABLE_NOT_FOUND), "0"},
        {"--check first", {"--check CHK.EXE"}, check_output(ay_differs, ym_differs), "1"},
        {"--check after the path", {"CHK.EXE --check"}, check_output(ay_differs, ym_differs), "1"},
        {"read-only file cannot be opened for writing", {"RO.EXE"}, cannot_open_output("RO.EXE"), "255"},
        {"read-only file is checked", {"--check RO.EXE"}, check_output(ay_differs, ym_differs), "1"},
        {"archive file", {"ARC.EXE"}, both_fixed, "0"},
        {"repair", {"FIX.EXE"}, both_fixed, "0"},
        {"second repair", {"FIX.EXE"}, both_right, "0"},
        {"check after the repair", {"--check FIX.EXE"},
         check_output(verdict_at(TABLE_ALREADY_RIGHT, layout.ay_at), verdict_at(TABLE_ALREADY_RIGHT, layout.ym_at)),
         "0"},
        {"path through a folder, drive and all", {floppy + "\\DIR\\IN.EXE"}, both_fixed, "0"},
        {"output to the NUL device", {"NUL1.EXE", "NUL"}, "", "0"},
    };

    run_and_expect(dos, cases);
    // A fatal assertion inside a helper leaves only the helper. Without this return the test would
    // go on to compare files after a run that already failed.
    if (::testing::Test::HasFatalFailure()) {
        return;
    }

    // What each file holds afterwards: repaired where korvel said so, the
    // bytes it had everywhere else.
    struct Afterwards {
        const char* name;
        // Refers to `target` or `repaired` without copying, so both must outlive the loop.
        const Bytes& bytes;
    };
    // TAIL.EXE is repaired because its path came before "/?", while ORDER.EXE keeps its bytes
    // because "/?" came first. FIX.EXE must equal one repair although it was run twice, and
    // RO.EXE, HID.EXE and SYS.EXE must be untouched.
    for (const Afterwards& after : {Afterwards{"FIX.EXE", repaired}, Afterwards{"ARC.EXE", repaired},
                                    Afterwards{"TAIL.EXE", repaired}, Afterwards{"NUL1.EXE", repaired},
                                    Afterwards{"DIR\\IN.EXE", repaired}, Afterwards{"CHK.EXE", target},
                                    Afterwards{"RO.EXE", target}, Afterwards{"HID.EXE", target},
                                    Afterwards{"SYS.EXE", target}, Afterwards{"ORDER.EXE", target},
                                    Afterwards{"QUOTED.EXE", repaired}, Afterwards{"BLANKS.EXE", target}}) {
        SCOPED_TRACE(after.name);
        // Comparing inside EXPECT_TRUE keeps the files' bytes out of a failure message; the trace
        // above names the file.
        EXPECT_TRUE(dos.get(after.name) == after.bytes);
    }
    // An empty file must stay empty: a repair that finds no table may not add bytes.
    EXPECT_TRUE(dos.get("EMPTY.EXE").empty());
}

KORVEL_ON_EACH_DOS(DosCommandLine);

}  // namespace
}  // namespace korvel::testing
