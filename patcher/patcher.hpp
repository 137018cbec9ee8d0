// The table patcher: finds one volume table in an open file by a tolerant
// search on its high bytes and repairs it in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

// Size of one block of the file as the search reads it, and of each of the
// two working buffers. A build may choose a smaller power of two
// (KORVEL_BLOCK_SIZE): the DOS build, whose code, data and stack share one
// 64 KiB segment, reads 16384-byte blocks. The block size changes where the
// reads fall, never which match is found.
#if defined(KORVEL_BLOCK_SIZE)
inline constexpr std::size_t block_size = KORVEL_BLOCK_SIZE;
#else
inline constexpr std::size_t block_size = 32768;
#endif
static_assert(block_size >= 1024 && (block_size & (block_size - 1)) == 0, "a block is a power of two, 1 KiB or more");

// Consecutive blocks overlap by this much: block k starts at
// k * (block_size - block_overlap). The blocks are the file's reads, and
// every candidate offset belongs to exactly one block: the one it lies in
// before the overlap of the next.
inline constexpr std::size_t block_overlap = 7;

// Shortest and longest table that fix_table accepts, in bytes. Each volume
// table has at least four entries, so a shorter one is no volume table and
// finds nothing. A window that runs past its block is finished from the
// bytes after it, which the second buffer holds for any table up to a
// block long.
inline constexpr std::size_t min_table_size = 8;
inline constexpr std::size_t max_table_size = block_size;

// Finds the lowest offset of `file` whose byte at every odd table offset t
// lies within 1 of table[t], then makes the bytes there equal `table`,
// everything through `files`. The match is read back and must still match
// before it is judged or written. When `match_offset` is given it receives
// the offset of the match for TABLE_FIXED and TABLE_ALREADY_RIGHT, and -1
// otherwise. The file's position on return is unspecified; the file is not
// closed. `table` must hold min_table_size to max_table_size bytes; any
// other size finds nothing. The working buffers are the patcher's own, in
// static storage: one call at a time.
TableResult fix_table(platform::Files& files, platform::FileHandle file, std::span<const std::uint8_t> table,
                      platform::FileOffset* match_offset = nullptr);

}  // namespace korvel
