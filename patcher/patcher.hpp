// The table patcher: finds one volume table in an open file by a tolerant
// search on its high bytes and repairs it in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/block_reading.hpp"
#include "patcher/scan.hpp"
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

// Size of one block of the file as the search reads it; the search's one
// buffer holds a block and room in front of it. A build may choose a smaller power of two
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

// Shortest and longest table that the search accepts, in bytes. Each
// volume table has at least four entries, so a shorter one is no volume
// table and finds nothing. A window that runs past its block is finished
// with the next block, laid after the bytes in front of it, which there is
// room for for any table up to a block long.
inline constexpr std::size_t min_table_size = 8;
inline constexpr std::size_t max_table_size = block_size;

// A table as the search is handed it, made once per run: its name as the
// messages give it, the bytes a repair writes, and the scan built for them.
struct TableDescription {
    const char* name;                         // "AY", "YM"; "" for a table of no name
    std::span<const std::uint8_t> reference;  // min_table_size to max_table_size bytes, or nothing is found
    ScanFunction scan;
};

// One of the two volume tables, with the fastest scan this build and this
// processor have for it.
TableDescription describe_volume_table(VolumeTable table);

// Any other table, without a name, scanned byte by byte.
TableDescription describe_table(std::span<const std::uint8_t> reference);

// What the search found.
enum class Finding : int {
    not_found,   // no offset matches
    right,       // the first match already equals the reference
    differs,     // the first match differs from the reference: a repair would write it
    read_error,  // a read, positioning or length query failed, or the match no
                 // longer stood when it was read back
};

struct Found {
    Finding finding = Finding::not_found;
    platform::FileOffset offset = -1;  // the first match, for right and differs; -1 otherwise
    // The bytes read back at the match, for right and differs: in the
    // patcher's buffers, valid until the next search.
    std::span<const std::uint8_t> bytes;
};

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

// What the first table's pass left in the file, as the second table's
// search must see it.
enum class FirstTableLeft : int {
    as_read,   // nothing was written: not found, already right
    repaired,  // the first's reference stands at its match: fixed, or for a
               // check, what a repair would write
    unknown,   // a read, write or flush failed, or a write was undone
};

// The two tables of a run, found in one read of the file: the blocks are
// read once, at the offsets find_table reads them, and both tables are
// scanned in each. The answers are those of find_table on the first table,
// then find_table on the second in the file as the first's repair left it:
//
//     TwoTableSearch search(ay, ym);
//     const Found first = search.find_first(files, file);
//     ...repair the first, say what became of it...
//     const Found second = search.find_second(files, file, left);
//
// find_first reads until the first table is settled, scanning the second in
// the same blocks; find_second goes on from there, in the block still in
// the buffer. A repaired first table rules out every window of the second
// that compares one of its bytes (see keep_apart.hpp), so the second's
// first match outside those windows is the one a search after the repair
// finds, and a match of the old bytes inside them is gone. When the first
// pass met a fault, or a read fails once its verdict is out, the second is
// found on its own, from the start, as find_table finds it. Only AY then
// YM, the pair whose tables keep apart, share their reads; any other pair
// is found one table at a time.
//
// Both searches use the patcher's one buffer: one search at a time, and
// nothing else that searches in between.
class TwoTableSearch {
public:
    TwoTableSearch(const TableDescription& first, const TableDescription& second);
    // The tracks point at the descriptions held here.
    TwoTableSearch(const TwoTableSearch&) = delete;
    TwoTableSearch& operator=(const TwoTableSearch&) = delete;

    Found find_first(platform::Files& files, platform::FileHandle file);

    // Once, after find_first, through `files` as they now stand: for a
    // check, a view of the file with the first's repair laid over it.
    Found find_second(platform::Files& files, platform::FileHandle file, FirstTableLeft left);

private:
    TableDescription first_;
    TableDescription second_;
    bool together_;        // the pair may share the reads
    bool shared_ = false;  // find_first read for both, and the reading can go on
    Found first_found_;
    block_reading::Reading reading_;
    block_reading::Track first_track_;
    block_reading::Track second_track_;
};

// A whole pass: find_table, then repair_table. The file is not closed.
TableResult fix_table(platform::Files& files, platform::FileHandle file, const TableDescription& table);

}  // namespace korvel
