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
bool read_exactly_at(const platform::Ops& os, FileHandle file, FileOffset offset, std::uint8_t* destination,
                     std::size_t size)
{
    if (os.seek(file, offset) != 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t got = os.read(file, destination + done, size - done);
        if (got <= 0 || static_cast<std::uint64_t>(got) > size - done) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Writes all of `bytes` at `offset`, continuing short writes. False when the
// positioning fails or a write fails or makes no progress.
bool write_all_at(const platform::Ops& os, FileHandle file, FileOffset offset, std::span<const std::uint8_t> bytes)
{
    if (os.seek(file, offset) != 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::int64_t put = os.write(file, bytes.data() + done, bytes.size() - done);
        if (put <= 0 || static_cast<std::uint64_t>(put) > bytes.size() - done) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Block and look-ahead side by side: a candidate whose window runs past the
// end of the block finds the bytes that follow the block right after it.
using Buffers = std::array<std::uint8_t, 2 * block_size>;

// The two buffers for one call, obtained from the platform and released on
// every path. Zeroed, so that a read which claims bytes it never delivered
// leaves defined bytes behind, never indeterminate ones; the read-back then
// refuses whatever no longer matches.
struct WorkingMemory {
    explicit WorkingMemory(const platform::Ops& memory_from)
        : from(memory_from), buffers(static_cast<Buffers*>(from.obtain_memory(sizeof(Buffers))))
    {
        if (buffers != nullptr) {
            buffers->fill(0);
        }
    }
    ~WorkingMemory() { from.release_memory(buffers); }
    WorkingMemory(const WorkingMemory&) = delete;
    WorkingMemory& operator=(const WorkingMemory&) = delete;

    const platform::Ops& from;
    Buffers* const buffers;
};

constexpr FileOffset block_step = static_cast<FileOffset>(block_size - block_overlap);

// The outcome of the search: the lowest matching offset, or -1 for none,
// or -2 when the file could not be read.
constexpr FileOffset no_match = -1;
constexpr FileOffset read_failed = -2;

FileOffset find_table(const platform::Ops& os, FileHandle file, std::span<const std::uint8_t> table, FileOffset length,
                      Buffers& buffers)
{
    const std::size_t count = table.size();
    const FileOffset limit = length - static_cast<FileOffset>(count) + 1;
    std::uint8_t* const block = buffers.data();

    for (FileOffset block_start = 0; block_start < limit; block_start += block_step) {
        // block_start < limit, so at least `count` bytes remain.
        const auto block_bytes = static_cast<std::size_t>(
            std::min<FileOffset>(static_cast<FileOffset>(block_size), length - block_start));
        if (!read_exactly_at(os, file, block_start, block, block_bytes)) {
            return read_failed;
        }

        // A block offers the candidates that start before the next block.
        const auto candidates = static_cast<std::size_t>(
            std::min<FileOffset>(limit - block_start, block_step));
        const std::size_t whole_in_block = std::min(candidates, block_bytes - count + 1);

        std::size_t j = find_first_match(block, whole_in_block, table);
        if (j < whole_in_block) {
            return block_start + static_cast<FileOffset>(j);
        }

        // The last few candidates of a full block run past its end. The bytes
        // after the block are read once, and only if one of them matches up
        // to the end of the block.
        bool have_following = false;
        for (j = whole_in_block; j < candidates; ++j) {
            if (!high_bytes_match(block + j, table, 1, block_bytes - j)) {
                continue;
            }
            if (!have_following) {
                const std::size_t following = candidates - 1 + count - block_bytes;
                if (!read_exactly_at(os, file, block_start + static_cast<FileOffset>(block_bytes),
                                     block + block_bytes, following)) {
                    return read_failed;
                }
                have_following = true;
            }
            if (high_bytes_match(block + j, table, block_bytes - j, count)) {
                return block_start + static_cast<FileOffset>(j);
            }
        }
    }
    return no_match;
}

}  // namespace

TableResult fix_table(FileHandle file, std::span<const std::uint8_t> table, FileOffset* match_offset)
{
    return fix_table(platform::ops(), file, table, match_offset);
}

TableResult fix_table(const platform::Ops& os, FileHandle file, std::span<const std::uint8_t> table,
                      FileOffset* match_offset)
{
    if (match_offset != nullptr) {
        *match_offset = -1;
    }
    if (table.size() < min_table_size || table.size() > max_table_size) {
        return TABLE_NOT_FOUND;
    }
    const FileOffset length = os.file_length(file);
    if (length < 0) {
        return TABLE_IO_ERROR;
    }
    if (length < static_cast<FileOffset>(table.size())) {
        return TABLE_NOT_FOUND;
    }

    // On the heap, not the stack: a small stack must not end korvel
    // part-way through a run.
    const WorkingMemory memory(os);
    if (memory.buffers == nullptr) {
        return TABLE_IO_ERROR;
    }
    Buffers& buffers = *memory.buffers;
    const FileOffset match = find_table(os, file, table, length, buffers);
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
    if (!read_exactly_at(os, file, match, buffers.data(), table.size()) || !high_bytes_match(found.data(), table, 1, table.size())) {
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
    if (os.check_write_limit(match + static_cast<FileOffset>(table.size())) != 0) {
        return TABLE_IO_ERROR;
    }
    if (!write_all_at(os, file, match, table)) {
        write_all_at(os, file, match, found);
        return TABLE_IO_ERROR;
    }
    // Only a write that reached storage counts as a repair.
    return os.flush(file) == 0 ? TABLE_FIXED : TABLE_IO_ERROR;
}

}  // namespace korvel
