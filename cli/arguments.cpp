/*
 * Walks the argument vector once to note the check switch and the first other argument, then
 * compares that argument with each known switch in turn. The returned target points into argv, so
 * the vector must outlive the result.
 */
#include "cli/arguments.hpp"

namespace korvel {
namespace {

using platform::PathChar;

// Folds ASCII a-z only; every other code unit compares exactly.
constexpr PathChar ascii_upper(PathChar c)
{
    return (c >= PathChar('a') && c <= PathChar('z')) ? static_cast<PathChar>(c - PathChar('a') + PathChar('A')) : c;
}

// Exact, byte for byte (code unit for code unit on Windows).
bool equals(const PathChar* argument, const char* text)
{
    // A shorter argument differs at its own NUL, so the walk stops before reading past either
    // string.
    for (int i = 0;; ++i) {
        if (argument[i] != PathChar(text[i])) {
            return false;
        }
        if (text[i] == '\0') {
            return true;
        }
    }
}

constexpr const char* check_switch = "--check";

}  // namespace

bool is_help_switch(const PathChar* argument)
{
    if (equals(argument, "/?")) {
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

CommandLine parse_command_line(int argc, const PathChar* const* argv)
{
    bool check = false;
    const PathChar* first = nullptr;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (equals(argv[i], check_switch)) {
            check = true;
        } else if (first == nullptr) {
            // Unknown switches land here too: "--foo" becomes the target path.
            first = argv[i];
        }
    }

    CommandLine line;
    if (first == nullptr) {
        line.command = Command::too_few_parameters;
    } else if (is_help_switch(first)) {
        line.command = Command::usage;
    } else if (equals(first, "-h") || equals(first, "--help")) {
        line.command = Command::help;
    } else if (equals(first, "--version")) {
        line.command = Command::version;
    } else {
        // For "--check a b", check is true, the target is a, and b is dropped.
        line.command = check ? Command::check : Command::repair;
        line.target = first;
    }
    return line;
}

}  // namespace korvel
