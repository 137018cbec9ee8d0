/*
 * Crafts files by intersecting, offset by offset, the values that overlapping table windows
 * accept, then writing one value from each range over random bytes. Ranges that turn out empty
 * give nullopt before any file is made.
 */
#include "tests/data/overlapping.hpp"

#include <algorithm>

namespace korvel::testing {

void WindowBytes::match(std::size_t at, Table table)
{
    for (std::size_t t = 1; t < table.size(); t += 2) {
        const int value = table[t];
        // An offset starts at 0 to 255 and narrows with each window: table values 5 and 7 leave
        // only 6, while 5 and 8 leave nothing, and possible_ then stays false.
        auto& range = ranges_.try_emplace(at + t, 0, 255).first->second;
        range.first = std::max(range.first, std::max(0, value - 1));
        range.second = std::min(range.second, std::min(255, value + 1));
        possible_ = possible_ && range.first <= range.second;
    }
}

void WindowBytes::lay_on(Bytes& file) const
{
    for (const auto& [at, range] : ranges_) {
        // at() throws if a window reaches past the file's end.
        file.at(at) = static_cast<std::uint8_t>((range.first + range.second) / 2);
    }
}

std::optional<WindowBytes> overlapping_windows(std::size_t ay_at, const std::vector<std::size_t>& ym_at)
{
    WindowBytes windows;
    windows.match(ay_at, ay_table);
    for (const std::size_t q : ym_at) {
        windows.match(q, ym_table);
    }
    if (!windows.possible()) {
        return std::nullopt;
    }
    return windows;
}

std::optional<Bytes> craft_overlapping(std::size_t length, std::uint64_t seed, std::size_t ay_at,
                                       const std::vector<std::size_t>& ym_at)
{
    const std::optional<WindowBytes> windows = overlapping_windows(ay_at, ym_at);
    if (!windows) {
        return std::nullopt;
    }
    Bytes file = random_bytes(length, seed);
    windows->lay_on(file);
    return file;
}

}  // namespace korvel::testing
