#include "patcher/patcher.hpp"

#include "patcher/block_reading.hpp"
#include "patcher/fix_table.hpp"

namespace korvel {
namespace {

using platform::FileHandle;
using platform::FileOffset;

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

}  // namespace

Found find_table(platform::Files& files, FileHandle file, const TableDescription& table)
{
    const std::size_t size = table.reference.size();
    if (size < min_table_size || size > max_table_size) {
        return Found{};
    }
    const FileOffset length = files.file_length(file);
    if (length < 0) {
        return Found{Finding::read_error, -1, {}};
    }
    block_reading::Track track = block_reading::track_of(table, length);
    block_reading::Reading reading = block_reading::start_reading(length, size);
    block_reading::Track* const tracks[] = {&track};
    if (!block_reading::read_until(files, file, reading, tracks, track)) {
        return Found{Finding::read_error, -1, {}};
    }
    return block_reading::judge_match(files, file, table, track.match);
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
