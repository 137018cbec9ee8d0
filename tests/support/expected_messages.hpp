// The tests' one reference for the texts korvel prints about each table,
// written out as the user sees them (with "\n" line ends), independently of
// how the product builds them.
#pragma once

namespace korvel::expected {

inline constexpr const char* ay_not_found = "\nAY-table not found in this file :( May be it's packed?\n";
inline constexpr const char* ay_fixed = "\nAY-table successfully fixed!\n";
inline constexpr const char* ay_already_right = "\nThis file allready contains right AY-table!\n";
inline constexpr const char* ay_io_error = "\nAY-table: file read/write error!\n";
inline constexpr const char* ay_read_error = "\nAY-table: file read error!\n";

inline constexpr const char* ym_not_found = "\nYM-table not found in this file :( May be it's packed?\n";
inline constexpr const char* ym_fixed = "\nYM-table successfully fixed!\n";
inline constexpr const char* ym_already_right = "\nThis file allready contains right YM-table!\n";
inline constexpr const char* ym_io_error = "\nYM-table: file read/write error!\n";
inline constexpr const char* ym_read_error = "\nYM-table: file read error!\n";

}  // namespace korvel::expected
