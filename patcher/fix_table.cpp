#include <algorithm>
#include <array>
#include <utility>

#include "patcher/patcher.hpp"
#include "patcher/scan.hpp"

namespace korvel {
namespace {

using platform::FileHandle;
using platform::FileOffset;

// Reads `size` bytes at `offset`, continuing short reads. False when the
// positioning or a read fails, or the file ends first.
bool read_exactly_at(FileHandle file, FileOffset offset, std::uint8_t* destination, std::size_t size)
{
    const platform::Ops& os = platform::ops();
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
bool write_all_at(FileHandle file, FileOffset offset, std::span<const std::uint8_t> bytes)
{
    const platform::Ops& os = platform::ops();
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

// The two blocks in hand: the one being scanned and the one after it.
using Buffers = std::array<std::uint8_t, 2 * block_size>;

constexpr FileOffset block_step = static_cast<FileOffset>(block_size - block_overlap);

// The outcome of the search: the lowest matching offset, or -1 for none,
// or -2 when the file could not be read.
constexpr FileOffset no_match = -1;
constexpr FileOffset read_failed = -2;

// True when the window at candidate `j` of `block` (`bytes` long), which
// runs past the block's end, matches; its bytes past the end are the ones
// the next block holds from block_overlap on.
bool matches_across(const std::uint8_t* block, std::size_t bytes, std::size_t j, const std::uint8_t* next,
                    std::span<const std::uint8_t> table)
{
    for (std::size_t t = 1; t < table.size(); t += 2) {
        const std::uint8_t byte = j + t < bytes ? block[j + t] : next[j + t - bytes + block_overlap];
        if (!high_byte_close(byte, table[t])) {
            return false;
        }
    }
    return true;
}

// Reads the file's blocks in order, each once, into the two buffers in
// turn. A block offers the candidates that start before the next block;
// those whose windows lie whole in it are scanned there, and the last few,
// whose windows run past its end, once the next block is in.
FileOffset find_table(FileHandle file, std::span<const std::uint8_t> table, FileOffset length, Buffers& buffers)
{
    const std::size_t count = table.size();
    const FileOffset limit = length - static_cast<FileOffset>(count) + 1;
    std::uint8_t* block = buffers.data();
    std::uint8_t* next = buffers.data() + block_size;
    const auto bytes_at = [&](FileOffset start) {
        return static_cast<std::size_t>(std::min<FileOffset>(static_cast<FileOffset>(block_size), length - start));
    };

    std::size_t bytes = bytes_at(0);
    if (!read_exactly_at(file, 0, block, bytes)) {
        return read_failed;
    }
    for (FileOffset start = 0; start < limit; start += block_step) {
        // start < limit, so the block holds at least `count` bytes.
        const auto candidates = static_cast<std::size_t>(std::min(limit - start, block_step));
        const std::size_t whole = std::min(candidates, bytes - count + 1);
        const std::size_t j = find_first_match(block, whole, table);
        if (j < whole) {
            return start + static_cast<FileOffset>(j);
        }
        if (start + static_cast<FileOffset>(bytes) == length) {
            break;  // every window of the last block lies whole in it
        }
        const std::size_t next_bytes = bytes_at(start + block_step);
        if (!read_exactly_at(file, start + block_step, next, next_bytes)) {
            return read_failed;
        }
        for (std::size_t k = whole; k < candidates; ++k) {
            if (matches_across(block, bytes, k, next, table)) {
                return start + static_cast<FileOffset>(k);
            }
        }
        std::swap(block, next);
        bytes = next_bytes;
    }
    return no_match;
}

}  // namespace

TableResult fix_table(FileHandle file, std::span<const std::uint8_t> table, FileOffset* match_offset)
{
    if (match_offset != nullptr) {
        *match_offset = -1;
    }
    if (table.size() < min_table_size || table.size() > max_table_size) {
        return TABLE_NOT_FOUND;
    }
    const FileOffset length = platform::ops().file_length(file);
    if (length < 0) {
        return TABLE_IO_ERROR;
    }
    if (length < static_cast<FileOffset>(table.size())) {
        return TABLE_NOT_FOUND;
    }

    // Zeroed, so that a read which claims bytes it never delivered leaves
    // defined bytes behind, never indeterminate ones; the read-back then
    // refuses whatever no longer matches.
    Buffers buffers{};
    const FileOffset match = find_table(file, table, length, buffers);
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
    if (!read_exactly_at(file, match, buffers.data(), table.size())) {
        return TABLE_IO_ERROR;
    }
    if (!high_bytes_match(buffers.data(), table, 1, table.size())) {
        return TABLE_IO_ERROR;
    }
    if (match_offset != nullptr) {
        *match_offset = match;
    }
    if (std::equal(table.begin(), table.end(), buffers.begin())) {
        return TABLE_ALREADY_RIGHT;
    }

    // Only a write that reached storage counts as a repair.
    if (!write_all_at(file, match, table) || platform::ops().flush(file) != 0) {
        return TABLE_IO_ERROR;
    }
    return TABLE_FIXED;
}

}  // namespace korvel
