/*
 * Builds two disk images for a FreeDOS machine, starts QEMU on them and brings back what the
 * commands left on C:. The constructor makes the boot floppy copy and a partitioned 64 MiB hard
 * disk once; each boot then rewrites the batch and start-up files, so changed settings count from
 * the next start. While QEMU runs, its debug console tells the host when a command is about to
 * start and its monitor socket takes the Ctrl-C keystrokes. The images are the only storage shared
 * between runs, and results are fetched from them after QEMU has ended.
 */
#include "tests/dos/freedos_machine.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support/process.hpp"

namespace korvel::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t sector = 512;
constexpr std::size_t disk_bytes = 64 * 1024 * 1024;
constexpr std::size_t partition_start = 2048;  // sectors: the partition begins at 1 MiB
// The byte offset mtools needs to find the file system inside the image. It must move with
// partition_start: 2048 sectors of 512 bytes are 1048576 bytes.
constexpr const char* partition_for_mtools = "@@1048576";

// MARK.COM: writes 'M' to QEMU's debug console (port E9h) and ends. The
// batch file runs it just before a korvel.exe that is to get a Ctrl-C, so
// the host knows when korvel starts, whatever the boot took.
//   mov al, 'M' / out 0E9h, al / int 20h
const Bytes mark_program{0xB0, 0x4D, 0xE6, 0xE9, 0xCD, 0x20};

// A cylinder-head-sector address as the partition table holds it, for a
// disk of 16 heads and 63 sectors a track.
void put_chs(Bytes& mbr, std::size_t at, std::size_t lba)
{
    constexpr std::size_t heads = 16;
    constexpr std::size_t sectors = 63;
    // Sector 2048, for example, is cylinder 2 (2048 / 1008), head 0 (32 % 16) and sector 33 (32 +
    // 1), since sectors count from 1.
    std::size_t cylinder = lba / (heads * sectors);
    const std::size_t head = lba / sectors % heads;
    const std::size_t sector_number = lba % sectors + 1;
    // The table has ten bits for a cylinder, so a larger one is held at 1023. The last sector of
    // this disk, 131071, is in cylinder 130.
    if (cylinder > 1023) {
        cylinder = 1023;
    }
    mbr[at] = static_cast<std::uint8_t>(head);
    // The low six bits hold the sector and the top two hold bits 8 and 9 of the cylinder, hence
    // the shift by 2 before the mask.
    mbr[at + 1] = static_cast<std::uint8_t>(sector_number | ((cylinder >> 2) & 0xC0));
    mbr[at + 2] = static_cast<std::uint8_t>(cylinder & 0xFF);
}

// A master boot record with one active FAT16 partition (type 6) from
// partition_start to the end of the disk.
Bytes master_boot_record()
{
    Bytes mbr(sector, 0);
    const std::size_t total = disk_bytes / sector;
    const std::size_t count = total - partition_start;
    const std::size_t entry = 446;
    mbr[entry] = 0x80;
    put_chs(mbr, entry + 1, partition_start);
    mbr[entry + 4] = 0x06;
    put_chs(mbr, entry + 5, total - 1);
    // Both numbers go in low byte first: the start 2048 (0x800) as 00 08 00 00, the count 129024
    // (0x1F800) as 00 F8 01 00.
    for (std::size_t i = 0; i < 4; ++i) {
        mbr[entry + 8 + i] = static_cast<std::uint8_t>(partition_start >> (8 * i));
        mbr[entry + 12 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    return mbr;
}

std::string dos_text(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// One line to QEMU's monitor, on a connection of its own.
void tell_monitor(const std::filesystem::path& socket_path, const std::string& line)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0) {
        throw std::runtime_error("no socket for QEMU's monitor");
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy stops one byte short, so the path stays
    // null-terminated. It has to fit in sun_path to reach the right socket.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        throw std::runtime_error("QEMU's monitor does not answer at " + socket_path.string());
    }
    const std::string sent = line + "\n";
    // The result is kept rather than acted on here, so that the socket is closed before a failed
    // write throws.
    const bool written = ::write(s, sent.data(), sent.size()) == static_cast<ssize_t>(sent.size());
    // The monitor reads the line before the connection goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::close(s);
    if (!written) {
        throw std::runtime_error("QEMU's monitor took no line");
    }
}

// Reads the whole file again at each call and returns the total so far, not what is new. A file
// that does not exist yet gives 0, which lets the caller poll before QEMU has created it.
std::size_t marks_in(const std::filesystem::path& debug_console)
{
    std::ifstream in(debug_console, std::ios::binary);
    std::size_t marks = 0;
    for (char c = 0; in.get(c);) {
        marks += c == 'M' ? 1 : 0;
    }
    return marks;
}

}  // namespace

// hard_disk_for_mtools_ is built from hard_disk_, so the header must keep declaring hard_disk_
// first: members are initialised in that order.
FreeDosMachine::FreeDosMachine()
    : boot_floppy_(folder() / "boot.img"),
      hard_disk_(folder() / "c.img"),
      hard_disk_for_mtools_(hard_disk_.string() + partition_for_mtools)
{
    // Never the shared floppy itself: a copy of it, made writable.
    const std::filesystem::path freedos = KORVEL_FREEDOS_DIR;
    std::filesystem::copy_file(freedos / "boot-1440k.img", boot_floppy_);
    // copy_file carries the source's permissions over, and a read-only copy could not take the
    // start-up files that each boot writes to it.
    std::filesystem::permissions(boot_floppy_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    Bytes disk = master_boot_record();
    write_file(hard_disk_, disk);
    // Only the boot record has been written so far. Growing the file fills the rest with zeros and
    // gives mkfs.fat the full length to format in.
    std::filesystem::resize_file(hard_disk_, disk_bytes);
    // mkfs.fat takes its size in KiB: 65536 for the disk less 1024 before the partition is 64512.
    // The geometry 16/63 and the hidden sector count below must agree with the partition table.
    const std::size_t kib = (disk_bytes - partition_start * sector) / 1024;
    run_tool({KORVEL_MKFS_FAT, "-F", "16", "-h", std::to_string(partition_start), "-g", "16/63", "-D", "0x80",
              "--offset", std::to_string(partition_start), hard_disk_.string(), std::to_string(kib)});
    run_tool({KORVEL_MCOPY, "-i", hard_disk_for_mtools_, KORVEL_DOS_BINARY, "::KORVEL.EXE"});
    run_tool({KORVEL_MCOPY, "-i", hard_disk_for_mtools_, (freedos / "EXIT.COM").string(), "::EXIT.COM"});
    run_tool({KORVEL_MCOPY, "-i", hard_disk_for_mtools_, (freedos / "SCRDUMP.COM").string(), "::SCRDUMP.COM"});
    put_on_c("MARK.COM", mark_program);
}

void FreeDosMachine::put_on_c(const std::string& dos_name, const Bytes& bytes)
{
    // The same staging file serves boot(), so its contents last only until the next copy.
    const std::filesystem::path staged = folder() / "staged";
    write_file(staged, bytes);
    run_tool({KORVEL_MCOPY, "-o", "-i", hard_disk_for_mtools_, staged.string(), "::" + dos_name});
}

Bytes FreeDosMachine::get_from_c(const std::string& dos_name)
{
    const std::filesystem::path fetched = folder() / "fetched";
    // Removing the last fetched file first means that the bytes read below cannot be left over
    // from an earlier call.
    std::filesystem::remove(fetched);
    run_tool({KORVEL_MCOPY, "-n", "-i", hard_disk_for_mtools_, "::" + dos_name, fetched.string()});
    return read_file(fetched);
}

std::filesystem::path FreeDosMachine::fetch_results()
{
    const std::filesystem::path results = folder() / "results";
    // Starts from an empty folder, so the returned OUT holds nothing of an earlier run.
    std::filesystem::remove_all(results);
    std::filesystem::create_directories(results);
    run_tool({KORVEL_MCOPY, "-s", "-n", "-i", hard_disk_for_mtools_, "::OUT", results.string()});
    return results / "OUT";
}

void FreeDosMachine::boot(const std::string& batch, const std::vector<DosCommand>& commands)
{
    // A fresh C:\OUT, the batch, and the start-up files of the boot floppy.
    run_program("/usr/bin/env", {"MTOOLS_SKIP_CHECK=1", KORVEL_MDELTREE, "-i", hard_disk_for_mtools_, "::OUT"});
    // The result of the delete above is ignored, because before the first boot there is no OUT to
    // delete.
    run_tool({KORVEL_MMD, "-i", hard_disk_for_mtools_, "::OUT"});
    const std::filesystem::path staged = folder() / "staged";
    write_file(staged, Bytes(batch.begin(), batch.end()));
    run_tool({KORVEL_MCOPY, "-o", "-i", hard_disk_for_mtools_, staged.string(), "::RUN.BAT"});

    std::vector<std::string> config{"FILES=20", "BUFFERS=20", break_on_every_call_ ? "BREAK=ON" : "BREAK=OFF",
                                    "SHELL=A:\\COMMAND.COM /E:1024 /P"};
    config.insert(config.end(), config_lines_.begin(), config_lines_.end());
    // With a floppy in the drive the batch starts on B:, so a bare name such as AY.EXE means the
    // file there. Otherwise it starts on C:.
    const bool floppy_there = has_floppy() && floppy_state_ != FloppyState::no_disk;
    std::vector<std::string> autoexec{"@ECHO OFF", "C:"};
    if (floppy_there) {
        autoexec.push_back("B:");
    }
    // CALL brings control back to AUTOEXEC.BAT after the batch. Without it EXIT.COM would not run
    // and the boot would last until the time limit.
    autoexec.insert(autoexec.end(), {"CALL C:\\RUN.BAT", "C:\\EXIT.COM"});
    for (const auto& [name, lines] : {std::pair{"::CONFIG.SYS", config}, std::pair{"::AUTOEXEC.BAT", autoexec}}) {
        const std::string text = dos_text(lines);
        write_file(staged, Bytes(text.begin(), text.end()));
        run_tool({KORVEL_MCOPY, "-o", "-i", boot_floppy_.string(), staged.string(), name});
    }

    const std::filesystem::path monitor = folder() / "monitor.sock";
    const std::filesystem::path debug_console = folder() / "debug.txt";
    // Marks left by an earlier boot would be counted as new ones and start the Ctrl-C delays too
    // soon.
    std::filesystem::remove(debug_console);
    // isa-debug-exit ends QEMU with twice the written value plus one, so a written 0 gives the
    // status 1 that is checked after the loop.
    std::vector<std::string> arguments{
        "-display", "none", "-m", "16", "-no-reboot", "-boot", "a",
        "-drive", "file=" + boot_floppy_.string() + ",format=raw,if=floppy,index=0",
        "-drive", "file=" + hard_disk_.string() + ",format=raw,if=ide,index=0",
        "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
        "-debugcon", "file:" + debug_console.string(),
        "-monitor", "unix:" + monitor.string() + ",server,nowait"};
    // A machine whose floppy was never formatted is treated as having an empty drive, so B: exists
    // in each case.
    switch (has_floppy() ? floppy_state_ : FloppyState::no_disk) {
    case FloppyState::in_drive:
        arguments.insert(arguments.end(), {"-drive", "file=" + floppy_image().string() + ",format=raw,if=floppy,index=1"});
        break;
    case FloppyState::write_protected:
        arguments.insert(arguments.end(),
                         {"-drive", "file=" + floppy_image().string() + ",format=raw,if=floppy,index=1,readonly=on"});
        break;
    case FloppyState::no_disk:
        arguments.insert(arguments.end(), {"-drive", "if=floppy,index=1"});
        break;
    }

    // The seconds after its mark at which each Ctrl-C is due, in order.
    std::deque<double> delays;
    for (const DosCommand& command : commands) {
        if (command.ctrl_c_after_seconds > 0) {
            delays.push_back(command.ctrl_c_after_seconds);
        }
    }

    constexpr auto limit = std::chrono::seconds(180);
    RunOptions options;
    options.timeout = limit;
    Child qemu(KORVEL_QEMU_SYSTEM_I386, arguments, options);
    const auto start = Clock::now();
    std::size_t marks_seen = 0;
    std::deque<Clock::time_point> due;
    while (!qemu.ended()) {
        const auto now = Clock::now();
        if (now - start > limit) {
            const RunResult killed = qemu.kill();
            throw std::runtime_error("FreeDOS did not switch itself off within the time limit: " + killed.output +
                                     killed.errors);
        }
        // Each new mark takes the next delay, pairing them in command order. The time counts from
        // when the mark is seen: with a delay of 1.0, the key is due one second after this pass.
        for (const std::size_t marks = marks_in(debug_console); marks_seen < marks && !delays.empty(); ++marks_seen) {
            due.push_back(now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delays.front())));
            delays.pop_front();
        }
        // At most one key is sent in a pass, and sending it holds the loop for about 200 ms.
        if (!due.empty() && now >= due.front()) {
            tell_monitor(monitor, "sendkey ctrl-c");
            due.pop_front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const RunResult ended = qemu.wait();
    // EXIT.COM, the batch's last line, makes QEMU end with status 1: any
    // other end means DOS never got that far.
    if (!ended.exited || ended.exit_status != 1) {
        throw std::runtime_error("FreeDOS did not reach the end of its batch (QEMU status " +
                                 std::to_string(ended.exit_status) + "): " + ended.output + ended.errors);
    }
    // A delay left over means its mark never came; a due time left over means QEMU ended before
    // the key could be sent.
    if (!delays.empty() || !due.empty()) {
        throw std::runtime_error("a Ctrl-C was never typed: korvel.exe did not start, or ended too soon");
    }
}

std::vector<DosResult> FreeDosMachine::run(const std::vector<DosCommand>& commands)
{
    boot(batch_for(commands, "C:\\MARK.COM"), commands);
    return collect(fetch_results(), commands);
}

std::vector<std::string> FreeDosMachine::run_on_screen(const std::vector<DosCommand>& commands_given,
                                                       std::vector<std::string>& statuses)
{
    // Each command's output goes to the screen: "CON" as the redirection
    // is the console itself. The screen is cleared first and dumped last.
    std::vector<DosCommand> commands = commands_given;
    for (DosCommand& command : commands) {
        command.output_device = "CON";
    }
    std::string batch = batch_for(commands, "C:\\MARK.COM");
    // CLS becomes the second line of the batch, so the batch must already hold at least one CR LF.
    batch.insert(batch.find("\r\n") + 2, "CLS\r\n");
    // The dump goes into OUT so that fetch_results() brings it back with the other results.
    batch += "C:\\SCRDUMP.COM C:\\OUT\\SCREEN.BIN\r\n";
    boot(batch, commands);
    const std::filesystem::path results = fetch_results();
    statuses.clear();
    for (const DosResult& result : collect(results, commands)) {
        statuses.push_back(result.status);
    }

    // 80 columns by 25 rows of character and attribute pairs.
    const Bytes screen = read_file(results / "SCREEN.BIN");
    if (screen.size() != 4000) {
        throw std::runtime_error("the screen dump holds " + std::to_string(screen.size()) + " bytes, not 4000");
    }
    std::vector<std::string> rows;
    for (std::size_t row = 0; row < 25; ++row) {
        std::string text;
        for (std::size_t column = 0; column < 80; ++column) {
            // Characters are the even bytes and attributes the odd ones: row 1, column 2 is at 2 *
            // (80 + 2) = 164.
            text += static_cast<char>(screen[2 * (80 * row + column)]);
        }
        // On a blank row the search gives npos, and adding 1 wraps it to 0, so the whole row is
        // erased.
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

std::unique_ptr<DosMachine> make_freedos_machine()
{
    return std::make_unique<FreeDosMachine>();
}

}  // namespace korvel::testing
