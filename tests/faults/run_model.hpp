// What a pass may leave behind when a fault met it, for the fault tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "tests/support/files.hpp"

namespace korvel::testing::faults {

// `before` is the file as a pass found it, `repaired` the same file with
// the pass's repair applied, `on_file` what the file holds now. A pass cut
// short by a fault may or may not have written its table, but nothing in
// between: the one of the two that `on_file` agrees with over the bytes the
// repair changes, or nothing when it agrees with neither.
inline std::optional<Bytes> whole_or_untouched(const Bytes& before, const Bytes& repaired, const Bytes& on_file)
{
    bool like_before = true;
    bool like_repaired = true;
    for (std::size_t i = 0; i < before.size() && i < on_file.size(); ++i) {
        if (before[i] != repaired[i]) {
            like_before = like_before && on_file[i] == before[i];
            like_repaired = like_repaired && on_file[i] == repaired[i];
        }
    }
    if (like_before) {
        return before;
    }
    if (like_repaired) {
        return repaired;
    }
    return std::nullopt;
}

// The first offset where two files differ, for failure messages.
inline std::string first_difference(const Bytes& expected, const Bytes& actual)
{
    if (expected.size() != actual.size()) {
        return "length " + std::to_string(actual.size()) + ", expected " + std::to_string(expected.size());
    }
    const auto where = std::mismatch(expected.begin(), expected.end(), actual.begin());
    if (where.first == expected.end()) {
        return "none";
    }
    const auto offset = static_cast<std::size_t>(where.first - expected.begin());
    return "offset " + std::to_string(offset) + ": " + std::to_string(int{*where.second}) + ", expected " +
           std::to_string(int{*where.first});
}

// True when `file` holds `table` at `offset`.
inline bool holds_at(const Bytes& file, std::size_t offset, std::span<const std::uint8_t> table)
{
    return offset + table.size() <= file.size() &&
           std::equal(table.begin(), table.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace korvel::testing::faults
