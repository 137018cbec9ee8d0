/*
 * Runs a table of korvel commands in one DOSBox start and returns each one's output and status.
 * The constructor sets up a host folder as drive C: with KORVEL.EXE in it; the floppy methods then
 * build and change an image through mtools, and run mounts both, starts DOSBox and reads the
 * result files from the host folder. format_floppy has to come before the other floppy methods,
 * and before run when commands expect the floppy as current drive. Everything lives in one
 * temporary folder, and a failing tool or DOSBox run throws.
 */
#include "tests/dos/dosbox_session.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.hpp"

namespace korvel::testing {
namespace {

// DOSBox without a display or sound device, with no configuration of the
// user's, and mtools without its geometry checks of the image.
std::vector<std::string> environment(const std::filesystem::path& home)
{
    return {"HOME=" + home.string(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "MTOOLS_SKIP_CHECK=1"};
}

// `words` must hold at least the program, since its first word also names the tool in the
// exception. A tool still running after 60 seconds counts as failed.
void run_tool(const std::filesystem::path& home, const std::vector<std::string>& words)
{
    std::vector<std::string> arguments = environment(home);
    arguments.insert(arguments.end(), words.begin(), words.end());
    const RunResult result = run_program("/usr/bin/env", arguments, OutputTo::file, std::chrono::seconds(60));
    if (!result.exited || result.exit_status != 0) {
        throw std::runtime_error(words.front() + " failed (" + std::to_string(result.exit_status) + "): " +
                                 result.output + result.errors);
    }
}

// Gives "" for a missing file instead of failing, which is how run reports a command that wrote no
// status.
std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ECHO ends its line with CR LF, so "0\r\n" has to become "0" before it can be compared. Line ends
// inside the text are kept.
std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \r\n");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \r\n") - first + 1);
}

// Inside a batch file a single '%' can start a variable or argument; the doubled one reaches
// korvel as one.
std::string doubled_percent(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

// mtools names a file on the image with forward slashes.
std::string image_name(const std::string& dos_name)
{
    std::string name = "::";
    for (const char c : dos_name) {
        name += c == '\\' ? '/' : c;
    }
    return name;
}

}  // namespace

// Only the CR of a CR LF pair goes; a CR at the very end of the text or before another character
// is kept.
std::string without_carriage_returns(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

// Both paths are built from dir_, which therefore has to be declared before them in the class:
// members are initialised in declaration order.
DosSession::DosSession() : drive_c_(dir_ / "c"), floppy_(dir_ / "a.img")
{
    std::filesystem::create_directories(drive_c_);
    std::filesystem::copy_file(KORVEL_DOS_BINARY, drive_c_ / "KORVEL.EXE");
}

void DosSession::format_floppy(const std::string& volume_label)
{
    // An image left by an earlier call would make mkfs.fat -C fail, and its files must not survive
    // a new format.
    std::filesystem::remove(floppy_);
    std::vector<std::string> words{KORVEL_MKFS_FAT, "-C"};
    if (!volume_label.empty()) {
        words.insert(words.end(), {"-n", volume_label});
    }
    words.insert(words.end(), {floppy_.string(), "1440"});
    run_tool(dir_.path(), words);
    have_floppy_ = true;
}

void DosSession::put(const std::string& dos_name, const Bytes& bytes)
{
    const std::filesystem::path staged = dir_ / "staged";
    write_file(staged, bytes);
    // -o overwrites a file of the same name without a question, which nobody would be there to
    // answer.
    run_tool(dir_.path(), {KORVEL_MCOPY, "-o", "-i", floppy_.string(), staged.string(), image_name(dos_name)});
}

void DosSession::make_folder(const std::string& dos_name)
{
    run_tool(dir_.path(), {KORVEL_MMD, "-i", floppy_.string(), image_name(dos_name)});
}

void DosSession::set_attributes(const std::string& dos_name, const std::string& attributes)
{
    run_tool(dir_.path(), {KORVEL_MATTRIB, "-i", floppy_.string(), attributes, image_name(dos_name)});
}

Bytes DosSession::get(const std::string& dos_name)
{
    const std::filesystem::path fetched = dir_ / "fetched";
    // Each get uses the same host name, so the last copy is removed before the next one arrives.
    std::filesystem::remove(fetched);
    run_tool(dir_.path(), {KORVEL_MCOPY, "-n", "-i", floppy_.string(), image_name(dos_name), fetched.string()});
    return read_file(fetched);
}

// Edits the image directly: the boot sector gives the layout, the root folder gives the first
// cluster, and that cluster's FAT entry becomes an end mark. Clusters after it stay marked as
// used, and the size in the folder entry is not touched.
void DosSession::cut_after_first_cluster(const std::string& dos_name)
{
    Bytes image = read_file(floppy_);
    // FAT stores numbers low byte first: bytes 00 02 give 0x0200, or 512. at() throws if the image
    // is too short.
    const auto word = [&](std::size_t at) { return std::size_t{image.at(at)} | (std::size_t{image.at(at + 1)} << 8); };
    const std::size_t sector = word(11);
    const std::size_t reserved = word(14);
    const std::size_t fats = image.at(16);
    const std::size_t root_entries = word(17);
    const std::size_t fat_sectors = word(22);

    // The 8.3 name as the folder entry holds it: blank-padded, capitals.
    const std::size_t dot = dos_name.find('.');
    std::string entry_name = dos_name.substr(0, dot);
    entry_name.resize(8, ' ');
    std::string extension = dot == std::string::npos ? "" : dos_name.substr(dot + 1);
    extension.resize(3, ' ');
    entry_name += extension;

    const std::size_t root = (reserved + fats * fat_sectors) * sector;
    std::size_t first_cluster = 0;
    // Stops at the first entry with this name and a nonzero cluster. Entries are 32 bytes long,
    // with the name in the first 11 and the first cluster at byte 26.
    for (std::size_t e = 0; e < root_entries && first_cluster == 0; ++e) {
        const std::size_t at = root + 32 * e;
        if (std::string(image.begin() + static_cast<std::ptrdiff_t>(at),
                        image.begin() + static_cast<std::ptrdiff_t>(at + 11)) == entry_name) {
            first_cluster = word(at + 26);
        }
    }
    if (first_cluster < 2) {
        throw std::runtime_error("no file " + dos_name + " in the root folder");
    }
    // FAT12: entry n takes 12 bits at byte n * 3 / 2 of each copy.
    for (std::size_t f = 0; f < fats; ++f) {
        const std::size_t at = (reserved + f * fat_sectors) * sector + first_cluster * 3 / 2;
        // An even cluster owns a whole byte and the low half of the next, an odd one the high half
        // and the next whole byte. For cluster 5, 5 * 3 / 2 = 7: the high half of byte 7 and all
        // of byte 8 are set, and cluster 4 keeps its low half of byte 7.
        if (first_cluster % 2 == 0) {
            image.at(at) = 0xFF;
            image.at(at + 1) = static_cast<std::uint8_t>(image.at(at + 1) | 0x0F);
        } else {
            image.at(at) = static_cast<std::uint8_t>(image.at(at) | 0xF0);
            image.at(at + 1) = 0xFF;
        }
    }
    write_file(floppy_, image);
}

std::vector<DosResult> DosSession::run(const std::vector<DosCommand>& commands)
{
    const std::filesystem::path results = drive_c_ / "OUT";
    // Statuses are appended, so a file left by an earlier run would give two lines, such as
    // "0\r\n0", and match no expected status.
    std::filesystem::remove_all(results);
    std::filesystem::create_directories(results);

    // Each status goes to a file of its own with >>: a redirection
    // truncates its file even where the IF before it is false.
    std::ostringstream batch;
    batch << "@ECHO OFF\r\n";
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        const std::string output =
            commands[i].output_device.empty() ? "C:\\OUT\\" + n + ".TXT" : commands[i].output_device;
        const std::string status = "C:\\OUT\\" + n + ".ST";
        batch << "C:\\KORVEL.EXE";
        if (!commands[i].tail.empty()) {
            batch << ' ' << doubled_percent(commands[i].tail);
        }
        batch << " >" << output << "\r\n";
        // ERRORLEVEL tests mean "at least", so the ranges are cut apart with NOT: 255, 2 to 254, 1
        // and 0. Status 1 fails the first two lines, passes the third and fails the fourth.
        batch << "IF ERRORLEVEL 255 ECHO 255>>" << status << "\r\n";
        batch << "IF NOT ERRORLEVEL 255 IF ERRORLEVEL 2 ECHO other>>" << status << "\r\n";
        batch << "IF NOT ERRORLEVEL 2 IF ERRORLEVEL 1 ECHO 1>>" << status << "\r\n";
        batch << "IF NOT ERRORLEVEL 1 ECHO 0>>" << status << "\r\n";
    }
    {
        // The inner block closes the stream, so the whole batch file is on disk before DOSBox
        // starts.
        std::ofstream out(drive_c_ / "RUN.BAT", std::ios::binary);
        out << batch.str();
    }

    // The processor DOSBox offers is a 386 (DOSBox runs no CMOV in any
    // case): an instruction of a later processor in korvel.exe hangs or
    // stops it, and the run fails on its time limit.
    const std::filesystem::path config = dir_ / "dosbox.conf";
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
        // The drive chosen here is the current one for the batch file, so a bare name such as
        // FIX.EXE is looked up on the floppy if there is one, otherwise on C:.
        if (have_floppy_) {
            out << "imgmount a \"" << floppy_.string() << "\" -t floppy\na:\n";
        } else {
            out << "c:\n";
        }
        // CALL comes back here after the batch file, so EXIT is reached and DOSBox closes;
        // otherwise it would wait at its prompt until the time limit.
        out << "call C:\\RUN.BAT\nexit\n";
    }

    std::vector<std::string> arguments = environment(dir_.path());
    arguments.insert(arguments.end(), {KORVEL_DOSBOX, "-conf", config.string()});
    const auto start = std::chrono::steady_clock::now();
    const RunResult dosbox = run_program("/usr/bin/env", arguments, OutputTo::file, std::chrono::seconds(180));
    // Stored before the result is checked, so a run that failed or timed out leaves its duration
    // too.
    last_run_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!dosbox.exited || dosbox.exit_status != 0) {
        throw std::runtime_error("DOSBox did not end by itself (status " + std::to_string(dosbox.exit_status) +
                                 (dosbox.timed_out ? ", timed out" : "") + "): " + dosbox.output + dosbox.errors);
    }

    // One result for each command, in the same order; a command whose output went to a device
    // keeps an empty output.
    std::vector<DosResult> collected(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        if (commands[i].output_device.empty()) {
            collected[i].output = read_text(results / (n + ".TXT"));
        }
        collected[i].status = trimmed(read_text(results / (n + ".ST")));
    }
    return collected;
}

}  // namespace korvel::testing
