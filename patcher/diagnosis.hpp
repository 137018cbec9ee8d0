// Why a table was not found: the window of the file that comes nearest to
// it, and whether the file looks compressed or encrypted. Run only once a
// table's verdict is out, on one more read of the file, in the search's
// buffer (block_reading.hpp); it changes no verdict and prints nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/byte_statistics.hpp"
#include "patcher/tables.hpp"
#include "platform/files.hpp"

namespace korvel {

// The longest table followed: YM's 32 entries.
inline constexpr std::size_t nearest_most_entries = 32;

// Among every offset the search considers, the lowest whose window fits
// the most entries (the file's high byte within 1 of the reference's).
struct NearestWindow {
    platform::FileOffset offset = -1;  // -1: the file is shorter than the table
    std::size_t entries = 0;           // the table's entries
    std::size_t fitting = 0;           // of them, those that fit at offset
    std::array<std::uint8_t, 2 * nearest_most_entries> bytes{};  // the window's, its entries' first
    std::uint8_t high_byte(std::size_t entry) const { return bytes[2 * entry + 1]; }
};

// What one more read found, for at most two tables.
struct Diagnosis {
    bool read = false;                      // false: a read failed; nothing is known
    std::array<NearestWindow, 2> nearest{};  // for the tables asked, in their order
    ByteStatistics statistics;
};

// Reads `file` through `files` once from the start, for each of `tables`
// (one or two, each at most 64 bytes long) its nearest window, and the
// byte statistics of the whole file. Uses the search's buffer: never
// between a search's reads and the blocks it still scans.
Diagnosis diagnose(platform::Files& files, platform::FileHandle file,
                   std::span<const TableDescription* const> tables);

// True when at least half the entries fit the window.
constexpr bool resembles(const NearestWindow& nearest)
{
    return nearest.offset >= 0 && 2 * nearest.fitting >= nearest.entries;
}

}  // namespace korvel
