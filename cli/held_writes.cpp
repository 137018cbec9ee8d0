/*
 * Reads go to the file below first and are then patched from held_, while writes only add to
 * held_. Held bytes are matched by absolute offset, so position_ has to follow the position below
 * through each seek, read and write. Entries carry no file handle, so one layer serves one file.
 */
#include "cli/held_writes.hpp"

#include <algorithm>

namespace korvel {

using platform::FileHandle;
using platform::FileOffset;

FileOffset HeldWrites::file_length(FileHandle file)
{
    FileOffset length = below_.file_length(file);
    if (length < 0) {
        return length;
    }
    for (std::size_t i = 0; i < held_count_; ++i) {
        // A byte held at offset 99 makes the length at least 100.
        length = std::max(length, held_[i].offset + 1);
    }
    return length;
}

int HeldWrites::seek(FileHandle file, FileOffset offset)
{
    const int result = below_.seek(file, offset);
    if (result == 0) {
        position_ = offset;
    }
    return result;
}

std::int64_t HeldWrites::read(FileHandle file, void* buffer, std::size_t size)
{
    const std::int64_t got = below_.read(file, buffer, size);
    if (got <= 0) {
        return got;
    }
    // Clamped to size so that patching stays inside the buffer.
    const auto moved = static_cast<std::size_t>(got) < size ? static_cast<std::size_t>(got) : size;
    auto* const bytes = static_cast<std::uint8_t*>(buffer);
    const FileOffset end = position_ + static_cast<FileOffset>(moved);
    for (std::size_t i = 0; i < held_count_; ++i) {
        const HeldByte& held = held_[i];
        // With position_ 100 and 50 bytes read, a byte held at 120 goes to bytes[20], and one at
        // 150 is left out.
        if (held.offset >= position_ && held.offset < end) {
            bytes[held.offset - position_] = held.value;
        }
    }
    position_ += got;
    return got;
}

std::size_t HeldWrites::held_at(FileOffset offset) const
{
    // An absent offset gives held_count_, which is also the next free slot.
    std::size_t i = 0;
    while (i < held_count_ && held_[i].offset != offset) {
        ++i;
    }
    return i;
}

std::int64_t HeldWrites::write(FileHandle file, const void* buffer, std::size_t size)
{
    const auto* const bytes = static_cast<const std::uint8_t*>(buffer);
    // A write that does not fit is refused whole.
    std::size_t new_bytes = 0;
    for (std::size_t k = 0; k < size; ++k) {
        if (held_at(position_ + static_cast<FileOffset>(k)) == held_count_) {
            ++new_bytes;
        }
    }
    // held_count_ never exceeds capacity, so the subtraction cannot wrap.
    if (new_bytes > capacity - held_count_) {
        return -1;
    }
    for (std::size_t k = 0; k < size; ++k) {
        const FileOffset offset = position_ + static_cast<FileOffset>(k);
        const std::size_t i = held_at(offset);
        if (i == held_count_) {
            ++held_count_;
        }
        // An offset already held keeps its slot and takes the new value, so rewriting it uses no
        // capacity.
        held_[i] = HeldByte{offset, bytes[k]};
    }
    // The file itself stands where the write would have left it.
    if (seek(file, position_ + static_cast<FileOffset>(size)) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(size);
}

}  // namespace korvel
