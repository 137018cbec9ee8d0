// A deliberately plain model of what a check says under a table it did not
// find: every window counted entry by entry, every block's byte counts,
// and the lines written out with a stream, apart from the product's code.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace korvel::testing {

struct ReferenceNearest {
    std::optional<std::size_t> offset;  // none: the file is shorter than the table
    std::size_t fitting = 0;
    std::size_t entries = 0;
};

// Every window wholly inside the file; the most entries within 1, the
// lowest offset among equals.
inline ReferenceNearest reference_nearest(std::span<const std::uint8_t> file, std::span<const std::uint8_t> table)
{
    ReferenceNearest best;
    best.entries = table.size() / 2;
    for (std::size_t p = 0; p + table.size() <= file.size(); ++p) {
        std::size_t fitting = 0;
        for (std::size_t t = 1; t < table.size(); t += 2) {
            fitting += std::abs(int{file[p + t]} - int{table[t]}) <= 1 ? 1u : 0u;
        }
        if (!best.offset || fitting > best.fitting) {
            best.offset = p;
            best.fitting = fitting;
        }
    }
    return best;
}

// At least two in three of the file's measured 4096-byte blocks have a
// sum of squared byte counts of 200,000 or less. Measured: every whole
// block of a file up to 1 MiB; of a longer one, the blocks whose index is
// a multiple of its length / 1 MiB (whole), 32 at most.
inline std::size_t reference_statistic_stride(std::size_t length)
{
    return std::clamp<std::size_t>(length / (1u << 20), 1, 32);
}

inline bool reference_looks_compressed(std::span<const std::uint8_t> file)
{
    std::size_t blocks = 0;
    std::size_t dense = 0;
    const std::size_t stride = reference_statistic_stride(file.size());
    for (std::size_t at = 0; at + 4096 <= file.size(); at += 4096 * stride) {
        std::vector<std::uint64_t> counts(256, 0);
        for (std::size_t i = 0; i < 4096; ++i) {
            ++counts[file[at + i]];
        }
        std::uint64_t sum = 0;
        for (const std::uint64_t count : counts) {
            sum += count * count;
        }
        ++blocks;
        dense += sum <= 200000 ? 1u : 0u;
    }
    return blocks > 0 && 3 * dense >= 2 * blocks;
}

inline constexpr const char* reference_compressed_line =
    "\nBy its byte statistics, the file looks compressed or encrypted: unpack it first, then run korvel on the "
    "unpacked file.\n";

// The lines under table `name`'s not-found line, for `file` as its search saw it.
inline std::string reference_nearest_lines(const std::string& name, std::span<const std::uint8_t> file,
                                           std::span<const std::uint8_t> table)
{
    const ReferenceNearest nearest = reference_nearest(file, table);
    std::ostringstream out;
    if (!nearest.offset) {
        out << "\nNothing in this file resembles the " << name << "-table: the file is shorter than the table.\n";
        return out.str();
    }
    const std::size_t at = *nearest.offset;
    std::ostringstream offset;
    offset << std::dec << at << " (0x" << std::hex << std::uppercase << at << ")";
    if (2 * nearest.fitting < nearest.entries) {
        out << "\nNothing in this file resembles the " << name << "-table: at best " << nearest.fitting << " of "
            << nearest.entries << " entries fit, first at offset " << offset.str() << ".\n";
        return out.str();
    }
    out << "\nNearest to the " << name << "-table: offset " << offset.str() << ", where " << nearest.fitting
        << " of " << nearest.entries << " entries fit.\n";
    std::size_t misfits = 0;
    for (std::size_t i = 0; i < nearest.entries; ++i) {
        const int found = file[at + 2 * i + 1];
        const int expected = table[2 * i + 1];
        if (std::abs(found - expected) <= 1) {
            continue;
        }
        if (++misfits <= 8) {
            char text[64];
            std::snprintf(text, sizeof text, "  entry %zu: high byte 0x%02X, expected 0x%02X\n", i,
                          static_cast<unsigned>(found), static_cast<unsigned>(expected));
            out << text;
        }
    }
    if (misfits > 8) {
        out << "  and " << misfits - 8 << " more\n";
    }
    return out.str();
}

// What a check says under a table not found: its lines, then, the first
// time in a run (`compressed_said`), the file's look.
inline std::string reference_why(const std::string& name, std::span<const std::uint8_t> file,
                                 std::span<const std::uint8_t> table, bool& compressed_said)
{
    std::string lines = reference_nearest_lines(name, file, table);
    if (!compressed_said && reference_looks_compressed(file)) {
        lines += reference_compressed_line;
        compressed_said = true;
    }
    return lines;
}

}  // namespace korvel::testing
