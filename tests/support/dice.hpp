// A small deterministic generator (xorshift), so that a failing layout can
// be replayed from its seed.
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

}  // namespace korvel::testing
