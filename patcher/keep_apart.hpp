// Where one table, once written, rules out matches of another: the ground
// on which one read of the file serves two tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/scan/match.hpp"

namespace korvel {

// With `first` written at offset a, the windows of a table `second_size`
// bytes long that compare a byte of it (an odd offset t of the window
// lands in [a, a + first_size)) start from a - (second_size - 1) to
// a + first_size - 2: offsets relative to a, both ends included.
constexpr std::ptrdiff_t overlap_first(std::size_t second_size)
{
    return -static_cast<std::ptrdiff_t>(second_size) + 1;
}

constexpr std::ptrdiff_t overlap_last(std::size_t first_size)
{
    return static_cast<std::ptrdiff_t>(first_size) - 2;
}

// True when no window of `second` that compares a byte of a copy of
// `first` can match, whatever the bytes around the copy: every such
// window has a compared byte inside the copy that lies more than 1 from
// `second`'s byte there.
constexpr bool keeps_apart(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second)
{
    for (std::ptrdiff_t q = overlap_first(second.size()); q <= overlap_last(first.size()); ++q) {
        bool ruled_out = false;
        for (std::size_t t = 1; t < second.size() && !ruled_out; t += 2) {
            const std::ptrdiff_t inside = q + static_cast<std::ptrdiff_t>(t);
            if (inside >= 0 && inside < static_cast<std::ptrdiff_t>(first.size())) {
                ruled_out = !high_byte_close(first[static_cast<std::size_t>(inside)], second[t]);
            }
        }
        if (!ruled_out) {
            return false;
        }
    }
    return true;
}

}  // namespace korvel
