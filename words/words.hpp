// What korvel says in every front end, byte for byte: the banner and each
// table's messages. The console's own texts (usage, options, a path not
// found) are the console's, in cli/messages.hpp.
#pragma once

namespace korvel::words {

inline constexpr const char* banner =
    "\nKORVEL v1.00. Orvalis AY/YM tables fixer. "
    "Written by the KORVEL developers."
    " \nRelease date: 26.05.2002\n";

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

// What a check adds under a table it did not find (diagnosis_lines.*):
// the window that comes nearest, with the entries that do not fit there,
// listed_misfits at most; or that nothing resembles the table, when fewer
// than half its entries fit anywhere; and once, when the file looks
// compressed or encrypted, looks_compressed.
inline constexpr TableMessage nearest_at{"\nNearest to the ", "-table: offset "};
inline constexpr const char* nearest_where = "), where ";
inline constexpr const char* nearest_of = " of ";
inline constexpr const char* nearest_fit = " entries fit.\n";
inline constexpr const char* misfit_entry = "  entry ";
inline constexpr const char* misfit_found = ": high byte 0x";
inline constexpr const char* misfit_expected = ", expected 0x";
inline constexpr const char* misfit_end = "\n";
inline constexpr const char* misfit_more_before = "  and ";
inline constexpr const char* misfit_more_after = " more\n";
inline constexpr int listed_misfits = 8;
inline constexpr TableMessage nothing_resembles{"\nNothing in this file resembles the ", "-table: at best "};
inline constexpr const char* nothing_fit = " entries fit, first at offset ";
inline constexpr const char* nothing_end = ").\n";
inline constexpr TableMessage shorter_than_table{"\nNothing in this file resembles the ",
                                                 "-table: the file is shorter than the table.\n"};
inline constexpr const char* looks_compressed =
    "\nBy its byte statistics, the file looks compressed or encrypted:"
    " unpack it first, then run korvel on the unpacked file.\n";

}  // namespace korvel::words
