// Every text korvel prints, byte for byte.
#pragma once

namespace korvel::messages {

inline constexpr const char* banner =
    "\nKORVEL v1.00. Orvalis AY/YM tables fixer. "
    "Written by the KORVEL developers."
    " \nRelease date: 26.05.2002\n";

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

// A message about one table: `before`, the table's name ("AY", "YM"),
// then `after`.
struct TableMessage {
    const char* before;
    const char* after;
};

inline constexpr TableMessage not_found{"\n", "-table not found in this file :( May be it's packed?\n"};
inline constexpr TableMessage fixed{"\n", "-table successfully fixed!\n"};
inline constexpr TableMessage already_right{"\nThis file allready contains right ", "-table!\n"};
inline constexpr TableMessage io_error{"\n", "-table: file read/write error!\n"};

// What a check says of a table it found: the start, the offset in decimal
// and in hexadecimal, then one of the two endings.
inline constexpr TableMessage found_at{"\n", "-table found at offset "};
inline constexpr const char* found_hex = " (0x";
inline constexpr const char* found_right = "): it is right.\n";
inline constexpr const char* found_differs = "): it differs and would be fixed.\n";
inline constexpr TableMessage read_error{"\n", "-table: file read error!\n"};

// Last, when the console window would close with korvel.
inline constexpr const char* press_any_key = "\nPress any key to close this window.\n";

}  // namespace korvel::messages
