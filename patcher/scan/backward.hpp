// The backward scan: a search that looks at a few bytes a window, which
// every build has, and the only one of the builds without vectors (DOS).
//
// A window compares bytes of one parity only: the candidate at j reads
// j + 1, j + 3, ..., so the candidates at even offsets read the file's odd
// bytes and those at odd offsets its even bytes. In each of the two
// streams the table's high bytes are a plain pattern of byte classes (each
// position accepts its byte and the two beside it, without wrapping), with
// no wildcards. Each stream is searched with a backward automaton over
// those classes: a window is read from its end towards its start while
// what has been read is still a piece of the pattern, which on most data
// is one byte, and the window then moves on past everything that can no
// longer start a match. The automaton is kept bit-parallel: per byte value
// the set of pattern positions it may stand at (ByteClasses), one bit a
// position. The first match is the lower of the two streams' first
// matches, so the second stream is searched only up to the first's.
//
// The automaton takes a table's first high bytes, as many as its mask
// holds; the high bytes after those are checked plainly on each window it
// accepts. A needle (needle.hpp) takes the narrowest mask that holds up to
// 32 of them: 16 high bytes in 16 bits, 32 in 32 bits, which a 386 holds
// in one register in real mode.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/scan/match.hpp"
#include "patcher/scan/scan_path.hpp"

namespace korvel {

// Per byte value, bit i set when the byte lies within 1 of the table's
// high byte i (the byte at table offset 2i + 1), for the first `length`
// high bytes.
template <typename Mask>
struct ByteClasses {
    std::array<Mask, 256> positions;
    std::size_t length;
};

template <typename Mask>
constexpr ByteClasses<Mask> byte_classes(std::span<const std::uint8_t> table)
{
    constexpr std::size_t bits = sizeof(Mask) * CHAR_BIT;
    ByteClasses<Mask> classes{};
    const std::size_t highs = table.size() / 2;
    classes.length = highs < bits ? highs : bits;
    for (std::size_t value = 0; value < 256; ++value) {
        Mask set = 0;
        for (std::size_t i = 0; i < classes.length; ++i) {
            if (high_byte_close(static_cast<std::uint8_t>(value), table[2 * i + 1])) {
                set = static_cast<Mask>(set | Mask{1} << i);
            }
        }
        classes.positions[value] = set;
    }
    return classes;
}

// What the scan is told of each byte it looks at: nothing in the product;
// the benchmark counts them.
struct NoTally {
    constexpr void look() {}
};

namespace scan_backward {

// The lowest candidate j < end with j % 2 == parity whose window matches,
// or `end`. `length` is classes.length, passed apart so that the
// product's scans have it as a constant.
template <typename Mask, typename Tally>
[[gnu::always_inline]] inline std::size_t first_of_parity(const std::uint8_t* data, std::size_t parity,
                                                           std::size_t end, std::span<const std::uint8_t> table,
                                                           const Mask* positions, std::size_t length, Tally& tally)
{
    // Window a of this parity is the candidate 2a + parity; its pattern
    // position i is the byte at stream[2 * (a + i)].
    const std::uint8_t* const stream = data + parity + 1;
    const std::size_t windows = (end + 1 - parity) / 2;
    std::size_t a = 0;
    while (a < windows) {
        // Bit s of `found`: the window's bytes read so far, its positions i
        // to its end, fit the pattern's positions s onwards. Bit 0 means
        // they fit the pattern's start, so a match may begin at position i
        // of this window: the next window is the one that starts there, at
        // the lowest such i, or past this whole window when there is none.
        std::size_t i = length - 1;
        Mask found = positions[stream[2 * (a + i)]];
        tally.look();
        if (found == 0) {
            a += length;  // the usual case: a byte that fits nowhere in the pattern
            continue;
        }
        const std::uint8_t* const window = stream + 2 * a;
        std::size_t shift = length;
        for (;;) {
            if ((found & Mask{1}) != 0) {
                if (i == 0) {
                    if (high_bytes_match(data + parity + 2 * a, table, 2 * length, table.size())) {
                        return parity + 2 * a;
                    }
                    break;  // the read bytes stand nowhere else: `found` was bit 0 alone
                }
                shift = i;
            }
            // Bits above 0 remain only while i > 0: position i onwards has
            // length - i bytes, so it starts at pattern position i at most.
            found = static_cast<Mask>(found >> 1);
            if (found == 0) {
                break;
            }
            --i;
            found = static_cast<Mask>(found & positions[window[2 * i]]);
            tally.look();
        }
        a += shift;
    }
    return end;
}

// The lowest candidate j < candidates whose window data[j .. j +
// table.size()) matches, or `candidates`: the even candidates, then the
// odd ones below the even ones' first match. `classes` must be
// byte_classes(table), with `length` its length; table.size() >= 2.
template <typename Mask, typename Tally = NoTally>
[[gnu::always_inline]] inline std::size_t backward_match(const std::uint8_t* data, std::size_t candidates,
                                                          std::span<const std::uint8_t> table,
                                                          const ByteClasses<Mask>& classes, std::size_t length,
                                                          Tally&& tally = Tally{})
{
    const std::size_t even = first_of_parity(data, 0, candidates, table, classes.positions.data(), length, tally);
    return first_of_parity(data, 1, even, table, classes.positions.data(), length, tally);
}

}  // namespace scan_backward

// The backward scan of any table: the automaton holds its first 32 high
// bytes, with their classes made per call; a table under two bytes is
// scanned byte by byte.
inline std::size_t find_first_match_backward(const std::uint8_t* data, std::size_t candidates,
                                             std::span<const std::uint8_t> table)
{
    if (table.size() < 2) {
        return find_first_match_scalar(data, candidates, table);
    }
    const ByteClasses<std::uint32_t> classes = byte_classes<std::uint32_t>(table);
    return scan_backward::backward_match(data, candidates, table, classes, classes.length);
}

namespace scan {

// The backward scan of `needle` (needle.hpp), with its classes and their
// length constants of the machine code.
template <const auto& needle>
KORVEL_SCAN_ENTRY std::size_t backward_find(const std::uint8_t* data, std::size_t candidates)
{
    return scan_backward::backward_match(data, candidates, needle.bytes, needle.classes, needle.classes.length);
}

}  // namespace scan
}  // namespace korvel
