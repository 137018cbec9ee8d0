// The FreeDOS back end: a copy of the FreeDOS boot floppy in A:, the cases'
// floppy in B:, a FAT16 hard disk image as C:, all booted headless in QEMU.
// What only a real DOS kernel shows is reachable here: a write-protected
// floppy or an empty drive (DOS's critical error), Ctrl-C typed on the
// keyboard, the version DOS reports, and the text screen.
#pragma once

#include <string>
#include <vector>

#include "tests/dos/dos_machine.hpp"

namespace korvel::testing {

enum class FloppyState {
    in_drive,
    write_protected,
    no_disk,  // drive B: is there, with no floppy in it
};

class FreeDosMachine final : public DosMachine {
public:
    FreeDosMachine();

    std::string floppy_drive() const override { return "B:"; }
    void put_on_c(const std::string& dos_name, const Bytes& bytes) override;
    Bytes get_from_c(const std::string& dos_name) override;
    std::vector<DosResult> run(const std::vector<DosCommand>& commands) override;

    void set_floppy_state(FloppyState state) { floppy_state_ = state; }

    // A line for CONFIG.SYS, such as "VERSION=3.20", from the next start on.
    void add_config_line(const std::string& line) { config_lines_.push_back(line); }

    // BREAK=ON (the default here): DOS looks for Ctrl-C on every call.
    // BREAK=OFF: only on console input and output, so a Ctrl-C typed during
    // a search is noticed when korvel next writes to the screen.
    void set_break_on_every_call(bool on) { break_on_every_call_ = on; }

    // Runs the commands with their output on the screen (their output
    // devices are ignored), cleared first, and returns the 25 lines the
    // screen then shows (blanks at their ends cut) and, in `statuses`, each
    // run's ERRORLEVEL as run() gives it.
    std::vector<std::string> run_on_screen(const std::vector<DosCommand>& commands,
                                           std::vector<std::string>& statuses);

private:
    // Boots the machine with `batch` as C:\RUN.BAT and waits until it
    // switches itself off; types Ctrl-C where `commands` ask for it.
    void boot(const std::string& batch, const std::vector<DosCommand>& commands);
    std::filesystem::path fetch_results();

    std::filesystem::path boot_floppy_;
    std::filesystem::path hard_disk_;
    std::string hard_disk_for_mtools_;
    FloppyState floppy_state_ = FloppyState::in_drive;
    std::vector<std::string> config_lines_;
    bool break_on_every_call_ = true;
};

}  // namespace korvel::testing
