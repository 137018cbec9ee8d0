// DOS implementation of the file and console services, over int 21h in
// real mode. korvel.exe is linked with the run-time support in
// platform/dos/ (start-up and the handlers of DOS's critical error and
// Ctrl-C, the int 21h gate, the C functions the compiler calls, 64-bit
// division).
//
// Every call goes through dos::call, which saves all 32-bit registers
// around the interrupt: DOS may change their upper halves. A call during
// which DOS raised a critical error counts as failed, whatever DOS then
// returned: the start-up code's handler answers such errors itself, so no
// one is asked at the screen, and a fault never passes for a result.
#include "platform/platform.hpp"
#include "platform/escaped_path.hpp"

#include "platform/dos/dos_call.hpp"
#include "platform/dos/dos_handlers.hpp"

namespace korvel::platform {
namespace {

using dos::Registers;
using dos::low_word;
using dos::offset_of;

namespace function = dos::function;
namespace attribute = dos::attribute;
using dos::ax_for;

// One DOS call that must not have met a disk fault: true when DOS reports
// success and raised no critical error on the way. Some DOS kernels answer
// a failed critical error with an ordinary code such as "file not found".
bool call_without_fault(Registers& registers)
{
    korvel_critical_error_seen = 0;
    const bool succeeded = dos::call(registers);
    return succeeded && korvel_critical_error_seen == 0;
}

bool met_a_fault()
{
    return korvel_critical_error_seen != 0;
}

// The directory search's answers that mean "there is nothing by that
// name": file not found, path not found, no such drive, no more files.
bool is_nothing_there(std::uint16_t error)
{
    return error == dos::error::file_not_found || error == dos::error::path_not_found ||
           error == dos::error::invalid_drive || error == dos::error::no_more_files;
}

// The most a single read or write moves: DOS counts in 16 bits.
constexpr std::size_t most_per_call = 0x8000;

// The directory search record (the disk transfer area); DOS fills 43
// bytes, the entry's attributes at offset 21.
std::uint8_t search_record[64];
constexpr std::size_t found_attributes = 21;

// Attribute bits. A search with no extra attributes still finds a device
// by its name (NUL, CON, ...) and marks it so.
constexpr std::uint8_t not_ordinary =
    attribute::hidden | attribute::system | attribute::volume_label | attribute::directory | attribute::device;

bool has_wildcard(const char* path)
{
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '*' || *c == '?') {
            return true;
        }
    }
    return false;
}

// The lowest handle a target may have: 0, 1 and 2 are standard input,
// output and error, and a file that took the place of a closed one would
// receive korvel's messages.
constexpr std::uint16_t first_free_handle = 3;

int close_handle(std::uint16_t handle)
{
    Registers close;
    close.eax = ax_for(function::close);
    close.ebx = handle;
    return call_without_fault(close) ? 0 : -1;
}

std::int32_t device_information(std::uint16_t handle);
constexpr std::int32_t is_device = dos::device_information_is_device;

// Opens an existing file in compatibility mode with `access` (a
// dos::access mode). DOS never creates or truncates on an open.
FileHandle open_existing(const char* path, std::uint32_t access)
{
    if (has_wildcard(path)) {
        return no_file;
    }
    Registers open;
    open.eax = ax_for(function::open, access);
    open.edx = offset_of(path);
    if (!call_without_fault(open)) {
        return no_file;
    }
    const std::uint16_t handle = low_word(open.eax);
    if (handle < first_free_handle) {
        // A standard handle was closed and could not be given the null
        // device.
        close_handle(handle);
        return no_file;
    }
    // Only a file on a disk: should the name have become a device since it
    // was searched, it is refused.
    const std::int32_t information = device_information(handle);
    if (information < 0 || (information & is_device) != 0) {
        close_handle(handle);
        return no_file;
    }
    return static_cast<FileHandle>(handle);
}

constexpr std::uint32_t read_only_attribute = attribute::read_only;

// Moves the file pointer by `offset` from `origin` (a dos::origin); the
// new position, or -1.
FileOffset move_pointer(FileHandle file, std::uint32_t origin, std::uint32_t offset)
{
    Registers move;
    move.eax = ax_for(function::move_pointer, origin);
    move.ebx = static_cast<std::uint32_t>(file);
    move.ecx = offset >> 16;
    move.edx = offset & 0xFFFFu;
    if (!call_without_fault(move)) {
        return -1;
    }
    return static_cast<FileOffset>((std::uint32_t{low_word(move.edx)} << 16) | low_word(move.eax));
}

constexpr std::uint16_t standard_output = 1;

// One write to a handle. Once korvel writes to a target, a Ctrl-C or
// Ctrl-Break is held until the pass's verdict is out (see
// NativeConsole::print): korvel never ends between a table's write, its flush
// and its undo, and never with a verdict on disk that was not shown.
std::int64_t write_handle(std::uint16_t handle, const void* buffer, std::size_t size)
{
    // A write of 0 bytes would cut the file at the position.
    if (size == 0) {
        return 0;
    }
    if (handle != standard_output) {
        korvel_break_held = 1;
    }
    Registers write;
    write.eax = ax_for(function::write);
    write.ebx = handle;
    write.ecx = static_cast<std::uint32_t>(size < most_per_call ? size : most_per_call);
    write.edx = offset_of(buffer);
    if (!call_without_fault(write)) {
        return -1;
    }
    return low_word(write.eax);
}

// The device information word of a handle (IOCTL, AX 4400h); -1 when the
// handle is not open.
std::int32_t device_information(std::uint16_t handle)
{
    Registers ioctl;
    ioctl.eax = ax_for(function::ioctl);
    ioctl.ebx = handle;
    if (!dos::call(ioctl)) {
        return low_word(ioctl.eax) == dos::error::invalid_handle ? -1 : 0;
    }
    return low_word(ioctl.edx);
}

// A standard handle that is not open gets the null device, lowest first,
// so that no file korvel opens can take its place.
void fill_closed_standard_handles()
{
    for (std::uint16_t handle = 0; handle <= 2; ++handle) {
        if (device_information(handle) >= 0) {
            continue;
        }
        static const char null_device[] = "NUL";
        Registers open;
        open.eax = ax_for(function::open, handle == 0 ? dos::access::read_only : dos::access::write_only);
        open.edx = offset_of(null_device);
        if (dos::call(open) && low_word(open.eax) != handle) {
            close_handle(low_word(open.eax));
        }
    }
}

// Ends the process with a status; DOS closes the files korvel holds.
[[noreturn]] void end_process(std::uint8_t status)
{
    Registers end;
    end.eax = ax_for(function::terminate, status);
    for (;;) {
        dos::call(end);
    }
}

constexpr std::uint8_t status_of_lost_verdicts = 255;

}  // namespace

int NativeFiles::find_ordinary_file(const char* path)
{
    // The path is never a pattern: no file has * or ? in its name.
    if (has_wildcard(path)) {
        return file_missing;
    }
    Registers set_record;
    set_record.eax = ax_for(function::set_disk_transfer_address);
    set_record.edx = offset_of(search_record);
    dos::call(set_record);

    // Find first matching file, with no extra attributes: read-only and
    // archive files match; hidden, system, volume-label and directory
    // entries never do. Any other failure (a drive not ready, a sector that
    // cannot be read) hides what may be a file.
    Registers find;
    find.eax = ax_for(function::find_first);
    find.ecx = 0;
    find.edx = offset_of(path);
    if (call_without_fault(find)) {
        return (search_record[found_attributes] & not_ordinary) == 0 ? file_found : file_missing;
    }
    // A drive with no disk in it, or one that cannot be read, is a fault,
    // never "nothing there".
    return !met_a_fault() && is_nothing_there(low_word(find.eax)) ? file_missing : file_unreachable;
}

FileHandle NativeFiles::open_read_write(const char* path)
{
    // Before DOS 3.1 a disk fault cannot be turned into a failed call, only
    // into the end of the program, which could come between a table's
    // write and its read-back: korvel writes nothing there.
    if (korvel_dos_version < dos::first_version_that_fails) {
        return no_file;
    }
    // A file marked read-only is never opened for writing. DOS refuses the
    // open itself; some DOS emulations do not, so the attribute is read
    // first (get file attributes), and where that fails the open decides.
    Registers attributes;
    attributes.eax = ax_for(function::file_attributes);
    attributes.edx = offset_of(path);
    if (!has_wildcard(path) && call_without_fault(attributes) && (attributes.ecx & read_only_attribute) != 0) {
        return no_file;
    }
    return open_existing(path, dos::access::read_write);
}

FileHandle NativeFiles::open_read_only(const char* path)
{
    return open_existing(path, dos::access::read_only);
}

FileOffset NativeFiles::file_length(FileHandle file)
{
    const FileOffset position = move_pointer(file, dos::origin::current, 0);
    if (position < 0) {
        return -1;
    }
    const FileOffset length = move_pointer(file, dos::origin::end, 0);
    if (move_pointer(file, dos::origin::start, static_cast<std::uint32_t>(position)) != position) {
        return -1;
    }
    return length;
}

int NativeFiles::seek(FileHandle file, FileOffset offset)
{
    // DOS positions with a 32-bit offset; anything beyond it cannot be
    // reached.
    if (offset < 0 || offset > FileOffset{0xFFFFFFFF}) {
        return -1;
    }
    return move_pointer(file, dos::origin::start, static_cast<std::uint32_t>(offset)) == offset ? 0 : -1;
}

std::int64_t NativeFiles::read(FileHandle file, void* buffer, std::size_t size)
{
    Registers read;
    read.eax = ax_for(function::read);
    read.ebx = static_cast<std::uint32_t>(file);
    read.ecx = static_cast<std::uint32_t>(size < most_per_call ? size : most_per_call);
    read.edx = offset_of(buffer);
    if (!call_without_fault(read)) {
        return -1;
    }
    return low_word(read.eax);
}

std::int64_t NativeFiles::write(FileHandle file, const void* buffer, std::size_t size)
{
    return write_handle(static_cast<std::uint16_t>(file), buffer, size);
}

// DOS sets no limit on a file's size below what its 32-bit positions
// reach; seek refuses anything beyond.
int NativeFiles::check_write_limit(FileOffset)
{
    return 0;
}

// Writes the file's data out of DOS's buffers onto the disk. A write that
// DOS held in its buffers and could not put on the disk fails here, or at
// the close, through the critical-error handler.
int NativeFiles::flush(FileHandle file)
{
    if (korvel_dos_version >= dos::first_version_with_commit) {
        Registers commit;
        commit.eax = ax_for(function::commit);
        commit.ebx = static_cast<std::uint32_t>(file);
        if (call_without_fault(commit)) {
            return 0;
        }
        if (met_a_fault() || low_word(commit.eax) != dos::error::invalid_function) {
            return -1;
        }
    }
    // Before DOS 3.3 (or a DOS that lacks the commit call): closing a
    // duplicate of the handle writes the file's buffers and directory entry
    // out.
    Registers duplicate;
    duplicate.eax = ax_for(function::duplicate_handle);
    duplicate.ebx = static_cast<std::uint32_t>(file);
    if (!call_without_fault(duplicate)) {
        return -1;
    }
    return close_handle(low_word(duplicate.eax));
}

int NativeFiles::close(FileHandle file)
{
    return close_handle(static_cast<std::uint16_t>(file));
}

// The console in use, for the break handler, which runs with no context of
// its own; and whether its text is being written out at that moment.
namespace {
NativeConsole* console_in_use = nullptr;
bool writing_standard_output = false;
}  // namespace

// Standard output (handle 1) is classed once, by its device bit: on a device
// (the console, NUL, a printer) each message is written at once; to a file
// it is gathered in the output buffer and written when it fills and at
// flush.
void NativeConsole::setup()
{
    console_in_use = this;
    fill_closed_standard_handles();
    const std::int32_t information = device_information(standard_output);
    const bool device = information < 0 || (information & is_device) != 0;
    output_.start(device ? StreamKind::terminal : StreamKind::redirected, true);
}

// Writes the units whole, continuing short writes; false when DOS took
// less than all.
bool NativeConsole::write_out(const char* units, std::size_t count)
{
    writing_standard_output = true;
    std::size_t done = 0;
    bool written = true;
    while (done < count) {
        const std::int64_t put = write_handle(standard_output, units + done, count - done);
        if (put <= 0) {
            written = false;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    writing_standard_output = false;
    return written;
}

// A path shown on a device: C0 controls and DEL written as \xNN, so a file
// name cannot move the cursor or fake a line. Bytes 0x80 to 0xFF are
// letters of the code page and are shown as they are. In a file the path
// goes out byte for byte.
int NativeConsole::print(const char* before, const char* path, const char* after)
{
    const auto put_path = [&](bool escape, auto&& put) {
        if (escape) {
            put_escaped_units(path, false, put);
        } else {
            for (const char* c = path; *c != '\0'; ++c) {
                put(*c);
            }
        }
    };
    const int printed = output_.print(before, path != nullptr, put_path, after,
                                      [this](const char* units, std::size_t count) { return write_out(units, count); });
    // A verdict is out: a break held since the pass wrote to the file ends
    // korvel now.
    korvel_break_held = 0;
    if (korvel_break_pending != 0) {
        korvel_dos_stop_on_break();
    }
    return printed;
}

int NativeConsole::flush()
{
    return output_.flush([this](const char* units, std::size_t count) { return write_out(units, count); });
}

// A DOS program shares its screen with the shell that started it: there is
// no window of its own to keep open.
bool NativeConsole::is_own_window()
{
    return false;
}

void NativeConsole::wait_for_key() {}

}  // namespace korvel::platform

// A Ctrl-C or Ctrl-Break ends korvel as DOS users expect, at once, with the
// status of a run whose verdicts are lost. What standard output holds is
// written out first, unless the break came in the middle of writing it.
extern "C" [[noreturn]] void korvel_dos_stop_on_break()
{
    using namespace korvel::platform;
    if (console_in_use != nullptr && !writing_standard_output) {
        console_in_use->flush();
    }
    end_process(status_of_lost_verdicts);
}
