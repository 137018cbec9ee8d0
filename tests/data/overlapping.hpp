// Files in which the windows of the two volume tables overlap: AY's pattern
// at one offset and YM's at others, each byte that more than one window
// compares holding a value every one of them accepts. For the tests of one
// read serving both tables, where AY's repair overwrites a YM match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "tests/data/generators.hpp"

namespace korvel::testing {

// The bytes a crafted file must hold: per offset, the values that every
// window planted over it accepts there.
class WindowBytes {
public:
    // A match of `table` at `at`: each high byte within 1 of the table's.
    void match(std::size_t at, Table table);

    // False when some byte can take no value that every window accepts.
    bool possible() const { return possible_; }

    // Each constrained byte takes the middle of its range: a table's own
    // value where nothing else lies over it.
    void lay_on(Bytes& file) const;

private:
    std::map<std::size_t, std::pair<int, int>> ranges_;
    bool possible_ = true;
};

// The windows of AY's pattern at `ay_at` and YM's at each of `ym_at`, or
// nothing when they ask for bytes no value satisfies.
std::optional<WindowBytes> overlapping_windows(std::size_t ay_at, const std::vector<std::size_t>& ym_at);

// random_bytes(length, seed) with those windows laid on them (AY's low
// bytes stay random, so a repair writes it), or nothing.
std::optional<Bytes> craft_overlapping(std::size_t length, std::uint64_t seed, std::size_t ay_at,
                                       const std::vector<std::size_t>& ym_at);

}  // namespace korvel::testing
