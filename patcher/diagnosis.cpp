#include "patcher/diagnosis.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "patcher/block_reading.hpp"
#include "patcher/nearest_kernels.hpp"

namespace korvel {
namespace {

using platform::FileOffset;

// The bytes kept in front of each read: the last of the read before, where
// the windows that end in this one begin.
constexpr std::size_t front = 2 * nearest_most_entries;

// The counts' rooms, after the block in the lent buffer.
struct Workspaces {
    CountsRoom counts;
    nearest::Workspace nearest;
};

// Reads a piece at a time, each at a multiple of the piece's size, so that
// the byte statistics' blocks lie whole in one read: a block, or as many
// statistic blocks as the lent buffer holds beside its rooms where it
// keeps room for short tables only (DOS).
constexpr std::size_t piece_for(std::size_t rooms)
{
    const std::size_t fits = (block_reading::lent_buffer_size - front - rooms) / statistic_block * statistic_block;
    return std::min(block_size, fits);
}

void take_window(NearestWindow& nearest, const std::uint8_t* window, FileOffset offset, std::size_t fitting)
{
    nearest.offset = offset;
    nearest.fitting = fitting;
    std::memcpy(nearest.bytes.data(), window, 2 * nearest.entries);
}

// The windows of `table` that end in the `size` bytes read at `at` (in
// memory at `data`, the bytes before them in front): from the file's
// first window in the first block, else one for each byte read.
void follow(NearestWindow& nearest, const TableDescription& table, const std::uint8_t* data, FileOffset at,
            std::size_t size, nearest::Workspace& workspace)
{
    const std::size_t length = table.reference.size();
    const std::uint8_t* const windows = at == 0 ? data : data - (length - 1);
    const std::size_t count = at == 0 ? (size >= length ? size - length + 1 : 0) : size;
    if (count == 0) {
        return;
    }
    const FileOffset first = at == 0 ? 0 : at - static_cast<FileOffset>(length - 1);
    if (nearest.offset < 0) {
        take_window(nearest, windows, first, nearest::fitting_at(windows, table.reference));
    }
    const nearest::Better better = nearest::better_window(windows, count, table.reference, nearest.fitting, workspace);
    if (better.fitting > nearest.fitting) {
        take_window(nearest, windows + better.index, first + static_cast<FileOffset>(better.index), better.fitting);
    }
}

}  // namespace

Diagnosis diagnose(platform::Files& files, platform::FileHandle file,
                   std::span<const TableDescription* const> tables)
{
    Diagnosis diagnosis;
    const std::size_t count = std::min(tables.size(), diagnosis.nearest.size());
    for (std::size_t t = 0; t < count; ++t) {
        if (tables[t]->reference.size() > front) {
            return diagnosis;
        }
        diagnosis.nearest[t].entries = tables[t]->reference.size() / 2;
    }
    const FileOffset length = files.file_length(file);
    if (length < 0) {
        return diagnosis;
    }
    const std::span<std::uint8_t> buffer = block_reading::lent_buffer();
    constexpr std::size_t piece = piece_for(sizeof(Workspaces));
    static_assert(piece >= statistic_block && piece % statistic_block == 0);
    static_assert(block_reading::lent_buffer_size >= front + piece + sizeof(Workspaces));
    static_assert(piece % alignof(Workspaces) == 0 && front % alignof(Workspaces) == 0);
    std::uint8_t* const data = buffer.data() + front;
    Workspaces& room = *new (data + piece) Workspaces;
    const std::uint64_t stride = statistic_stride(static_cast<std::uint64_t>(length));
    for (FileOffset at = 0; at < length; at += static_cast<FileOffset>(piece)) {
        const auto size = static_cast<std::size_t>(std::min<FileOffset>(piece, length - at));
        if (!block_reading::read_exactly_at(files, file, at, data, size)) {
            return diagnosis;
        }
        measure_blocks(diagnosis.statistics, data, size, static_cast<std::uint64_t>(at) / statistic_block, stride,
                       room.counts);
        for (std::size_t t = 0; t < count; ++t) {
            follow(diagnosis.nearest[t], *tables[t], data, at, size, room.nearest);
        }
        // Only a whole block has one after it.
        std::memcpy(data - front, data + size - front, size >= front ? front : 0);
    }
    diagnosis.read = true;
    return diagnosis;
}

}  // namespace korvel
