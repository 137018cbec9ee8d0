// The reference tables' byte images, checked against the published hex
// lines and the properties the search depends on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "patcher/patcher.hpp"

namespace korvel {
namespace {

std::vector<std::uint8_t> hex(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::uint8_t> bytes;
    unsigned value = 0;
    while (in >> std::hex >> value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

template <typename Table>
std::vector<std::uint8_t> high_bytes(const Table& table)
{
    std::vector<std::uint8_t> highs;
    for (std::size_t i = 1; i < table.size(); i += 2) {
        highs.push_back(table[i]);
    }
    return highs;
}

TEST(ReferenceTables, ByteImagesAreThePublishedOnes)
{
    struct Case {
        const char* name;
        std::span<const std::uint8_t> table;
        const char* image;       // the published hex line, every byte
        const char* high_bytes;  // the same line's odd-offset bytes, published apart
    };
    const Case cases[] = {
        {"AY", ay_table,
         "00 00 44 03 BC 04 ED 06 3B 0A 23 0F 15 15 77 22 98 28 42 41 2B 5B 6C 72 69 90 55 B5 9B D7 FF FF",
         "00 03 04 06 0A 0F 15 22 28 41 5B 72 90 B5 D7 FF"},
        {"YM", ym_table,
         "00 00 00 00 F8 00 C2 01 9E 02 3A 03 F2 03 D7 04 10 06 7F 07 0A 09 42 0A 3B 0C C2 0E "
         "37 11 A7 13 50 17 F9 1B DF 20 96 25 9D 2C 79 35 55 3E 68 47 FF 54 24 66 3B 77 3F 88 "
         "DA A1 FC C0 94 E0 FF FF",
         "00 00 00 01 02 03 03 04 06 07 09 0A 0C 0E 11 13 17 1B 20 25 2C 35 3E 47 54 66 77 88 A1 C0 E0 FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::vector<std::uint8_t>(c.table.begin(), c.table.end()), hex(c.image));
        EXPECT_EQ(high_bytes(c.table), hex(c.high_bytes));
    }
}

TEST(ReferenceTables, ImagesAreLittleEndianLayoutsOfTheLevels)
{
    for (std::size_t i = 0; i < ay_levels.size(); ++i) {
        EXPECT_EQ(ay_table[2 * i] | (ay_table[2 * i + 1] << 8), ay_levels[i]) << "AY entry " << i;
    }
    for (std::size_t i = 0; i < ym_levels.size(); ++i) {
        EXPECT_EQ(ym_table[2 * i] | (ym_table[2 * i + 1] << 8), ym_levels[i]) << "YM entry " << i;
    }
}

// The two patterns keep apart: whatever bytes surround a copy of either
// image, a candidate that compares at least one byte inside the copy can
// match only its own table, and only at the copy's first byte. Bytes
// outside the copy are free, so a candidate can match exactly when every
// compared byte inside the copy is close.
TEST(ReferenceTables, PatternsKeepApartAroundACopyOfEitherImage)
{
    struct Case {
        const char* name;
        std::span<const std::uint8_t> copy;
        std::span<const std::uint8_t> pattern;
        bool same_table;
    };
    const Case cases[] = {
        {"YM image under the AY pattern", ym_table, ay_table, false},
        {"AY image under the YM pattern", ay_table, ym_table, false},
        {"AY image under the AY pattern", ay_table, ay_table, true},
        {"YM image under the YM pattern", ym_table, ym_table, true},
    };
    for (const Case& c : cases) {
        const auto copy_size = static_cast<long>(c.copy.size());
        const auto pattern_size = static_cast<long>(c.pattern.size());
        // shift: where the copy starts, counted from the candidate's start.
        for (long shift = -(copy_size - 1); shift < pattern_size; ++shift) {
            bool compares_inside = false;
            bool all_close = true;
            for (long t = 1; t < pattern_size; t += 2) {
                const long inside = t - shift;
                if (inside >= 0 && inside < copy_size) {
                    compares_inside = true;
                    all_close = all_close && std::abs(int{c.copy[static_cast<std::size_t>(inside)]} -
                                                      int{c.pattern[static_cast<std::size_t>(t)]}) <= 1;
                }
            }
            if (!compares_inside) {
                continue;
            }
            const bool may_match = c.same_table && shift == 0;
            EXPECT_EQ(all_close, may_match) << c.name << ", copy at candidate offset " << shift;
        }
    }
}

}  // namespace
}  // namespace korvel
