// The tests' one reference for the texts korvel prints about each table,
// written out as the user sees them (with "\n" line ends), independently of
// how the product builds them.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "patcher/patcher.hpp"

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


// What a repair says of the table named `name` ("AY" or "YM").
inline std::string repair_line(const std::string& name, TableResult result)
{
    const bool ay = name == "AY";
    switch (result) {
    case TABLE_NOT_FOUND:
        return ay ? ay_not_found : ym_not_found;
    case TABLE_FIXED:
        return ay ? ay_fixed : ym_fixed;
    case TABLE_ALREADY_RIGHT:
        return ay ? ay_already_right : ym_already_right;
    case TABLE_IO_ERROR:
        break;
    }
    return ay ? ay_io_error : ym_io_error;
}

// What --check says of it: TABLE_FIXED for a table a repair would fix,
// found at `offset`. Written out with a stream, apart from the driver's own
// formatting.
inline std::string check_line(const std::string& name, TableResult result, std::uint64_t offset)
{
    const bool ay = name == "AY";
    switch (result) {
    case TABLE_NOT_FOUND:
        return ay ? ay_not_found : ym_not_found;
    case TABLE_IO_ERROR:
        return ay ? ay_read_error : ym_read_error;
    case TABLE_FIXED:
    case TABLE_ALREADY_RIGHT:
        break;
    }
    std::ostringstream line;
    line << "\n" << name << "-table found at offset " << std::dec << offset << " (0x" << std::hex << std::uppercase
         << offset << "): " << (result == TABLE_FIXED ? "it differs and would be fixed." : "it is right.") << "\n";
    return line.str();
}

}  // namespace korvel::expected
