#include "cli/driver.hpp"

#include "cli/messages.hpp"
#include "patcher/patcher.hpp"

namespace korvel {
namespace {

using platform::PathChar;

void print(const char* text)
{
    platform::ops().console_print(text, nullptr, "");
}

void print_with_path(const char* before, const PathChar* path, const char* after)
{
    platform::ops().console_print(before, path, after);
}

// Folds ASCII a-z only; every other code unit compares exactly.
constexpr PathChar ascii_upper(PathChar c)
{
    return (c >= PathChar('a') && c <= PathChar('z')) ? static_cast<PathChar>(c - PathChar('a') + PathChar('A')) : c;
}

struct PassMessages {
    const char* not_found;
    const char* fixed;
    const char* already_right;
    const char* io_error;
};

constexpr PassMessages ay_messages{messages::ay_not_found, messages::ay_fixed, messages::ay_already_right,
                                   messages::ay_io_error};
constexpr PassMessages ym_messages{messages::ym_not_found, messages::ym_fixed, messages::ym_already_right,
                                   messages::ym_io_error};

const char* message_for(TableResult result, const PassMessages& texts)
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

// The two passes and the close; the file is open on entry and closed on
// return, whatever happened.
int repair_open_file(platform::FileHandle file)
{
    const TableResult ay = fix_table(file, ay_table);
    print(message_for(ay, ay_messages));
    const TableResult ym = fix_table(file, ym_table);
    print(message_for(ym, ym_messages));

    const bool closed = platform::ops().close(file) == 0;
    if (ay == TABLE_IO_ERROR || ym == TABLE_IO_ERROR || !closed) {
        return exit_failure;
    }
    return exit_ok;
}

int run_steps(int argc, const PathChar* const* argv)
{
    print(messages::banner);

    if (argc < 2 || argv[1] == nullptr) {
        print(messages::too_few_parameters);
        print(messages::usage);
        return exit_ok;
    }
    const PathChar* const target = argv[1];  // later arguments are never read

    if (is_help_switch(target)) {
        print(messages::usage);
        return exit_ok;
    }

    const platform::Ops& os = platform::ops();
    if (os.find_ordinary_file(target) != 0) {
        print_with_path(messages::file_not_found_before, target, messages::file_not_found_after);
        return exit_ok;
    }

    const platform::FileHandle file = os.open_read_write(target);
    if (file < 0) {
        print_with_path(messages::cannot_open_before, target, messages::cannot_open_after);
        return exit_failure;
    }
    return repair_open_file(file);
}

}  // namespace

bool is_help_switch(const PathChar* argument)
{
    if (argument[0] == PathChar('/') && argument[1] == PathChar('?') && argument[2] == PathChar('\0')) {
        return true;
    }
    constexpr const char* help = "/HELP";
    for (int i = 0;; ++i) {
        if (ascii_upper(argument[i]) != PathChar(help[i])) {
            return false;
        }
        if (help[i] == '\0') {
            return true;
        }
    }
}

int run_driver(int argc, const PathChar* const* argv)
{
    const platform::Ops& os = platform::ops();
    os.console_setup();
    const int status = run_steps(argc, argv);
    os.console_flush();
    return status;
}

}  // namespace korvel
