// How the search reads a file: block after block, each once, always into
// the same place of the patcher's one buffer, with any number of tables
// scanned in each block. find_table scans one table this way and
// TwoTableSearch (shared_read.hpp) two; both read the blocks at the same
// offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/found.hpp"
#include "patcher/scan/scan_path.hpp"
#include "patcher/tables.hpp"
#include "platform/files.hpp"

namespace korvel {

// Size of one block of the file as the search reads it; the search's one
// buffer holds a block and room in front of it. A build may choose a smaller power of two
// (KORVEL_BLOCK_SIZE). The block size changes where the reads fall, never
// which match is found.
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

// Shortest and longest table that the search accepts, in bytes; any other
// finds nothing and reads nothing. Each volume table has at least four
// entries, so a shorter one is no volume table. A window that runs past
// its block is finished with the next block, laid after the bytes in
// front of it, which there is room for for any table up to the longest: a
// block long, or less where a build says so (KORVEL_MAX_TABLE_SIZE). The
// DOS build, whose code, data and stack share one 64 KiB segment, reads
// whole blocks with room for tables of up to 128 bytes, twice YM's
// (patcher/CMakeLists.txt).
inline constexpr std::size_t min_table_size = 8;
#if defined(KORVEL_MAX_TABLE_SIZE)
inline constexpr std::size_t max_table_size = KORVEL_MAX_TABLE_SIZE;
#else
inline constexpr std::size_t max_table_size = block_size;
#endif
static_assert(max_table_size >= 2 * min_table_size && max_table_size <= block_size,
              "the longest table holds two of the shortest and fits in a block");

namespace block_reading {

inline constexpr platform::FileOffset no_match = -1;

// One table's way through the file's candidates.
struct Track {
    const TableDescription* table = nullptr;
    const scan::ScanPath* path = nullptr;   // the table's fastest scan here; none: byte by byte
    platform::FileOffset limit = 0;         // candidates run below this: length - size + 1
    platform::FileOffset next = 0;          // the lowest candidate not scanned yet
    platform::FileOffset match = no_match;  // the first match the scan met

    // True while the scan has candidates left and has met no match.
    bool waiting() const { return match == no_match && next < limit; }
};

// The track of `table` in a file of `length` bytes, from offset 0, with
// the fastest of its scans that this processor can run.
Track track_of(const TableDescription& table, platform::FileOffset length);

// Where the reading stands: the block the buffer holds. In front of it lie
// the last `keep` bytes of the block before, where the windows that block
// could not finish begin.
struct Reading {
    platform::FileOffset length = 0;
    platform::FileOffset start = 0;  // the block's first offset
    std::size_t bytes = 0;           // bytes in the block; none before the first read
    std::size_t keep = 0;            // bytes kept in front of each block after the first
};

// A reading of a file of `length` bytes whose tracks' tables are at most
// `largest` bytes long, before its first block. Zeroes the buffer, so that
// a read which claims bytes it never delivered leaves defined bytes behind,
// never those of an earlier search.
Reading start_reading(platform::FileOffset length, std::size_t largest);

// Scans `track` over the candidates of the block in the buffer from
// track.next on, as far as their windows lie in the buffer.
void scan_held(const Reading& reading, Track& track);

// Reads the blocks after the one in the buffer (the first, at the start)
// and scans every track of `tracks` in each, until `until` no longer waits.
// False when a read fails or the file ends early.
bool read_until(platform::Files& files, platform::FileHandle file, Reading& reading, std::span<Track* const> tracks,
                const Track& until);

// Reads `size` bytes at `offset` into `destination`, continuing short
// reads. False when the positioning or a read fails, or the file ends
// first.
bool read_exactly_at(platform::Files& files, platform::FileHandle file, platform::FileOffset offset,
                     std::uint8_t* destination, std::size_t size);

// The search's one buffer, lent between searches to the work that runs
// once a verdict is out (diagnosis.hpp): whatever it leaves there, the next
// search starts from zeroes.
inline constexpr std::size_t lent_buffer_size = (max_table_size - 1 - block_overlap) + block_size;
std::span<std::uint8_t> lent_buffer();

// The verdict on the match at `match` (or none, no_match): its bytes read
// back into the start of the buffer, which no block byte that a track
// still needs occupies, and looked at again, since the file may have
// changed since it was scanned or a read may have delivered less than it
// said. Only bytes that match on disk now are judged.
Found judge_match(platform::Files& files, platform::FileHandle file, const TableDescription& table,
                  platform::FileOffset match);

}  // namespace block_reading
}  // namespace korvel
