// Filler for the space between planted stretches: kinds of data that each
// push the search a different way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/tables.hpp"
#include "tests/support/dice.hpp"
#include "tests/support/files.hpp"

namespace korvel::testing {

enum class Filler {
    random,
    zeros,
    ones,
    small_values,   // 0 to 3: close to the first high bytes of both tables
    table_bytes,    // every byte one of the table's high bytes, at random
    periodic,       // the table's high bytes in order, in both byte parities, out of step
    ym_start_runs,  // 00 00 00 01 02 03 03 04 ... (YM's first ten high bytes) over and over
};

inline constexpr Filler all_fillers[] = {Filler::random,      Filler::zeros,    Filler::ones,         Filler::small_values,
                                         Filler::table_bytes, Filler::periodic, Filler::ym_start_runs};

// `size` bytes of `kind`, drawn from `dice`. The kinds made of `table`'s high
// bytes are random bytes for a table without one.
inline Bytes filled(Filler kind, std::size_t size, Dice& dice, std::span<const std::uint8_t> table = {})
{
    Bytes bytes = random_bytes(size, dice.next());
    const std::size_t highs = std::max<std::size_t>(table.size() / 2, 1);
    const std::size_t phase = dice.below(highs);
    for (std::size_t i = 0; i < size; ++i) {
        switch (kind) {
        case Filler::random:
            break;
        case Filler::zeros:
            bytes[i] = 0;
            break;
        case Filler::ones:
            bytes[i] = 0xFF;
            break;
        case Filler::small_values:
            bytes[i] = static_cast<std::uint8_t>(bytes[i] % 4);
            break;
        case Filler::table_bytes:
            bytes[i] = table.size() > 1 ? table[2 * dice.below(highs) + 1] : bytes[i];
            break;
        case Filler::periodic:
            bytes[i] = table.size() > 1 ? table[2 * ((i / 2 + (i % 2) * phase) % highs) + 1] : bytes[i];
            break;
        case Filler::ym_start_runs:
            bytes[i] = ym_table[2 * ((i / 2) % 10) + 1];
            break;
        }
    }
    return bytes;
}

}  // namespace korvel::testing
