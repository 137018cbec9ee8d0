// fix_table's two steps, which the run of both passes also takes apart:
// the search, then the repair of what it found.
#pragma once

#include "patcher/found.hpp"
#include "patcher/patcher.hpp"
#include "patcher/tables.hpp"
#include "platform/files.hpp"

namespace korvel {

// Finds the lowest offset of `file` whose byte at every odd table offset t
// lies within 1 of the reference's byte there, reading through `files`
// only. The match is read back and must still match before it is judged.
// The file's position on return is unspecified. The working buffers are the
// patcher's own, in static storage: one search at a time.
Found find_table(platform::Files& files, platform::FileHandle file, const TableDescription& table);

// Acts on what find_table found in the same file: writes the reference over
// a match that differs, reads nothing more, undoes a write that stops
// part-way with the bytes found there, and flushes. TABLE_FIXED only when
// the write and the flush both succeeded; for the other findings the result
// they stand for, with nothing written.
TableResult repair_table(platform::Files& files, platform::FileHandle file, const TableDescription& table,
                         const Found& found);

}  // namespace korvel
