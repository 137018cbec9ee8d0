#include "patcher/block_reading.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "patcher/scan/match.hpp"

namespace korvel::block_reading {
namespace {

using platform::FileHandle;
using platform::FileOffset;

constexpr std::size_t step = block_size - block_overlap;

// A block's last candidates, whose windows run past its end, are scanned
// with the next block: the bytes from the first of them up to where the
// next block starts, at most max_table_size - 1 - block_overlap of them,
// are kept in front of it, so that their windows run on into it. One
// buffer: that room, then the block, which is read into the same place
// each time.
constexpr std::size_t room = max_table_size - 1 - block_overlap;
using Buffer = std::array<std::uint8_t, room + block_size>;
static_assert(sizeof(Buffer) == lent_buffer_size);

// In static storage: a small stack must not end korvel part-way through a
// run, and no platform needs to lend memory.
alignas(16) Buffer buffer;

std::uint8_t* const block = buffer.data() + room;

}  // namespace

Track track_of(const TableDescription& table, FileOffset length)
{
    return Track{&table, scan::fastest_path(table.paths), length - static_cast<FileOffset>(table.reference.size()) + 1,
                 0, no_match};
}

Reading start_reading(FileOffset length, std::size_t largest)
{
    buffer.fill(0);
    // A full block's last largest - 1 - block_overlap candidates have
    // windows that run past it; keeping one byte fewer than the window in
    // front of the next block keeps every one of them whole.
    return Reading{length, 0, 0, largest - 1 - block_overlap};
}

void scan_held(const Reading& reading, Track& track)
{
    if (!track.waiting() || reading.bytes == 0) {
        return;
    }
    const std::size_t size = track.table->reference.size();
    const FileOffset held_end = reading.start + static_cast<FileOffset>(reading.bytes);
    const FileOffset end = std::min(track.limit, held_end - static_cast<FileOffset>(size) + 1);
    // A track's next candidate is never before the bytes held: each block
    // keeps in front the windows the block before could not finish.
    const FileOffset from = track.next;
    if (from >= end) {
        return;
    }
    const auto candidates = static_cast<std::size_t>(end - from);
    const std::uint8_t* const data = block - (reading.start - from);
    const std::size_t j = scan::first_match(track.path, data, candidates, track.table->reference);
    if (j < candidates) {
        track.match = from + static_cast<FileOffset>(j);
        track.next = track.match + 1;
    } else {
        track.next = end;
    }
}

bool read_until(platform::Files& files, FileHandle file, Reading& reading, std::span<Track* const> tracks,
                const Track& until)
{
    while (until.waiting()) {
        // Another block is there: the candidate `until` waits for needs
        // bytes past those held.
        if (reading.bytes != 0) {
            std::memcpy(block - reading.keep, block + step - reading.keep, reading.keep);
            reading.start += static_cast<FileOffset>(step);
        }
        reading.bytes = static_cast<std::size_t>(
            std::min(static_cast<FileOffset>(block_size), reading.length - reading.start));
        if (!read_exactly_at(files, file, reading.start, block, reading.bytes)) {
            return false;
        }
        for (Track* const track : tracks) {
            scan_held(reading, *track);
        }
    }
    return true;
}

std::span<std::uint8_t> lent_buffer()
{
    return buffer;
}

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

Found judge_match(platform::Files& files, FileHandle file, const TableDescription& table, FileOffset match)
{
    if (match == no_match) {
        return Found{};
    }
    const std::size_t size = table.reference.size();
    const std::span<const std::uint8_t> bytes(buffer.data(), size);
    if (!read_exactly_at(files, file, match, buffer.data(), size) ||
        !high_bytes_match(bytes.data(), table.reference, 1, size)) {
        return Found{Finding::read_error, -1, {}};
    }
    const bool right = std::equal(table.reference.begin(), table.reference.end(), bytes.begin());
    return Found{right ? Finding::right : Finding::differs, match, bytes};
}

}  // namespace korvel::block_reading
