// The tolerant high-byte match and the in-memory scan for its first hit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel {

// True when `file_byte` lies within 1 of `table_byte`, without wrapping
// between 0x00 and 0xFF.
constexpr bool high_byte_close(std::uint8_t file_byte, std::uint8_t table_byte)
{
    const int difference = int{file_byte} - int{table_byte};
    return difference >= -1 && difference <= 1;
}

// True when the bytes at `window` match the table at every odd offset
// t < table.size() from `first_offset` on. `window` starts at the
// candidate and holds at least `end_offset` bytes; only odd offsets in
// [first_offset, end_offset) are compared.
constexpr bool high_bytes_match(const std::uint8_t* window, std::span<const std::uint8_t> table,
                                std::size_t first_offset, std::size_t end_offset)
{
    for (std::size_t t = first_offset | 1u; t < end_offset; t += 2) {
        if (!high_byte_close(window[t], table[t])) {
            return false;
        }
    }
    return true;
}

// The lowest candidate index j < candidates whose window data[j .. j +
// table.size()) matches the table, or `candidates` when none does.
// `data` must hold candidates - 1 + table.size() bytes.
// Runs the fastest scan path this processor has, or the one forced by
// select_scan_path.
std::size_t find_first_match(const std::uint8_t* data, std::size_t candidates,
                             std::span<const std::uint8_t> table);

// The ways of scanning, all with the result of find_first_match.
enum class ScanPath : int {
    scalar = 0,  // every candidate, byte by byte
    vector = 1,  // 16-byte compiler vectors: any processor the compiler targets
    avx2 = 2,    // 32-byte vectors; x86-64 processors with AVX2 only
};

inline constexpr ScanPath all_scan_paths[] = {ScanPath::scalar, ScanPath::vector, ScanPath::avx2};

// "scalar", "vector" or "avx2".
const char* scan_path_name(ScanPath path);

// True when `path` is built in and this processor can run it.
bool scan_path_available(ScanPath path);

// The path find_first_match uses unless told otherwise.
ScanPath best_scan_path();

// Makes find_first_match use `path` from now on, for tests and
// measurements. False, changing nothing, when the path is not available.
bool select_scan_path(ScanPath path);

// The path find_first_match uses now.
ScanPath selected_scan_path();

// Each path on its own, with the contract of find_first_match. The AVX2
// path may only be called where scan_path_available(ScanPath::avx2).
std::size_t find_first_match_scalar(const std::uint8_t* data, std::size_t candidates,
                                    std::span<const std::uint8_t> table);
std::size_t find_first_match_vector(const std::uint8_t* data, std::size_t candidates,
                                    std::span<const std::uint8_t> table);
std::size_t find_first_match_avx2(const std::uint8_t* data, std::size_t candidates,
                                  std::span<const std::uint8_t> table);

}  // namespace korvel
