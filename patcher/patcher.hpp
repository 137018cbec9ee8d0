// The table patcher: finds one volume table in an open file by a tolerant
// search on its high bytes and repairs it in place.
#pragma once

#include "patcher/tables.hpp"
#include "platform/files.hpp"

namespace korvel {

// What one fix_table pass found and did.
enum TableResult : int {
    TABLE_NOT_FOUND = 0,      // no offset matches; nothing written
    TABLE_FIXED = 1,          // the table was written over the first match and flushed
    TABLE_ALREADY_RIGHT = 2,  // the first match already equals the table; nothing written
    TABLE_IO_ERROR = 3,       // a read, write, positioning or flush failed, or the
                              // match no longer stood when it was read back
};

// A whole pass on `file`: finds the lowest offset whose byte at every odd
// table offset lies within 1 of the reference's byte there, and writes the
// reference over it when it differs (fix_table.hpp has the two
// steps). The file is not closed.
TableResult fix_table(platform::Files& files, platform::FileHandle file, const TableDescription& table);

}  // namespace korvel
