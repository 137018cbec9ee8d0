// A table as every layer knows it: one record, made at compile time for
// each volume table (tables.cpp), that says which table it is, what its
// messages call it, the bytes a repair writes, and how it is scanned.
#pragma once

#include <cstdint>
#include <span>

#include "patcher/scan/scan_path.hpp"

namespace korvel {

// Which table a record is; the page numbers the tables so.
enum class TableId : int {
    other = -1,  // a table of no name (describe_table)
    ay = 0,
    ym = 1,
};

struct TableDescription {
    TableId id;
    const char* name;                          // "AY", "YM"; "" for a table of no name
    std::span<const std::uint8_t> reference;   // 8 bytes to a block, or nothing is found
    std::span<const scan::ScanPath> paths;     // bound to the reference's needle, the
                                               // slowest first; none: byte by byte
};

// Any other table, without a name, scanned byte by byte.
constexpr TableDescription describe_table(std::span<const std::uint8_t> reference)
{
    return TableDescription{TableId::other, "", reference, {}};
}

}  // namespace korvel
