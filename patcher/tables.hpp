// The reference volume tables: the levels the emulator's executable must
// hold after repair, as little-endian byte images, and the record of each
// that the search and the front ends use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/scan/scan_path.hpp"

namespace korvel {

// AY chip, 16 output levels.
inline constexpr std::array<std::uint16_t, 16> ay_levels{
    0x0000, 0x0344, 0x04BC, 0x06ED, 0x0A3B, 0x0F23, 0x1515, 0x2277,
    0x2898, 0x4142, 0x5B2B, 0x726C, 0x9069, 0xB555, 0xD79B, 0xFFFF,
};

// YM chip, 32 output levels; the repeated zero at the start is genuine.
inline constexpr std::array<std::uint16_t, 32> ym_levels{
    0x0000, 0x0000, 0x00F8, 0x01C2, 0x029E, 0x033A, 0x03F2, 0x04D7,
    0x0610, 0x077F, 0x090A, 0x0A42, 0x0C3B, 0x0EC2, 0x1137, 0x13A7,
    0x1750, 0x1BF9, 0x20DF, 0x2596, 0x2C9D, 0x3579, 0x3E55, 0x4768,
    0x54FF, 0x6624, 0x773B, 0x883F, 0xA1DA, 0xC0FC, 0xE094, 0xFFFF,
};

// Lays levels out low byte first, whatever the host's byte order.
template <std::size_t N>
constexpr std::array<std::uint8_t, 2 * N> little_endian_image(const std::array<std::uint16_t, N>& levels)
{
    std::array<std::uint8_t, 2 * N> image{};
    for (std::size_t i = 0; i < N; ++i) {
        image[2 * i] = static_cast<std::uint8_t>(levels[i] & 0xFFu);
        image[2 * i + 1] = static_cast<std::uint8_t>(levels[i] >> 8);
    }
    return image;
}

// The byte images that fix_table searches for and writes: 32 and 64 bytes.
inline constexpr std::array<std::uint8_t, 32> ay_table = little_endian_image(ay_levels);
inline constexpr std::array<std::uint8_t, 64> ym_table = little_endian_image(ym_levels);

namespace detail {

template <std::size_t N>
constexpr bool rises_strictly(const std::array<std::uint16_t, N>& levels, std::size_t from)
{
    for (std::size_t i = from + 1; i < N; ++i) {
        if (levels[i] <= levels[i - 1]) {
            return false;
        }
    }
    return true;
}

}  // namespace detail

// Checks that catch a mistyped level: full-scale ends and levels that rise
// (YM's first two are both zero), and the images' sizes.
static_assert(ay_levels.front() == 0 && ay_levels.back() == 0xFFFF);
static_assert(ym_levels.front() == 0 && ym_levels.back() == 0xFFFF);
static_assert(detail::rises_strictly(ay_levels, 0));
static_assert(ym_levels[1] == 0 && detail::rises_strictly(ym_levels, 1));
static_assert(ay_table.size() == 32 && ym_table.size() == 64);

// A table as every layer knows it: one record, made at compile time for
// each volume table (tables.cpp), that says which table it is, what its
// messages call it, the bytes a repair writes, and how it is scanned.

// Which table a record is; the page numbers the tables so.
enum class TableId : int {
    other = -1,  // a table of no name (describe_table)
    ay = 0,
    ym = 1,
};

struct TableDescription {
    TableId id;
    const char* name;                          // "AY", "YM"; "" for a table of no name
    std::span<const std::uint8_t> reference;   // 8 bytes to a block, or nothing is found
    std::span<const scan::ScanPath> paths;     // bound to the reference's needle, the
                                               // slowest first; none: byte by byte
};

// Any other table, without a name, scanned byte by byte.
constexpr TableDescription describe_table(std::span<const std::uint8_t> reference)
{
    return TableDescription{TableId::other, "", reference, {}};
}

// The records of the two tables, built with their needles (tables.cpp).
extern const TableDescription ay_description;
extern const TableDescription ym_description;

}  // namespace korvel
