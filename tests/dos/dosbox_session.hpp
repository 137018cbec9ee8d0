// korvel.exe under DOSBox: a FAT floppy image (mkfs.fat, mtools) mounted as
// A:, a host folder mounted as C: holding KORVEL.EXE, and one DOSBox start
// that runs a whole table of command lines from a batch file, collecting
// each one's output and ERRORLEVEL.
#pragma once

#include <filesystem>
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
};

struct DosResult {
    std::string output;  // the bytes korvel wrote, CR LF and all
    std::string status;  // "0", "1", "255", "other" (2 to 254), or "" when it never ended
};

// The line ends of a DOS text as a Linux run writes them.
std::string without_carriage_returns(const std::string& text);

class DosSession {
public:
    DosSession();

    // The host folder mounted as C:; KORVEL.EXE is at its top.
    const std::filesystem::path& drive_c() const { return drive_c_; }

    // A fresh 1.44 MB FAT image for A:, with a volume label when given.
    void format_floppy(const std::string& volume_label = "");
    void put(const std::string& dos_name, const Bytes& bytes);  // a file on A:, e.g. "DIR\\T.EXE"
    void make_folder(const std::string& dos_name);
    void set_attributes(const std::string& dos_name, const std::string& attributes);  // "+h", "+s", "+r", "+a"
    Bytes get(const std::string& dos_name);                    // a file of A: after the run

    // Ends the cluster chain of a file in A:'s root folder after its first
    // cluster, leaving its size in the folder entry as it was: the file
    // then ends early when read, as on a damaged disk.
    void cut_after_first_cluster(const std::string& dos_name);

    // Runs every command in one DOSBox start, in order, from drive A:
    // (when formatted) or C:. Fails the test when DOSBox does not end
    // within the time limit.
    std::vector<DosResult> run(const std::vector<DosCommand>& commands);

    // How long the last run's DOSBox start took, whole, in seconds.
    double last_run_seconds() const { return last_run_seconds_; }

private:
    TempDir dir_;
    std::filesystem::path drive_c_;
    std::filesystem::path floppy_;
    bool have_floppy_ = false;
    double last_run_seconds_ = 0;
};

}  // namespace korvel::testing
