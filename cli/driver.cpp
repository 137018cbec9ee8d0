#include "cli/driver.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "cli/arguments.hpp"
#include "cli/held_writes.hpp"
#include "cli/messages.hpp"
#include "patcher/patcher.hpp"

namespace korvel {
namespace {

using platform::FileOffset;
using platform::PathChar;

// Standard output as the driver uses it: every message goes through here,
// and a message that could not be written is remembered for the status.
class Printer {
public:
    explicit Printer(platform::Console& console) : console_(console) {}

    void print(const char* text) { print_with_path(text, nullptr, ""); }

    void print_with_path(const char* before, const PathChar* path, const char* after)
    {
        if (console_.print(before, path, after) != 0) {
            failed_ = true;
        }
    }

    bool failed() const { return failed_; }

private:
    platform::Console& console_;
    bool failed_ = false;
};

struct PassTexts {
    const char* not_found;
    const char* fixed;
    const char* already_right;
    const char* io_error;
    const char* found_at;    // a check's "found at offset"
    const char* read_error;  // a check's I/O error
};

constexpr PassTexts ay_texts{messages::ay_not_found, messages::ay_fixed,    messages::ay_already_right,
                             messages::ay_io_error,  messages::ay_found_at, messages::ay_read_error};
constexpr PassTexts ym_texts{messages::ym_not_found, messages::ym_fixed,    messages::ym_already_right,
                             messages::ym_io_error,  messages::ym_found_at, messages::ym_read_error};

const char* repair_message(TableResult result, const PassTexts& texts)
{
    switch (result) {
    case TABLE_NOT_FOUND:
        return texts.not_found;
    case TABLE_FIXED:
        return texts.fixed;
    case TABLE_ALREADY_RIGHT:
        return texts.already_right;
    case TABLE_IO_ERROR:
        break;
    }
    return texts.io_error;
}

// "<found_at><decimal> (0x<HEX>)<ending>", built in place: the offset is
// only ever data, and the message still leaves in one piece.
void print_found_at(Printer& console, const char* found_at, FileOffset offset, const char* ending)
{
    std::array<char, 160> text{};
    char* at = text.data();
    char* const end = text.data() + text.size() - 1;  // keeps the terminating NUL
    const auto append = [&](const char* piece) {
        const std::size_t length = std::strlen(piece);
        const std::size_t room = static_cast<std::size_t>(end - at);
        const std::size_t taken = length < room ? length : room;
        std::memcpy(at, piece, taken);
        at += taken;
    };
    append(found_at);
    at = std::to_chars(at, end, offset).ptr;
    append(messages::found_hex);
    char* const hex = at;
    at = std::to_chars(at, end, offset, 16).ptr;
    for (char* c = hex; c != at; ++c) {
        if (*c >= 'a' && *c <= 'f') {
            *c = static_cast<char>(*c - 'a' + 'A');
        }
    }
    append(ending);
    *at = '\0';
    console.print(text.data());
}

// The close, and the status both passes and the close give. The file is
// closed whatever the passes found.
int close_and_status(platform::Files& files, platform::FileHandle file, TableResult ay, TableResult ym, int status_when_all_went_well)
{
    const bool closed = files.close(file) == 0;
    return ay == TABLE_IO_ERROR || ym == TABLE_IO_ERROR || !closed ? exit_failure : status_when_all_went_well;
}

// The two passes of a repair, on a file open for reading and writing.
int repair_open_file(Printer& console, platform::Files& files, platform::FileHandle file)
{
    const TableResult ay = fix_table(files, file, ay_table);
    console.print(repair_message(ay, ay_texts));
    const TableResult ym = fix_table(files, file, ym_table);
    console.print(repair_message(ym, ym_texts));
    return close_and_status(files, file, ay, ym, exit_ok);
}

// One pass of a check: what a repair would find and do, in words.
TableResult check_pass(Printer& console, platform::Files& files, platform::FileHandle file,
                       std::span<const std::uint8_t> table, const PassTexts& texts)
{
    FileOffset offset = -1;
    const TableResult result = fix_table(files, file, table, &offset);
    switch (result) {
    case TABLE_NOT_FOUND:
        console.print(texts.not_found);
        break;
    case TABLE_FIXED:
        print_found_at(console, texts.found_at, offset, messages::found_differs);
        break;
    case TABLE_ALREADY_RIGHT:
        print_found_at(console, texts.found_at, offset, messages::found_right);
        break;
    case TABLE_IO_ERROR:
        console.print(texts.read_error);
        break;
    }
    return result;
}

// A check runs the two passes on a file open for reading only, over a
// layer that holds every write they make in memory, so the file cannot
// change.
int check_open_file(Printer& console, platform::Files& files, platform::FileHandle file)
{
    HeldWrites held(files);
    const TableResult ay = check_pass(console, held, file, ay_table, ay_texts);
    const TableResult ym = check_pass(console, held, file, ym_table, ym_texts);
    return close_and_status(files, file, ay, ym, ay == TABLE_FIXED || ym == TABLE_FIXED ? exit_would_fix : exit_ok);
}

int run_steps(Printer& console, platform::Files& files, const CommandLine& line)
{
    console.print(messages::banner);

    switch (line.command) {
    case Command::too_few_parameters:
        console.print(messages::too_few_parameters);
        console.print(messages::usage);
        return exit_ok;
    case Command::usage:
        console.print(messages::usage);
        return exit_ok;
    case Command::help:
        console.print(messages::usage);
        console.print(messages::options);
        return exit_ok;
    case Command::version:
        return exit_ok;
    case Command::repair:
    case Command::check:
        break;
    }

    const PathChar* const target = line.target;
    const bool check = line.command == Command::check;
    const char* const cannot_open_after = check ? messages::cannot_open_reading_after : messages::cannot_open_after;
    const int found = files.find_ordinary_file(target);
    if (found == platform::file_missing) {
        console.print_with_path(messages::file_not_found_before, target, messages::file_not_found_after);
        return exit_ok;
    }
    // Something may be there that korvel cannot reach: an error, never
    // "not found".
    const platform::FileHandle file =
        found != platform::file_found ? platform::no_file : check ? files.open_read_only(target) : files.open_read_write(target);
    if (file < 0) {
        console.print_with_path(messages::cannot_open_before, target, cannot_open_after);
        return exit_failure;
    }
    return check ? check_open_file(console, files, file) : repair_open_file(console, files, file);
}

}  // namespace

int run_driver(int argc, const PathChar* const* argv, platform::Files& files, platform::Console& standard_output)
{
    standard_output.setup();
    Printer console(standard_output);
    const int status = run_steps(console, files, parse_command_line(argc, argv));

    // A window opened for korvel alone would close with it before anyone
    // could read the verdict.
    const bool keep_window = standard_output.is_own_window();
    if (keep_window) {
        console.print(messages::press_any_key);
    }
    const bool flushed = standard_output.flush() == 0;
    if (keep_window) {
        standard_output.wait_for_key();
    }
    // A verdict that never reached its reader is a failure the caller must
    // be able to see; the file itself is as the passes left it.
    return console.failed() || !flushed ? exit_failure : status;
}

}  // namespace korvel
