// What the command line asks for.
#pragma once

#include "platform/platform.hpp"

namespace korvel {

enum class Command : int {
    too_few_parameters,  // no target: the complaint and the usage line
    usage,               // "/?" or "/help": the usage line
    help,                // "-h" or "--help": the usage line and the options
    version,             // "--version": the banner alone
    repair,              // repair the target in place
    check,               // report what a repair would do, writing nothing
};

struct CommandLine {
    Command command = Command::too_few_parameters;
    const platform::PathChar* target = nullptr;  // for repair and check
};

// Reads the argument vector as the process received it. The first argument
// that is not "--check" decides: a help or version switch, or the target
// path; any later arguments are ignored. "--check" may stand anywhere, and
// wherever it stands no byte of the target is written.
CommandLine parse_command_line(int argc, const platform::PathChar* const* argv);

// True when `argument` asks for the usage line: exactly "/?", or "/help"
// with the letters in any case.
bool is_help_switch(const platform::PathChar* argument);

}  // namespace korvel
