#include "cli/driver.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "cli/arguments.hpp"
#include "cli/messages.hpp"
#include "cli/repaired_view.hpp"
#include "patcher/patcher.hpp"

namespace korvel {
namespace {

using platform::FileOffset;
using platform::PathChar;

// Standard output as the driver uses it: a message with no path is the
// text alone. Whether every message was written is the console's to say,
// at its flush.
class Printer {
public:
    explicit Printer(platform::Console& console) : console_(console) {}

    void print(const char* text) { print_with_path(text, nullptr, ""); }

    void print_with_path(const char* before, const PathChar* path, const char* after)
    {
        console_.print(before, path, after);
    }

private:
    platform::Console& console_;
};

// Text built in place, in one piece: a message still leaves in one print,
// and what goes into it (a table's name, an offset) is only ever data.
class Text {
public:
    void append(const char* piece)
    {
        const std::size_t length = std::strlen(piece);
        const std::size_t room = static_cast<std::size_t>(end_ - at_);
        const std::size_t taken = length < room ? length : room;
        std::memcpy(at_, piece, taken);
        at_ += taken;
        *at_ = '\0';
    }

    // "<decimal> (0x<HEX>"
    void append_offset(FileOffset offset)
    {
        at_ = std::to_chars(at_, end_, offset).ptr;
        append(messages::found_hex);
        char* const hex = at_;
        at_ = std::to_chars(at_, end_, offset, 16).ptr;
        for (char* c = hex; c != at_; ++c) {
            if (*c >= 'a' && *c <= 'f') {
                *c = static_cast<char>(*c - 'a' + 'A');
            }
        }
        *at_ = '\0';
    }

    const char* c_str() const { return chars_.data(); }

private:
    std::array<char, 160> chars_{};
    char* at_ = chars_.data();
    char* const end_ = chars_.data() + chars_.size() - 1;  // keeps the terminating NUL
};

// One table's message from its template.
void print_about(Printer& console, const messages::TableMessage& message, const TableDescription& table)
{
    Text text;
    text.append(message.before);
    text.append(table.name);
    text.append(message.after);
    console.print(text.c_str());
}

const messages::TableMessage& repair_message(TableResult result)
{
    switch (result) {
    case TABLE_NOT_FOUND:
        return messages::not_found;
    case TABLE_FIXED:
        return messages::fixed;
    case TABLE_ALREADY_RIGHT:
        return messages::already_right;
    case TABLE_IO_ERROR:
        break;
    }
    return messages::io_error;
}

// The two tables, described once per run.
struct Tables {
    TableDescription ay;
    TableDescription ym;
};

// The close, and the status both passes and the close give. The file is
// closed whatever the passes found.
int close_and_status(platform::Files& files, platform::FileHandle file, bool failed, int status_when_all_went_well)
{
    const bool closed = files.close(file) == 0;
    return failed || !closed ? exit_failure : status_when_all_went_well;
}

// What the second table's search must know of the first's repair.
FirstTableLeft left_by(TableResult result)
{
    switch (result) {
    case TABLE_NOT_FOUND:
    case TABLE_ALREADY_RIGHT:
        return FirstTableLeft::as_read;
    case TABLE_FIXED:
        return FirstTableLeft::repaired;
    case TABLE_IO_ERROR:
        break;
    }
    return FirstTableLeft::unknown;
}

// The two passes of a repair, on a file open for reading and writing, over
// one read of the file: AY's verdict is out before YM's search goes on.
int repair_open_file(Printer& console, platform::Files& files, platform::FileHandle file, const Tables& tables)
{
    TwoTableSearch search(tables.ay, tables.ym);
    const TableResult ay = repair_table(files, file, tables.ay, search.find_first(files, file));
    print_about(console, repair_message(ay), tables.ay);
    const TableResult ym = repair_table(files, file, tables.ym, search.find_second(files, file, left_by(ay)));
    print_about(console, repair_message(ym), tables.ym);
    return close_and_status(files, file, ay == TABLE_IO_ERROR || ym == TABLE_IO_ERROR, exit_ok);
}

// What a check says of one table it looked for.
void print_finding(Printer& console, const Found& found, const TableDescription& table)
{
    switch (found.finding) {
    case Finding::not_found:
        print_about(console, messages::not_found, table);
        return;
    case Finding::right:
    case Finding::differs: {
        Text text;
        text.append(messages::found_at.before);
        text.append(table.name);
        text.append(messages::found_at.after);
        text.append_offset(found.offset);
        text.append(found.finding == Finding::right ? messages::found_right : messages::found_differs);
        console.print(text.c_str());
        return;
    }
    case Finding::read_error:
        print_about(console, messages::read_error, table);
        return;
    }
}

// A check, on a file open for reading only: it finds AY, then finds YM in
// the file as AY's repair would leave it, so that its verdicts are those
// of a repair, through the same search. Nothing can write: the file is
// open for reading, and the view over it refuses writes.
int check_open_file(Printer& console, platform::Files& files, platform::FileHandle file, const Tables& tables)
{
    TwoTableSearch search(tables.ay, tables.ym);
    const Found ay = search.find_first(files, file);
    print_finding(console, ay, tables.ay);
    const bool ay_repaired = ay.finding == Finding::differs;
    RepairedView view(files, ay.offset, ay_repaired ? tables.ay.reference : std::span<const std::uint8_t>{});
    const FirstTableLeft left = ay_repaired                           ? FirstTableLeft::repaired
                                : ay.finding == Finding::read_error ? FirstTableLeft::unknown
                                                                      : FirstTableLeft::as_read;
    const Found ym = search.find_second(view, file, left);
    print_finding(console, ym, tables.ym);
    const bool failed = ay.finding == Finding::read_error || ym.finding == Finding::read_error;
    const bool would_fix = ay_repaired || ym.finding == Finding::differs;
    return close_and_status(files, file, failed, would_fix ? exit_would_fix : exit_ok);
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
    const Tables tables{describe_volume_table(VolumeTable::ay), describe_volume_table(VolumeTable::ym)};
    return check ? check_open_file(console, files, file, tables) : repair_open_file(console, files, file, tables);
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
    return flushed ? status : exit_failure;
}

}  // namespace korvel
