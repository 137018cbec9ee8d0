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
// position.
//
// The automaton holds a stretch of the table's high bytes, and the high
// bytes outside it are checked plainly on each window it accepts. The
// stretch leaves out the high bytes that 0x00 fits, the commonest byte of
// executables and of padding: a run of zeros then fits nowhere in the
// pattern and is passed over a whole stretch at a time, however many of
// the table's first entries zero fits (AY's first, YM's first four). The
// high bytes after them stay in, the last too, which 0xFF fits: a crowd of
// near copies of the table then keeps the automaton in step with the
// copies. A needle (needle.hpp) takes the narrowest mask that holds up to
// 32 positions: 16 in 16 bits, 32 in 32 bits, which a 386 holds in one
// register in real mode.
//
// The two streams move on together, window a of each (the candidates 2a
// and 2a + 1) at a time: one two-byte load gives both windows' last bytes,
// and the usual window, where neither fits anywhere, costs one test for
// both. Where one fits, each stream's automaton reads its window on and the
// two move on by the shorter of their shifts, which is safe for both.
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
// high byte start + i (the byte at table offset 2 (start + i) + 1), for
// the `length` high bytes the automaton holds.
template <typename Mask>
struct ByteClasses {
    std::array<Mask, 256> positions;
    std::size_t start;   // the first high byte the automaton holds
    std::size_t length;  // how many it holds, at least 1
};

// The stretch of `table`'s high bytes that the automaton holds: the
// longest run (the first of the longest) of high bytes that 0x00 does not
// fit, at most `bits` long; when 0x00 fits every one, the first `bits`.
struct Stretch {
    std::size_t start;
    std::size_t length;
};

constexpr Stretch automaton_stretch(std::span<const std::uint8_t> table, std::size_t bits)
{
    const std::size_t highs = table.size() / 2;
    Stretch best{0, 0};
    std::size_t run = 0;
    for (std::size_t i = 0; i < highs; ++i) {
        const std::uint8_t high = table[2 * i + 1];
        if (high_byte_close(0x00, high)) {
            run = 0;
            continue;
        }
        ++run;
        if (run > best.length && best.length < bits) {
            best = Stretch{i + 1 - run, run};
        }
    }
    if (best.length == 0) {
        best = Stretch{0, highs < bits ? highs : bits};
    }
    return best;
}

template <typename Mask>
constexpr ByteClasses<Mask> byte_classes(std::span<const std::uint8_t> table)
{
    constexpr std::size_t bits = sizeof(Mask) * CHAR_BIT;
    ByteClasses<Mask> classes{};
    const Stretch stretch = automaton_stretch(table, bits);
    classes.start = stretch.start;
    classes.length = stretch.length;
    for (std::size_t value = 0; value < 256; ++value) {
        Mask set = 0;
        for (std::size_t i = 0; i < classes.length; ++i) {
            if (high_byte_close(static_cast<std::uint8_t>(value), table[2 * (classes.start + i) + 1])) {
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

// One stream's window whose last byte stands at the pattern positions
// `found` (not none): reads the window on from its end while the bytes
// read still fit a piece of the pattern. Returns how far the stream may
// move on, and sets `fits` when the window fits the whole pattern. `end`
// points at the window's byte of the pattern's last position; the window's
// bytes are every other byte before it.
template <typename Mask, typename Tally>
[[gnu::always_inline]] inline std::size_t read_on(const std::uint8_t* end, Mask found, const Mask* positions,
                                                  std::size_t length, bool& fits, Tally& tally)
{
    // Bit s of `found`: the window's bytes read so far, its positions i to
    // its end, fit the pattern's positions s onwards. Bit 0 means they fit
    // the pattern's start, so a match may begin at position i of this
    // window: the next window is the one that starts there, at the lowest
    // such i, or past this whole window when there is none.
    if (length == 1) {
        fits = true;
        return 1;
    }
    std::size_t shift = length - (found & Mask{1});
    std::size_t i = length - 1;
    const std::uint8_t* at = end;
    for (;;) {
        // Bits above 0 remain only while i > 0: position i onwards has
        // length - i bytes, so it starts at pattern position i at most.
        found = static_cast<Mask>(found >> 1);
        if (found == 0) {
            return shift;
        }
        --i;
        at -= 2;
        found = static_cast<Mask>(found & positions[*at]);
        tally.look();
        if ((found & Mask{1}) != 0) {
            if (i == 0) {
                fits = true;  // the read bytes stand nowhere else: `found` was bit 0 alone
                return shift;
            }
            shift = i;
        }
    }
}

// The lowest candidate j < candidates whose window data[j .. j +
// table.size()) matches, or `candidates`. `classes` must be
// byte_classes(table), with `length` its length; table.size() >= 2.
template <typename Mask, typename Tally = NoTally>
[[gnu::always_inline]] inline std::size_t backward_match(const std::uint8_t* data, std::size_t candidates,
                                                          std::span<const std::uint8_t> table,
                                                          const ByteClasses<Mask>& classes, std::size_t length,
                                                          Tally&& tally = Tally{})
{
    const Mask* const positions = classes.positions.data();
    // Window a's pattern position i: data[2 * (a + start + i) + 1] in the
    // even stream (candidate 2a), the byte after it in the odd one
    // (candidate 2a + 1). `at` walks the even stream's last positions,
    // 2a past `last`.
    const std::uint8_t* const last = data + 2 * (classes.start + length - 1) + 1;
    const std::size_t pairs = candidates / 2;  // windows of both streams
    const std::uint8_t* const pairs_end = last + 2 * pairs;
    // Where four windows in a row, a whole pattern apart, still lie below
    // pairs_end; none when there are not that many.
    const std::uint8_t* const fours_end = pairs > 3 * length ? pairs_end - 6 * length : last;
    const std::size_t step = 2 * length;
    const std::uint8_t* at = last;
    for (;;) {
        // The usual case, unrolled: bytes that fit nowhere in the pattern.
        while (at < fours_end) {
            tally.look();
            if ((positions[at[0]] | positions[at[1]]) != 0) {
                goto fitted;
            }
            tally.look();
            if ((positions[at[step]] | positions[at[step + 1]]) != 0) {
                at += step;
                goto fitted;
            }
            tally.look();
            if ((positions[at[2 * step]] | positions[at[2 * step + 1]]) != 0) {
                at += 2 * step;
                goto fitted;
            }
            tally.look();
            if ((positions[at[3 * step]] | positions[at[3 * step + 1]]) != 0) {
                at += 3 * step;
                goto fitted;
            }
            at += 4 * step;
        }
        if (at >= pairs_end) {
            break;
        }
        tally.look();
        if ((positions[at[0]] | positions[at[1]]) == 0) {
            at += step;
            continue;
        }
    fitted : {
        // Each look above read both streams' bytes: one count for both,
        // the second here.
        tally.look();
        // Read again, rather than kept from the test: the usual case then
        // needs one register for both streams' positions, not two.
        const std::uint8_t* again = at;
        asm("" : "+r"(again));
        const Mask even = positions[again[0]];
        const Mask odd = positions[again[1]];
        // Most such windows end at the byte before: neither stream's last
        // two bytes fit a piece of the pattern, nor its last byte the
        // pattern's start, so both move on by a whole pattern.
        if (length >= 2 && ((even | odd) & Mask{1}) == 0 &&
            ((static_cast<Mask>(even >> 1) & positions[again[-2]]) |
             (static_cast<Mask>(odd >> 1) & positions[again[-1]])) == 0) {
            tally.look();
            tally.look();
            at += step;
            continue;
        }
        std::size_t shift = length;
        if (even != 0) {
            bool fits = false;
            shift = read_on(at, even, positions, length, fits, tally);
            if (fits && high_bytes_match(data + (at - last), table, 1, table.size())) {
                return static_cast<std::size_t>(at - last);
            }
        }
        if (odd != 0) {
            bool fits = false;
            const std::size_t odd_shift = read_on(at + 1, odd, positions, length, fits, tally);
            if (fits && high_bytes_match(data + (at - last) + 1, table, 1, table.size())) {
                return static_cast<std::size_t>(at - last) + 1;
            }
            shift = odd_shift < shift ? odd_shift : shift;
        }
        at += 2 * shift;
    }
    }
    // An odd count of candidates leaves the even stream one window more,
    // whose odd neighbour is no candidate: its bytes may end the data.
    if (at == pairs_end && (candidates & 1u) != 0) {
        tally.look();
        const Mask even = positions[at[0]];
        bool fits = false;
        if (even != 0) {
            read_on(at, even, positions, length, fits, tally);
        }
        if (fits && high_bytes_match(data + (candidates - 1), table, 1, table.size())) {
            return candidates - 1;
        }
    }
    return candidates;
}

}  // namespace scan_backward

// The backward scan of any table: the automaton holds up to 32 of its
// high bytes, with their classes made per call; a table under two bytes is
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
