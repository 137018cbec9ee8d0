// The data that tests, benchmarks and the fuzz target build files from:
// deterministic random bytes, the two volume tables by name, copies of a
// table that the search must still find (wrong low bytes, high bytes moved
// by one), and fillers that each push the search a different way. Plain
// functions without GoogleTest, so that the benchmarks can use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "patcher/tables.hpp"
#include "tests/data/dice.hpp"

namespace korvel::testing {

using Bytes = std::vector<std::uint8_t>;
using Table = std::span<const std::uint8_t>;

// A volume table with the names tests give it.
struct NamedTable {
    char letter;        // 'A' or 'Y', as test tables of cases write it
    const char* name;   // "AY", "YM", as the messages write it
    const char* title;  // "Ay", "Ym", as test names write it
    Table bytes;
};

inline constexpr NamedTable volume_tables[] = {
    {'A', "AY", "Ay", ay_table},
    {'Y', "YM", "Ym", ym_table},
};

// Names a volume table in GoogleTest's listings of parameters.
inline void PrintTo(const NamedTable& table, std::ostream* out)
{
    *out << table.name;
}

// The volume table for 'A' (AY) or 'Y' (YM); any other letter is YM's.
const NamedTable& named_table(char letter);
inline Table table_named(char letter)
{
    return named_table(letter).bytes;
}

// `size` bytes from seeded_dice(seed), one from the upper half of each
// draw: the same bytes for the same seed on every host.
Bytes random_bytes(std::size_t size, std::uint64_t seed);

// `size` bytes of dice.byte(), one per draw.
Bytes dice_bytes(std::size_t size, Dice& dice);

// Copies `what` into `into` at `offset`; throws std::out_of_range past the end.
void plant(Bytes& into, std::size_t offset, Table what);

// The table's high bytes in order (bytes 1, 3, 5, ...).
Bytes high_bytes(Table table);

// A copy of `table` whose low bytes all differ from the table's but whose
// high bytes are the same: found by the search, and repaired.
Bytes with_wrong_low_bytes(Table table);

// A copy of `table` with each high byte moved by `delta[i % delta.size()]`
// (each -1, 0 or +1, clamped at 0x00 and 0xFF): still within tolerance.
Bytes with_high_bytes_nudged(Table table, std::span<const int> delta);

// High bytes moved by `delta` (alternately up and down unless given) and
// every low byte wrong: a copy the search finds and the repair rewrites.
inline constexpr int up_down[] = {+1, -1};
Bytes nudged(Table table, std::span<const int> delta = up_down);

// Every high byte moved by -1, 0 or +1 and every low byte random, drawn
// from `seed`; with `near_miss`, the high byte at seed % entries is then
// two away from the table's, so the copy is not a match.
Bytes nudged_at_random(Table table, std::uint8_t seed, bool near_miss = false);

// Filler for the space between planted stretches.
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

// `size` bytes of `kind`, drawn from `dice`. The kinds made of `table`'s
// high bytes are random bytes for a table without one.
Bytes filled(Filler kind, std::size_t size, Dice& dice, Table table = {});

}  // namespace korvel::testing
