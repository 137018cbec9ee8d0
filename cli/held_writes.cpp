#include "cli/held_writes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "patcher/tables.hpp"

namespace korvel {
namespace {

using platform::FileHandle;
using platform::FileOffset;

constexpr std::size_t most_writes = 2;
constexpr std::size_t held_capacity = ay_table.size() + ym_table.size();

struct Held {
    FileOffset offset = 0;
    std::size_t size = 0;
    std::size_t start = 0;  // in the pool
};

// The operations are plain function pointers, so their state lives here.
struct State {
    const platform::Ops* inner = nullptr;
    platform::Ops ops{};
    FileOffset position = 0;  // where the file stands, as the passes see it
    std::array<std::uint8_t, held_capacity> pool{};
    std::size_t pool_used = 0;
    std::array<Held, most_writes> writes{};
    std::size_t write_count = 0;
};

State state;

// Lays the held writes over `size` bytes read at file offset `at`, oldest
// first, so the latest write of a byte wins.
void lay_over(std::uint8_t* bytes, FileOffset at, std::size_t size)
{
    const FileOffset end = at + static_cast<FileOffset>(size);
    for (std::size_t w = 0; w < state.write_count; ++w) {
        const Held& held = state.writes[w];
        const FileOffset from = std::max(at, held.offset);
        const FileOffset to = std::min(end, held.offset + static_cast<FileOffset>(held.size));
        if (from < to) {
            std::memcpy(bytes + (from - at), state.pool.data() + held.start + static_cast<std::size_t>(from - held.offset),
                        static_cast<std::size_t>(to - from));
        }
    }
}

FileOffset held_file_length(FileHandle file)
{
    FileOffset length = state.inner->file_length(file);
    if (length < 0) {
        return length;
    }
    for (std::size_t w = 0; w < state.write_count; ++w) {
        length = std::max(length, state.writes[w].offset + static_cast<FileOffset>(state.writes[w].size));
    }
    return length;
}

int held_seek(FileHandle file, FileOffset offset)
{
    const int result = state.inner->seek(file, offset);
    if (result == 0) {
        state.position = offset;
    }
    return result;
}

std::int64_t held_read(FileHandle file, void* buffer, std::size_t size)
{
    const std::int64_t got = state.inner->read(file, buffer, size);
    if (got > 0) {
        const auto moved = static_cast<std::size_t>(got) < size ? static_cast<std::size_t>(got) : size;
        lay_over(static_cast<std::uint8_t*>(buffer), state.position, moved);
        state.position += got;
    }
    return got;
}

std::int64_t held_write(FileHandle file, const void* buffer, std::size_t size)
{
    if (state.write_count == most_writes || size > held_capacity - state.pool_used) {
        return -1;
    }
    Held& held = state.writes[state.write_count];
    held.offset = state.position;
    held.size = size;
    held.start = state.pool_used;
    std::memcpy(state.pool.data() + held.start, buffer, size);
    ++state.write_count;
    state.pool_used += size;
    // The file itself stands where the write would have left it.
    if (held_seek(file, state.position + static_cast<FileOffset>(size)) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(size);
}

// Nothing of a check is to reach storage, so no limit on writing applies.
int held_check_write_limit(FileOffset)
{
    return 0;
}

int held_flush(FileHandle)
{
    return 0;
}

}  // namespace

HeldWrites::HeldWrites()
{
    state = State{};
    state.inner = &platform::ops();
    state.ops = *state.inner;
    state.ops.file_length = held_file_length;
    state.ops.seek = held_seek;
    state.ops.read = held_read;
    state.ops.write = held_write;
    state.ops.check_write_limit = held_check_write_limit;
    state.ops.flush = held_flush;
    previous_ = platform::install_ops(&state.ops);
}

HeldWrites::~HeldWrites()
{
    platform::install_ops(previous_ == &platform::native_ops() ? nullptr : previous_);
}

}  // namespace korvel
