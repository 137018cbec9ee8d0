// A deliberately plain model of the repair, for comparing the real scan
// with: every offset, every odd byte, no blocks, no cleverness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "patcher/patcher.hpp"

namespace korvel::testing {

// The lowest offset whose odd-offset bytes each lie within 1 of the table's.
inline std::optional<std::size_t> reference_first_match(std::span<const std::uint8_t> file,
                                                        std::span<const std::uint8_t> table)
{
    if (file.size() < table.size()) {
        return std::nullopt;
    }
    for (std::size_t p = 0; p + table.size() <= file.size(); ++p) {
        bool all_close = true;
        for (std::size_t t = 1; t < table.size(); t += 2) {
            if (std::abs(int{file[p + t]} - int{table[t]}) > 1) {
                all_close = false;
                break;
            }
        }
        if (all_close) {
            return p;
        }
    }
    return std::nullopt;
}

// Applies the repair to an in-memory copy and says what fix_table should say.
inline TableResult reference_fix(std::vector<std::uint8_t>& file, std::span<const std::uint8_t> table)
{
    const std::optional<std::size_t> match = reference_first_match(file, table);
    if (!match) {
        return TABLE_NOT_FOUND;
    }
    bool equal = true;
    for (std::size_t i = 0; i < table.size(); ++i) {
        equal = equal && file[*match + i] == table[i];
        file[*match + i] = table[i];
    }
    return equal ? TABLE_ALREADY_RIGHT : TABLE_FIXED;
}

}  // namespace korvel::testing
