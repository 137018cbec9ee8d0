/*
 * Builds a FAT floppy image with host tools, writes the batch file that runs a table of korvel
 * commands under DOS, and reads their outputs and statuses back from a host folder. format_floppy
 * has to come before the methods that put, change, fetch or cut files, since they work on the
 * image it creates. batch_for and collect belong together: both name a command's files by its
 * position in the table, counted from 1. A host tool that fails or runs too long ends in an
 * exception.
 */
#include "tests/dos/dos_machine.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.hpp"

namespace korvel::testing {
namespace {

// A file that cannot be opened reads as "", the same as an empty one; collect relies on this for a
// command that left no status file.
std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Strips blanks, CR and LF from both ends only: the status line "255\r\n" becomes "255", and text
// of nothing else becomes "".
std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \r\n");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \r\n") - first + 1);
}

// A batch file takes "%%" as one literal percent sign, so NO%S.EXE is written as NO%%S.EXE and
// korvel receives the single one.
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
    // "::" stands for the image given with -i, so DIR\IN.EXE becomes ::DIR/IN.EXE.
    std::string name = "::";
    for (const char c : dos_name) {
        name += c == '\\' ? '/' : c;
    }
    return name;
}

}  // namespace

// Drops a CR only when LF follows at once. A lone CR stays, so "a\r\r\n" becomes "a\r\n" and a
// stray CR still shows in a comparison.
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

const char* dos_system_name(DosSystem system)
{
    return system == DosSystem::dosbox ? "DOSBox" : "FreeDOS";
}

void PrintTo(DosSystem system, std::ostream* out)
{
    *out << dos_system_name(system);
}

// Checks QEMU first, then the FreeDOS files in order, and names just the first one missing.
std::string dos_system_missing(DosSystem system)
{
    if (system == DosSystem::dosbox) {
        return "";  // the build requires DOSBox
    }
    const std::filesystem::path qemu = KORVEL_QEMU_SYSTEM_I386;
    if (qemu.empty() || !std::filesystem::exists(qemu)) {
        return "QEMU is missing: no qemu-system-i386 was found (Debian: qemu-system-x86)";
    }
    const std::filesystem::path freedos = KORVEL_FREEDOS_DIR;
    for (const char* file : {"boot-1440k.img", "EXIT.COM", "SCRDUMP.COM"}) {
        if (!std::filesystem::exists(freedos / file)) {
            return "FreeDOS is missing: no " + (freedos / file).string();
        }
    }
    return "";
}

std::unique_ptr<DosMachine> make_dos_machine(DosSystem system)
{
    return system == DosSystem::dosbox ? make_dosbox_machine() : make_freedos_machine();
}

// floppy_ is built from dir_, so dir_ must stay declared before it. The image file itself does not
// exist until format_floppy runs.
DosMachine::DosMachine() : floppy_(dir_ / "floppy.img") {}

DosMachine::~DosMachine() = default;

// env takes the leading NAME=value words as variables and the first other word as the program, so
// `words` must start with the tool and must not be empty.
void DosMachine::run_tool(const std::vector<std::string>& words) const
{
    // mtools without its geometry checks of the image, and without the
    // user's configuration.
    std::vector<std::string> arguments{"HOME=" + folder().string(), "MTOOLS_SKIP_CHECK=1"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const RunResult result = run_program("/usr/bin/env", arguments, OutputTo::file, std::chrono::seconds(60));
    if (!result.exited || result.exit_status != 0) {
        throw std::runtime_error(words.front() + " failed (" + std::to_string(result.exit_status) + "): " +
                                 result.output + result.errors);
    }
}

void DosMachine::format_floppy(const std::string& volume_label)
{
    // mkfs.fat -C refuses to create a file that already exists, so formatting a second time needs
    // the old image gone.
    std::filesystem::remove(floppy_);
    std::vector<std::string> words{KORVEL_MKFS_FAT, "-C"};
    if (!volume_label.empty()) {
        words.insert(words.end(), {"-n", volume_label});
    }
    // The size is in blocks of 1024 bytes: 1440 of them make 1,474,560 bytes.
    words.insert(words.end(), {floppy_.string(), "1440"});
    run_tool(words);
    // Reached only when mkfs.fat succeeded, because run_tool throws otherwise.
    have_floppy_ = true;
}

void DosMachine::put(const std::string& dos_name, const Bytes& bytes)
{
    const std::filesystem::path staged = dir_ / "staged";
    write_file(staged, bytes);
    run_tool({KORVEL_MCOPY, "-o", "-i", floppy_.string(), staged.string(), image_name(dos_name)});
}

void DosMachine::make_folder(const std::string& dos_name)
{
    run_tool({KORVEL_MMD, "-i", floppy_.string(), image_name(dos_name)});
}

void DosMachine::set_attributes(const std::string& dos_name, const std::string& attributes)
{
    run_tool({KORVEL_MATTRIB, "-i", floppy_.string(), attributes, image_name(dos_name)});
}

Bytes DosMachine::get(const std::string& dos_name)
{
    const std::filesystem::path fetched = dir_ / "fetched";
    // With the previous copy gone, read_file cannot return the bytes of an earlier get.
    std::filesystem::remove(fetched);
    run_tool({KORVEL_MCOPY, "-n", "-i", floppy_.string(), image_name(dos_name), fetched.string()});
    return read_file(fetched);
}

// Finds the file's root folder entry, then marks its first cluster as the last one in every FAT
// copy. The name is compared as given, so it must be in capitals, without a folder.
void DosMachine::cut_after_first_cluster(const std::string& dos_name)
{
    Bytes image = read_file(floppy_);
    const auto word = [&](std::size_t at) { return std::size_t{image.at(at)} | (std::size_t{image.at(at + 1)} << 8); };
    const std::size_t sector = word(11);
    const std::size_t reserved = word(14);
    const std::size_t fats = image.at(16);
    const std::size_t root_entries = word(17);
    const std::size_t fat_sectors = word(22);

    // The 8.3 name as the folder entry holds it: blank-padded, capitals.
    const std::size_t dot = dos_name.find('.');
    // CUT.EXE becomes "CUT", five blanks and "EXE", 11 characters with no dot; resize also cuts
    // parts that are too long.
    std::string entry_name = dos_name.substr(0, dot);
    entry_name.resize(8, ' ');
    std::string extension = dot == std::string::npos ? "" : dos_name.substr(dot + 1);
    extension.resize(3, ' ');
    entry_name += extension;

    // The root folder follows the reserved sectors and all FAT copies. With 1 reserved sector, 2
    // copies of 9 sectors and 512 bytes a sector, it starts at byte 19 * 512 = 9728.
    const std::size_t root = (reserved + fats * fat_sectors) * sector;
    std::size_t first_cluster = 0;
    for (std::size_t e = 0; e < root_entries && first_cluster == 0; ++e) {
        const std::size_t at = root + 32 * e;
        if (std::string(image.begin() + static_cast<std::ptrdiff_t>(at),
                        image.begin() + static_cast<std::ptrdiff_t>(at + 11)) == entry_name) {
            first_cluster = word(at + 26);
        }
    }
    // Data clusters start at 2. An empty file has 0 in its entry, so it ends here too, like a name
    // that was not found.
    if (first_cluster < 2) {
        throw std::runtime_error("no file " + dos_name + " in the root folder");
    }
    // FAT12: entry n takes 12 bits at byte n * 3 / 2 of each copy.
    for (std::size_t f = 0; f < fats; ++f) {
        const std::size_t at = (reserved + f * fat_sectors) * sector + first_cluster * 3 / 2;
        // Two entries share a middle byte, and the OR keeps the neighbour's half. Cluster 2 takes
        // byte 3 and the low half of byte 4; cluster 3 takes the high half of byte 4 and byte 5.
        // Either way the entry becomes 0xFFF, the end of a chain.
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

std::string DosMachine::batch_for(const std::vector<DosCommand>& commands, const std::string& mark_command)
{
    // Each status goes to a file of its own with >>: a redirection
    // truncates its file even where the IF before it is false.
    std::ostringstream batch;
    batch << "@ECHO OFF\r\n";
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        const std::string output =
            commands[i].output_device.empty() ? "C:\\OUT\\" + n + ".TXT" : commands[i].output_device;
        const std::string status = "C:\\OUT\\" + n + ".ST";
        if (commands[i].ctrl_c_after_seconds > 0) {
            if (mark_command.empty()) {
                throw std::runtime_error("this DOS machine cannot type Ctrl-C");
            }
            batch << mark_command << "\r\n";
        }
        batch << "C:\\KORVEL.EXE";
        if (!commands[i].tail.empty()) {
            batch << ' ' << doubled_percent(commands[i].tail);
        }
        batch << " >" << output << "\r\n";
        // IF ERRORLEVEL n holds for n and above, so each line but the first also rules out the
        // higher range. Status 3 fails the first test, passes the second as "other" and fails the
        // last two: exactly one line writes.
        batch << "IF ERRORLEVEL 255 ECHO 255>>" << status << "\r\n";
        batch << "IF NOT ERRORLEVEL 255 IF ERRORLEVEL 2 ECHO other>>" << status << "\r\n";
        batch << "IF NOT ERRORLEVEL 2 IF ERRORLEVEL 1 ECHO 1>>" << status << "\r\n";
        batch << "IF NOT ERRORLEVEL 1 ECHO 0>>" << status << "\r\n";
    }
    return batch.str();
}

// Needs the same table that batch_for got, since results are matched by position. Output sent to a
// device stays "", and so does the status of a command that never ended.
std::vector<DosResult> DosMachine::collect(const std::filesystem::path& out, const std::vector<DosCommand>& commands)
{
    std::vector<DosResult> collected(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        if (commands[i].output_device.empty()) {
            collected[i].output = read_text(out / (n + ".TXT"));
        }
        collected[i].status = trimmed(read_text(out / (n + ".ST")));
    }
    return collected;
}

}  // namespace korvel::testing
