// A DOS machine for korvel.exe, behind one interface with two back ends:
// DOSBox, and the FreeDOS kernel booted in QEMU. Either way the machine has
// a FAT floppy image (made with mkfs.fat and mtools) for the cases' files,
// a drive C: holding KORVEL.EXE, and one start that runs a whole table of
// command lines from a batch file, collecting each one's output and
// ERRORLEVEL.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/files.hpp"

namespace korvel::testing {

// One run of korvel.exe: the command tail exactly as korvel receives it
// (a '%' is doubled in the batch file), and where its output goes: its own
// file on C: (read back), or a device such as NUL (not read).
struct DosCommand {
    std::string tail;
    std::string output_device = {};
    // FreeDOS only: Ctrl-C is typed this many seconds after korvel.exe
    // starts (0: never).
    double ctrl_c_after_seconds = 0;
};

struct DosResult {
    std::string output;  // the bytes korvel wrote, CR LF and all
    std::string status;  // "0", "1", "255", "other" (2 to 254), or "" when it never ended
};

// The line ends of a DOS text as a Linux run writes them.
std::string without_carriage_returns(const std::string& text);

enum class DosSystem { dosbox, freedos };

const char* dos_system_name(DosSystem system);
void PrintTo(DosSystem system, std::ostream* out);  // names it in test listings

// What this machine lacks to run `system`, in words ("" when nothing):
// such a test is skipped with this as its message.
std::string dos_system_missing(DosSystem system);

class DosMachine {
public:
    virtual ~DosMachine();
    DosMachine(const DosMachine&) = delete;
    DosMachine& operator=(const DosMachine&) = delete;

    // The drive the floppy is in, "A:" or "B:" (FreeDOS boots from A:).
    virtual std::string floppy_drive() const = 0;

    // A fresh 1.44 MB FAT floppy, with a volume label when given.
    void format_floppy(const std::string& volume_label = "");
    void put(const std::string& dos_name, const Bytes& bytes);  // a file on the floppy, e.g. "DIR\\T.EXE"
    void make_folder(const std::string& dos_name);
    void set_attributes(const std::string& dos_name, const std::string& attributes);  // "+h", "+s", "+r", "+a"
    Bytes get(const std::string& dos_name);                    // a file of the floppy after the run

    // Ends the cluster chain of a file in the floppy's root folder after
    // its first cluster, leaving its size in the folder entry as it was:
    // the file then ends early when read, as on a damaged disk.
    void cut_after_first_cluster(const std::string& dos_name);

    // Files at the top of drive C:, which holds more than a floppy.
    virtual void put_on_c(const std::string& dos_name, const Bytes& bytes) = 0;
    virtual Bytes get_from_c(const std::string& dos_name) = 0;

    // Runs every command in one start, in order, from the floppy's drive
    // (when formatted) or C:. Fails the test when the machine does not end
    // within the time limit.
    virtual std::vector<DosResult> run(const std::vector<DosCommand>& commands) = 0;

protected:
    DosMachine();

    const std::filesystem::path& folder() const { return dir_.path(); }
    const std::filesystem::path& floppy_image() const { return floppy_; }
    bool has_floppy() const { return have_floppy_; }

    // Runs a host tool (mtools, mkfs.fat) and fails loudly when it fails.
    void run_tool(const std::vector<std::string>& words) const;

    // The batch file that runs `commands` with KORVEL.EXE at the top of
    // C:, each output in C:\OUT\<n>.TXT and each status in C:\OUT\<n>.ST.
    // Before each command with Ctrl-C, `mark_command` runs: it tells the
    // host that korvel.exe is about to start.
    static std::string batch_for(const std::vector<DosCommand>& commands, const std::string& mark_command = "");

    // Reads back what batch_for's commands left in the host folder `out`.
    static std::vector<DosResult> collect(const std::filesystem::path& out, const std::vector<DosCommand>& commands);

private:
    TempDir dir_;
    std::filesystem::path floppy_;
    bool have_floppy_ = false;
};

std::unique_ptr<DosMachine> make_dos_machine(DosSystem system);

// The back ends (dosbox_machine.cpp, freedos_machine.cpp).
std::unique_ptr<DosMachine> make_dosbox_machine();
std::unique_ptr<DosMachine> make_freedos_machine();

}  // namespace korvel::testing
