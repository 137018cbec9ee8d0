// A small deterministic generator (xorshift), so that a failing case can be
// replayed from its seed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvel::testing {

struct Dice {
    std::uint64_t state;  // never 0
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 24); }
};

// Dice whose state is spread from a small seed (never 0 for any seed that
// tests use); random_bytes and the benchmarks' random data start from it.
constexpr Dice seeded_dice(std::uint64_t seed)
{
    return Dice{seed * 0x9E3779B97F4A7C15ull + 1};
}

}  // namespace korvel::testing
