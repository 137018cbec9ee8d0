#include "cli/driver.hpp"

#include "cli/arguments.hpp"
#include "cli/messages.hpp"
#include "patcher/run_passes.hpp"
#include "words/diagnosis_lines.hpp"
#include "words/verdict_lines.hpp"
#include "words/words.hpp"

namespace korvel {
namespace {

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

// The console's words for the verdicts, each printed as it comes.
class ConsoleVerdicts final : public Verdicts {
public:
    explicit ConsoleVerdicts(Printer& console) : console_(console) {}

    void repaired(const TableDescription& table, const Found&, TableResult result) override
    {
        console_.print(repair_line(result, table).c_str());
    }

    void checked(const TableDescription& table, const Found& found) override
    {
        console_.print(check_line(found, table).c_str());
    }

    // Only a check asks why; the file's look is said once.
    void diagnosed(const TableDescription& table, const NearestWindow& nearest, const Diagnosis& diagnosis) override
    {
        console_.print(nearest_lines(nearest, table).c_str());
        if (!said_compressed_ && looks_compressed(diagnosis.statistics)) {
            console_.print(words::looks_compressed);
            said_compressed_ = true;
        }
    }

private:
    Printer& console_;
    bool said_compressed_ = false;
};

// The close, and the status both passes and the close give. The file is
// closed whatever the passes found.
int close_and_status(platform::Files& files, platform::FileHandle file, bool failed, int status_when_all_went_well)
{
    const bool closed = files.close(file) == 0;
    return failed || !closed ? exit_failure : status_when_all_went_well;
}

// A repair, on a file open for reading and writing: AY's verdict is out
// before YM's search goes on.
int repair_open_file(Printer& console, platform::Files& files, platform::FileHandle file)
{
    ConsoleVerdicts verdicts(console);
    const PassesOutcome outcome = repair_passes(files, file, verdicts);
    return close_and_status(files, file, outcome.failed, exit_ok);
}

// A check, on a file open for reading only: its verdicts are those of a
// repair, and nothing can write.
int check_open_file(Printer& console, platform::Files& files, platform::FileHandle file)
{
    ConsoleVerdicts verdicts(console);
    const PassesOutcome outcome = check_passes(files, file, verdicts, Diagnose::yes);
    return close_and_status(files, file, outcome.failed, outcome.would_fix ? exit_would_fix : exit_ok);
}

int run_steps(Printer& console, platform::Files& files, const CommandLine& line)
{
    console.print(words::banner);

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
    return flushed ? status : exit_failure;
}

}  // namespace korvel
