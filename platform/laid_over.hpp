// Bytes laid over a read: a layer that stands for a file as it is after a
// write it keeps in memory (a check's view of a repair, the page's file)
// puts those bytes over what the read below it delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/files.hpp"

namespace korvel::platform {

// `into` holds `moved` bytes read from offset `position`; the part of them
// that `bytes`, standing at `offset`, covers takes their values.
inline void lay_over(std::uint8_t* into, FileOffset position, std::size_t moved, FileOffset offset,
                     std::span<const std::uint8_t> bytes)
{
    const FileOffset end = position + static_cast<FileOffset>(moved);
    const FileOffset first = offset > position ? offset : position;
    const FileOffset bytes_end = offset + static_cast<FileOffset>(bytes.size());
    const FileOffset last = bytes_end < end ? bytes_end : end;
    if (first < last) {
        std::memcpy(into + (first - position), bytes.data() + (first - offset), static_cast<std::size_t>(last - first));
    }
}

}  // namespace korvel::platform
