// The tolerant high-byte match, and the plain scan for its first hit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel {

// True when `file_byte` lies within 1 of `table_byte`, without wrapping
// between 0x00 and 0xFF.
constexpr bool high_byte_close(std::uint8_t file_byte, std::uint8_t table_byte)
{
    const int difference = int{file_byte} - int{table_byte};
    return difference >= -1 && difference <= 1;
}

// True when the bytes at `window` match the table at every odd offset
// t < table.size() from `first_offset` on. `window` starts at the
// candidate and holds at least `end_offset` bytes; only odd offsets in
// [first_offset, end_offset) are compared.
constexpr bool high_bytes_match(const std::uint8_t* window, std::span<const std::uint8_t> table,
                                std::size_t first_offset, std::size_t end_offset)
{
    for (std::size_t t = first_offset | 1u; t < end_offset; t += 2) {
        if (!high_byte_close(window[t], table[t])) {
            return false;
        }
    }
    return true;
}

// Every candidate, byte by byte: the lowest candidate index j <
// candidates whose window data[j .. j + table.size()) matches `table`, or
// `candidates` when none does. `data` must hold candidates - 1 +
// table.size() bytes. Any table; the other scans fall back on it where
// they have too few candidates or bytes to work with, through a call:
// inlined, it would only lengthen their code.
[[gnu::noinline]] constexpr std::size_t find_first_match_scalar(const std::uint8_t* data, std::size_t candidates,
                                              std::span<const std::uint8_t> table)
{
    for (std::size_t j = 0; j < candidates; ++j) {
        if (high_bytes_match(data + j, table, 1, table.size())) {
            return j;
        }
    }
    return candidates;
}

}  // namespace korvel
