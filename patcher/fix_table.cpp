#include <algorithm>
#include <array>
#include <cstring>

#include "patcher/patcher.hpp"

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
// with the next block: their bytes up to where the next block starts, at
// most max_table_size - 1 - block_overlap of them, are laid in front of
// it, so that their windows run on into it. One buffer: that room, then
// the block, which is read into the same place each time.
constexpr std::size_t room = max_table_size - 1 - block_overlap;
using Buffer = std::array<std::uint8_t, room + block_size>;

// In static storage: a small stack must not end korvel part-way through a
// run, and no platform needs to lend memory. Zeroed at the start of each
// search, so that a read which claims bytes it never delivered leaves
// defined bytes behind, never those of an earlier pass; the read-back then
// refuses whatever no longer matches.
alignas(16) Buffer buffer;

// The outcome of the scan: the lowest matching offset, or -1 for none,
// or -2 when the file could not be read.
constexpr FileOffset no_match = -1;
constexpr FileOffset read_failed = -2;

// Reads the file's blocks in order, each once, and scans each block's
// candidates: those that start before the next block. The ones whose
// windows lie whole in the block are scanned with it, the last few with
// the next block.
FileOffset scan_file(platform::Files& files, FileHandle file, const TableDescription& table, FileOffset length)
{
    const std::size_t count = table.reference.size();
    const FileOffset limit = length - static_cast<FileOffset>(count) + 1;
    std::uint8_t* const block = buffer.data() + room;
    // The previous block's candidates still to be scanned, and their bytes
    // in front of the block: none before the first block.
    std::size_t carried = 0;
    std::size_t in_front = 0;
    for (FileOffset start = 0;; start += block_step) {
        const auto bytes = static_cast<std::size_t>(std::min(static_cast<FileOffset>(block_size), length - start));
        if (!read_exactly_at(files, file, start, block, bytes)) {
            return read_failed;
        }
        const std::size_t own = start < limit ? static_cast<std::size_t>(std::min(limit - start, block_step)) : 0;
        const std::size_t whole = own == 0 ? 0 : std::min(own, bytes - count + 1);
        const std::size_t scanned = carried + whole;
        const std::size_t j = table.scan(block - in_front, scanned, table.reference);
        if (j < scanned) {
            return start - static_cast<FileOffset>(in_front) + static_cast<FileOffset>(j);
        }
        if (start + static_cast<FileOffset>(bytes) == length) {
            return no_match;  // every window of the last block lies whole in it
        }
        // This block is full, so its candidates from `whole` to `own` run
        // past its end, by count - 1 - block_overlap bytes at most.
        carried = own - whole;
        in_front = carried == 0 ? 0 : step - whole;
        std::memcpy(block - in_front, block + whole, in_front);
    }
}

}  // namespace

TableDescription describe_volume_table(VolumeTable table)
{
    if (table == VolumeTable::ay) {
        return TableDescription{"AY", ay_table, volume_table_scan(VolumeTable::ay)};
    }
    return TableDescription{"YM", ym_table, volume_table_scan(VolumeTable::ym)};
}

TableDescription describe_table(std::span<const std::uint8_t> reference)
{
    return TableDescription{"", reference, find_first_match_scalar};
}

Found find_table(platform::Files& files, FileHandle file, const TableDescription& table)
{
    const Found read_error{Finding::read_error, -1, {}};
    const std::size_t count = table.reference.size();
    if (count < min_table_size || count > max_table_size) {
        return Found{};
    }
    const FileOffset length = files.file_length(file);
    if (length < 0) {
        return read_error;
    }
    if (length < static_cast<FileOffset>(count)) {
        return Found{};
    }

    buffer.fill(0);
    const FileOffset match = scan_file(files, file, table, length);
    if (match == read_failed) {
        return read_error;
    }
    if (match == no_match) {
        return Found{};
    }

    // Read the match back and look at it again: the file may have changed
    // since it was scanned, or a read may have delivered less than it said.
    // Only bytes that match on disk now are judged.
    const std::span<const std::uint8_t> bytes(buffer.data(), count);
    if (!read_exactly_at(files, file, match, buffer.data(), count) ||
        !high_bytes_match(bytes.data(), table.reference, 1, count)) {
        return read_error;
    }
    const bool right = std::equal(table.reference.begin(), table.reference.end(), bytes.begin());
    return Found{right ? Finding::right : Finding::differs, match, bytes};
}

TableResult repair_table(platform::Files& files, FileHandle file, const TableDescription& table, const Found& found)
{
    switch (found.finding) {
    case Finding::not_found:
        return TABLE_NOT_FOUND;
    case Finding::right:
        return TABLE_ALREADY_RIGHT;
    case Finding::read_error:
        return TABLE_IO_ERROR;
    case Finding::differs:
        break;
    }
    // A table is written whole or not at all: a write that a file-size
    // limit would cut short is not started, and one that stops part-way for
    // any other reason is undone with the bytes found there.
    if (files.check_write_limit(found.offset + static_cast<FileOffset>(table.reference.size())) != 0) {
        return TABLE_IO_ERROR;
    }
    if (!write_all_at(files, file, found.offset, table.reference)) {
        write_all_at(files, file, found.offset, found.bytes);
        return TABLE_IO_ERROR;
    }
    // Only a write that reached storage counts as a repair.
    return files.flush(file) == 0 ? TABLE_FIXED : TABLE_IO_ERROR;
}

TableResult fix_table(platform::Files& files, FileHandle file, const TableDescription& table)
{
    return repair_table(files, file, table, find_table(files, file, table));
}

}  // namespace korvel
