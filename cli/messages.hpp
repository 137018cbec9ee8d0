// The console's own texts, byte for byte: what korvel says of its command
// line, of the path it was given and of its window. The banner and the
// tables' messages, which the page says too, are in words/words.hpp.
#pragma once

namespace korvel::messages {

inline constexpr const char* too_few_parameters = "\nToo few parameters.\n";
inline constexpr const char* usage = "\nUsage: korvel.exe <path to Orvalis exe-file>\n";

// After the usage line for -h and --help.
inline constexpr const char* options =
    "\nOptions:\n"
    "  --check     say what a repair would do, and change nothing\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n"
    "A file whose name starts with '-' is given as ./NAME\n";

// These two surround the target path, which is printed as data.
inline constexpr const char* file_not_found_before = "\nFile \"";
inline constexpr const char* file_not_found_after = "\" not found\n";
inline constexpr const char* cannot_open_before = "\nCan't open file \"";
inline constexpr const char* cannot_open_after = "\" for writing\n";
inline constexpr const char* cannot_open_reading_after = "\" for reading\n";

// Last, when the console window would close with korvel.
inline constexpr const char* press_any_key = "\nPress any key to close this window.\n";

}  // namespace korvel::messages
