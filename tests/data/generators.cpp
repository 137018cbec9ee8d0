/*
 * Builds test bytes by copying a table and altering chosen bytes, or by drawing them from a
 * generator. Tables are treated as two-byte entries, low byte at even offsets and high byte at odd
 * ones, and each variation returns a new copy, so one can be applied to another's result.
 * Functions that take a Dice advance the caller's state, so the order of calls decides the bytes.
 */
#include "tests/data/generators.hpp"

#include <algorithm>
#include <stdexcept>

namespace korvel::testing {

const NamedTable& named_table(char letter)
{
    return letter == 'A' ? volume_tables[0] : volume_tables[1];
}

Bytes random_bytes(std::size_t size, std::uint64_t seed)
{
    Dice dice = seeded_dice(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(dice.next() >> 32);
    }
    return bytes;
}

Bytes dice_bytes(std::size_t size, Dice& dice)
{
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = dice.byte();
    }
    return bytes;
}

void plant(Bytes& into, std::size_t offset, Table what)
{
    // Comparing with the room left, instead of adding offset and size, keeps a huge offset from
    // wrapping round the check; the first test keeps that subtraction from going below zero.
    if (offset > into.size() || what.size() > into.size() - offset) {
        throw std::out_of_range("plant past the end of the file");
    }
    std::copy(what.begin(), what.end(), into.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes high_bytes(Table table)
{
    Bytes highs;
    for (std::size_t t = 1; t < table.size(); t += 2) {
        highs.push_back(table[t]);
    }
    return highs;
}

Bytes with_wrong_low_bytes(Table table)
{
    Bytes copy(table.begin(), table.end());
    for (std::size_t i = 0; i < copy.size(); i += 2) {
        copy[i] = static_cast<std::uint8_t>(copy[i] ^ 0x5A);
    }
    return copy;
}

Bytes with_high_bytes_nudged(Table table, std::span<const int> delta)
{
    Bytes copy(table.begin(), table.end());
    for (std::size_t i = 1, k = 0; i < copy.size(); i += 2, ++k) {
        // In int, 0x00 moved by -1 is -1 and clamps to 0x00 instead of wrapping to 0xFF. An empty
        // delta would divide by zero here.
        const int moved = int{copy[i]} + delta[k % delta.size()];
        copy[i] = static_cast<std::uint8_t>(std::clamp(moved, 0, 255));
    }
    return copy;
}

Bytes nudged(Table table, std::span<const int> delta)
{
    return with_wrong_low_bytes(with_high_bytes_nudged(table, delta));
}

Bytes nudged_at_random(Table table, std::uint8_t seed, bool near_miss)
{
    // A 32-bit xorshift of its own: the fuzz corpus's seeds decode to the
    // bytes it draws.
    std::uint32_t state = 0x9E3779B9u ^ (std::uint32_t{seed} * 0x01000193u);
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    Bytes bytes(table.begin(), table.end());
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Each entry takes two draws, low byte first; another order would change the bytes a seed
        // gives.
        bytes[i] = static_cast<std::uint8_t>(next());
        const int moved = int{table[i + 1]} + static_cast<int>(next() % 3) - 1;
        bytes[i + 1] = static_cast<std::uint8_t>(std::clamp(moved, 0, 255));
    }
    if (near_miss && table.size() >= 2) {
        const std::size_t high = 2 * (seed % (table.size() / 2)) + 1;
        // Counted from the table's byte, not the nudged one, so the distance is exactly 2: 0xFD
        // becomes 0xFF, but 0xFE becomes 0xFC.
        const int off = table[high] + 2 <= 255 ? table[high] + 2 : table[high] - 2;
        bytes[high] = static_cast<std::uint8_t>(off);
    }
    return bytes;
}

Bytes filled(Filler kind, std::size_t size, Dice& dice, Table table)
{
    Bytes bytes = random_bytes(size, dice.next());
    // At least 1, because below() divides by it even when the table is empty.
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
            // With 16 high bytes and phase 3, offsets 0 to 3 take entries 0, 3, 1 and 4.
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
