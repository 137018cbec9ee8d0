// The count behind the nearest window, over windows held in memory: how
// many of a table's entries fit a window (the file's high byte within 1 of
// the reference's), and the lowest window that beats a count. Two ways of
// finding it, which give the same answer: in vectors, each window's count
// taken entry by entry, many windows at once; and byte by byte, each byte
// adding one to the few windows whose entry it fits, for a build without
// vectors. Knows no table and no file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/scan/match.hpp"

namespace korvel::nearest {

// The entries of `reference` (its high bytes at the odd offsets) that fit
// the window at `window`.
constexpr std::size_t fitting_at(const std::uint8_t* window, std::span<const std::uint8_t> reference)
{
    std::size_t fitting = 0;
    for (std::size_t t = 1; t < reference.size(); t += 2) {
        fitting += high_byte_close(window[t], reference[t]) ? 1u : 0u;
    }
    return fitting;
}

// The lowest of the windows that fit the most entries, among those that fit
// more than `beat`.
struct Better {
    std::size_t index = 0;    // the window's start in the data
    std::size_t fitting = 0;  // 0 with none: no window fits more than `beat`
};

// The lowest window of those from `first` on that fits more than `best`,
// counted one window at a time: for the few windows a vector does not
// fill, and tables of other lengths.
inline Better better_one_by_one(const std::uint8_t* data, std::size_t first, std::size_t windows,
                                std::span<const std::uint8_t> reference, Better best)
{
    for (std::size_t j = first; j < windows; ++j) {
        const std::size_t fitting = fitting_at(data + j, reference);
        if (fitting > best.fitting) {
            best = Better{j, fitting};
        }
    }
    return best;
}

// The longest table the counts follow: 32 entries, one bit each.
inline constexpr std::size_t most_entries = 32;

// Bit i of fits[b]: a byte b fits entry i (its high byte within 1 of b), for
// the first most_entries entries of `reference`.
void entry_fits(std::array<std::uint32_t, 256>& fits, std::span<const std::uint8_t> reference);

// Room for the byte by byte count's table of which entries each byte
// value fits: the caller's, so that a small stack need not hold it.
struct Workspace {
    std::array<std::uint32_t, 256> fits;
};

// Window j < windows starts at data[j] and is reference.size() bytes long.
Better better_bytewise(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                       std::size_t beat, Workspace& workspace);
#if KORVEL_SCAN_VECTORS >= 1
// In 16-byte vectors, which every build with vectors has; in 32-byte ones
// (AVX2) on an x86-64 processor that has them; and the wider this
// processor runs.
Better better_in_16_lanes(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                          std::size_t beat);
#if KORVEL_SCAN_VECTORS >= 2
Better better_in_avx2(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                      std::size_t beat);
// In 64-byte vectors (AVX-512) where the processor has them.
Better better_in_avx512(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                        std::size_t beat);
// In 64-byte vectors, a bit an entry and byte (nearest_fit_bits.hpp),
// where the processor also has byte permutes and population counts.
bool fit_bits_available();
Better better_in_fit_bits(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                          std::size_t beat);
#endif
Better better_in_vectors(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                         std::size_t beat);
#endif

// This build's way: in vectors where it has them.
Better better_window(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                     std::size_t beat, Workspace& workspace);

}  // namespace korvel::nearest
