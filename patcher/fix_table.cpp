#include <algorithm>
#include <array>

#include "patcher/patcher.hpp"
#include "patcher/scan.hpp"

namespace korvel {
namespace {

using platform::FileHandle;
using platform::FileOffset;

// Reads `size` bytes at `offset`, continuing short reads. False when the
// positioning or a read fails, or the file ends first.
bool read_exactly_at(platform::Files& files, FileHandle file, FileOffset offset, std::uint8_t* destination,
                     std::size_t size)
{
    if (files.seek(file, offset) != 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t got = files.read(file, destination + done, size - done);
        if (got <= 0 || static_cast<std::uint64_t>(got) > size - done) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Writes all of `bytes` at `offset`, continuing short writes. False when the
// positioning fails or a write fails or makes no progress.
bool write_all_at(platform::Files& files, FileHandle file, FileOffset offset, std::span<const std::uint8_t> bytes)
{
    if (files.seek(file, offset) != 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::int64_t put = files.write(file, bytes.data() + done, bytes.size() - done);
        if (put <= 0 || static_cast<std::uint64_t>(put) > bytes.size() - done) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

constexpr std::size_t step = block_size - block_overlap;
constexpr auto block_step = static_cast<FileOffset>(step);

// A block's last candidates, whose windows run past its end, are scanned
// with the next block, copied in front of it: count - 1 - block_overlap
// bytes for a table of count bytes. There is room for them for tables up
// to the YM table's length, so the volume tables are scanned with vectors
// throughout; a longer table checks them byte by byte. A build that scans
// byte by byte anyway gains nothing from the room and keeps to two blocks
// of memory.
#if defined(KORVEL_SCALAR_SCAN_ONLY)
constexpr std::size_t carry_room = 0;
#else
constexpr std::size_t carry_room = ym_table.size() - 1 - block_overlap;
#endif

// Two blocks, each with its room in front, used in turn.
using Buffers = std::array<std::uint8_t, 2 * (carry_room + block_size)>;

// The two buffers, in static storage: a small stack must not end korvel
// part-way through a run, and no platform needs to lend memory. Zeroed at
// the start of each call, so that a read which claims bytes it never
// delivered leaves defined bytes behind, never those of an earlier pass;
// the read-back then refuses whatever no longer matches.
alignas(16) Buffers working_buffers;

// The outcome of the search: the lowest matching offset, or -1 for none,
// or -2 when the file could not be read.
constexpr FileOffset no_match = -1;
constexpr FileOffset read_failed = -2;

// True when the window at candidate `j` of the full block `block`, which
// runs past the block's end, matches; the bytes past its end are those of
// `next`, the block after it, from block_overlap on.
bool matches_across(const std::uint8_t* block, std::size_t j, const std::uint8_t* next,
                    std::span<const std::uint8_t> table)
{
    for (std::size_t t = 1; t < table.size(); t += 2) {
        const std::uint8_t byte = j + t < block_size ? block[j + t] : next[j + t - step];
        if (!high_byte_close(byte, table[t])) {
            return false;
        }
    }
    return true;
}

// Reads the file's blocks in order, each once, into the two buffers in
// turn, and scans each block's candidates: those that start before the
// next block. The ones whose windows lie whole in the block are scanned
// with it, the last few with the next block.
FileOffset find_table(platform::Files& files, FileHandle file, std::span<const std::uint8_t> table, FileOffset length,
                      Buffers& buffers)
{
    const std::size_t count = table.size();
    const FileOffset limit = length - static_cast<FileOffset>(count) + 1;
    // The previous block, and its candidates from tail_from to tail_to,
    // which are still to be scanned: none before the first block.
    const std::uint8_t* previous = buffers.data();
    std::size_t tail_from = step;
    std::size_t tail_to = step;
    bool second = false;
    for (FileOffset start = 0;; start += block_step) {
        std::uint8_t* const block = buffers.data() + (second ? carry_room + block_size : 0) + carry_room;
        second = !second;
        const auto bytes = static_cast<std::size_t>(std::min(static_cast<FileOffset>(block_size), length - start));
        if (!read_exactly_at(files, file, start, block, bytes)) {
            return read_failed;
        }

        // The previous block's bytes from its first candidate left on,
        // up to where this block starts.
        std::size_t in_front = step - tail_from;
        if (in_front <= carry_room) {
            std::copy(previous + tail_from, previous + step, block - in_front);
        } else {
            for (std::size_t j = tail_from; j < tail_to; ++j) {
                if (matches_across(previous, j, block, table)) {
                    return start - block_step + static_cast<FileOffset>(j);
                }
            }
            in_front = 0;
        }
        const std::size_t own = start < limit ? static_cast<std::size_t>(std::min(limit - start, block_step)) : 0;
        const std::size_t whole = own == 0 ? 0 : std::min(own, bytes - count + 1);
        const std::size_t scanned = (in_front > 0 ? tail_to - tail_from : 0) + whole;
        const std::size_t j = find_first_match(block - in_front, scanned, table);
        if (j < scanned) {
            return start - static_cast<FileOffset>(in_front) + static_cast<FileOffset>(j);
        }
        if (start + static_cast<FileOffset>(bytes) == length) {
            return no_match;  // every window of the last block lies whole in it
        }
        previous = block;
        tail_from = whole;
        tail_to = own;
    }
}

}  // namespace

TableResult fix_table(platform::Files& files, FileHandle file, std::span<const std::uint8_t> table,
                      FileOffset* match_offset)
{
    if (match_offset != nullptr) {
        *match_offset = -1;
    }
    if (table.size() < min_table_size || table.size() > max_table_size) {
        return TABLE_NOT_FOUND;
    }
    const FileOffset length = files.file_length(file);
    if (length < 0) {
        return TABLE_IO_ERROR;
    }
    if (length < static_cast<FileOffset>(table.size())) {
        return TABLE_NOT_FOUND;
    }

    Buffers& buffers = working_buffers;
    buffers.fill(0);
    const FileOffset match = find_table(files, file, table, length, buffers);
    if (match == read_failed) {
        return TABLE_IO_ERROR;
    }
    if (match == no_match) {
        return TABLE_NOT_FOUND;
    }

    // Read the match back and look at it again: the file may have changed
    // since it was scanned, or a read may have delivered less than it said.
    // Only bytes that match on disk now are judged, and only those are
    // overwritten.
    const std::span<const std::uint8_t> found(buffers.data(), table.size());
    if (!read_exactly_at(files, file, match, buffers.data(), table.size()) ||
        !high_bytes_match(found.data(), table, 1, table.size())) {
        return TABLE_IO_ERROR;
    }
    if (match_offset != nullptr) {
        *match_offset = match;
    }
    if (std::equal(table.begin(), table.end(), found.begin())) {
        return TABLE_ALREADY_RIGHT;
    }

    // A table is written whole or not at all: a write that a file-size
    // limit would cut short is not started, and one that stops part-way for
    // any other reason is undone with the bytes found there.
    if (files.check_write_limit(match + static_cast<FileOffset>(table.size())) != 0) {
        return TABLE_IO_ERROR;
    }
    if (!write_all_at(files, file, match, table)) {
        write_all_at(files, file, match, found);
        return TABLE_IO_ERROR;
    }
    // Only a write that reached storage counts as a repair.
    return files.flush(file) == 0 ? TABLE_FIXED : TABLE_IO_ERROR;
}

}  // namespace korvel
