// The DOSBox back end: drive C: is a host folder, the floppy is mounted as
// A:, and DOSBox runs headless with no configuration of the user's.
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "tests/dos/dos_machine.hpp"
#include "tests/support/process.hpp"

namespace korvel::testing {
namespace {

class DosBoxMachine final : public DosMachine {
public:
    DosBoxMachine() : drive_c_(folder() / "c")
    {
        std::filesystem::create_directories(drive_c_);
        std::filesystem::copy_file(KORVEL_DOS_BINARY, drive_c_ / "KORVEL.EXE");
    }

    std::string floppy_drive() const override { return "A:"; }

    void put_on_c(const std::string& dos_name, const Bytes& bytes) override { write_file(drive_c_ / dos_name, bytes); }

    Bytes get_from_c(const std::string& dos_name) override { return read_file(drive_c_ / dos_name); }

    std::vector<DosResult> run(const std::vector<DosCommand>& commands) override
    {
        const std::filesystem::path results = drive_c_ / "OUT";
        std::filesystem::remove_all(results);
        std::filesystem::create_directories(results);
        {
            std::ofstream out(drive_c_ / "RUN.BAT", std::ios::binary);
            out << batch_for(commands);
        }

        // The processor DOSBox offers is a 386 (DOSBox runs no CMOV in any
        // case): an instruction of a later processor in korvel.exe hangs or
        // stops it, and the run fails on its time limit.
        const std::filesystem::path config = folder() / "dosbox.conf";
        {
            std::ofstream out(config, std::ios::binary);
            out << "[sdl]\noutput=surface\n"
                   "[dosbox]\nmemsize=16\n"
                   "[cpu]\ncore=normal\ncputype=386\ncycles=max\n"
                   "[mixer]\nnosound=true\n"
                   "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
                   "[sblaster]\nsbtype=none\n"
                   "[gus]\ngus=false\n"
                   "[autoexec]\n"
                << "mount c \"" << drive_c_.string() << "\"\n";
            if (has_floppy()) {
                out << "imgmount a \"" << floppy_image().string() << "\" -t floppy\na:\n";
            } else {
                out << "c:\n";
            }
            out << "call C:\\RUN.BAT\nexit\n";
        }

        // Without a display or sound device, and with no configuration of
        // the user's.
        const std::vector<std::string> arguments{"HOME=" + folder().string(), "SDL_VIDEODRIVER=dummy",
                                                 "SDL_AUDIODRIVER=dummy", KORVEL_DOSBOX, "-conf", config.string()};
        const RunResult dosbox = run_program("/usr/bin/env", arguments, OutputTo::file, std::chrono::seconds(180));
        if (!dosbox.exited || dosbox.exit_status != 0) {
            throw std::runtime_error("DOSBox did not end by itself (status " + std::to_string(dosbox.exit_status) +
                                     (dosbox.timed_out ? ", timed out" : "") + "): " + dosbox.output + dosbox.errors);
        }
        return collect(results, commands);
    }

private:
    std::filesystem::path drive_c_;
};

}  // namespace

std::unique_ptr<DosMachine> make_dosbox_machine()
{
    return std::make_unique<DosBoxMachine>();
}

}  // namespace korvel::testing
