// Temporary folders and whole-file helpers for tests that work on real files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace korvel::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Bytes read_file(const std::filesystem::path& path);

// Deterministic filler bytes (xorshift), so a failing case can be replayed.
Bytes random_bytes(std::size_t size, std::uint64_t seed);

// Copies `what` into `into` at `offset`.
void plant(Bytes& into, std::size_t offset, std::span<const std::uint8_t> what);

// A copy of `table` whose low bytes all differ from the table's but whose
// high bytes are the same: found by the search, and repaired.
Bytes with_wrong_low_bytes(std::span<const std::uint8_t> table);

// A copy of `table` with each high byte moved by `delta[i % delta.size()]`
// (each -1, 0 or +1, clamped at 0x00 and 0xFF): still within tolerance.
Bytes with_high_bytes_nudged(std::span<const std::uint8_t> table, std::span<const int> delta);

}  // namespace korvel::testing
