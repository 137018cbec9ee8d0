// The block scan against the plain every-offset model, on generated files
// with tables, tolerated variants and near misses planted around block ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher/patcher.hpp"
#include "tests/support/files.hpp"
#include "tests/support/dice.hpp"
#include "tests/support/patch_file.hpp"
#include "tests/support/reference_matcher.hpp"

namespace korvel {
namespace {

using testing::Bytes;

using testing::Dice;

// Each round fills a buffer with one kind of background, plants one to four stretches into it, and
// lets the reference matcher work on a copy. The same bytes go to disk, where the patcher repairs
// the file. Table results and final bytes must agree, so the reference, not the planting, decides
// what is expected.
enum class Filler { random, zeros, small_values, ones };

Bytes filler(Filler kind, std::size_t size, std::uint64_t seed)
{
    Bytes bytes = testing::random_bytes(size, seed);
    for (auto& b : bytes) {
        switch (kind) {
        case Filler::random:
            break;
        case Filler::zeros:
            b = 0;
            break;
        case Filler::small_values:
            b = static_cast<std::uint8_t>(b % 4);  // the YM pattern starts 00 00 00 01 02 03
            break;
        // Both tables end in FF FF, so this background resembles their tails.
        case Filler::ones:
            b = 0xFF;
            break;
        }
    }
    return bytes;
}

// One planted stretch: the table itself, a variant within the tolerance, or
// a near miss with one high byte two away.
Bytes stretch(std::span<const std::uint8_t> table, Dice& dice)
{
    Bytes s(table.begin(), table.end());
    switch (dice.below(3)) {
    case 0:
        break;
    case 1:
        for (std::size_t t = 0; t < s.size(); ++t) {
            const int delta = static_cast<int>(dice.below(3)) - 1;
            // Odd offsets hold the high bytes, which move by at most one; low bytes may take any
            // value.
            const int moved = (t % 2 == 1) ? int{s[t]} + delta : static_cast<int>(dice.below(256));
            // Clamping keeps the step within one: FF plus 1 stays FF, where the bare cast would
            // wrap to 00.
            s[t] = static_cast<std::uint8_t>(moved < 0 ? 0 : (moved > 255 ? 255 : moved));
        }
        break;
    default: {
        // Picks an odd offset, so the changed byte is a high one: for a 32-byte table, 1 to 31.
        const std::size_t t = 2 * dice.below(s.size() / 2) + 1;
        // The direction depends on the value so that the byte cannot wrap: FF becomes FD and 00
        // becomes 02.
        s[t] = static_cast<std::uint8_t>(s[t] >= 0x80 ? s[t] - 2 : s[t] + 2);
        break;
    }
    }
    return s;
}

TEST(ScanAgainstReference, GeneratedFilesAroundBlockEnds)
{
    testing::TempDir dir;
    const auto path = dir / "generated.exe";
    Dice dice{0x1234567};
    const Filler fillers[] = {Filler::random, Filler::zeros, Filler::small_values, Filler::ones};
    int fixed = 0;
    int found_right = 0;
    for (int round = 0; round < 160; ++round) {
        const Filler kind = fillers[round % 4];
        const std::size_t blocks = 1 + dice.below(3);
        // The size runs from 36 bytes below to 163 above a multiple of 32761, so the last
        // stretches may not fit.
        const std::size_t size = blocks * 32761 + dice.below(200) - 100 + 64;
        Bytes before = filler(kind, size, dice.next());
        const std::size_t planted = 1 + dice.below(4);
        for (std::size_t k = 0; k < planted; ++k) {
            const auto table = dice.below(2) == 0 ? std::span<const std::uint8_t>(ay_table)
                                                  : std::span<const std::uint8_t>(ym_table);
            // Near a block end: from 80 bytes before to 10 after.
            const std::size_t end = 32761 * (1 + dice.below(blocks)) + 7;
            const std::size_t offset = end - 80 + dice.below(90);
            if (offset + table.size() <= before.size()) {
                // Later stretches can overwrite earlier ones, leaving partial tables behind.
                testing::plant(before, offset, stretch(table, dice));
            }
        }

        Bytes model = before;
        const TableResult want_ay = testing::reference_fix(model, ay_table);
        // YM is searched in the bytes AY's pass left, so the calls on the file must keep this
        // order.
        const TableResult want_ym = testing::reference_fix(model, ym_table);
        fixed += (want_ay == TABLE_FIXED) + (want_ym == TABLE_FIXED);
        found_right += (want_ay == TABLE_ALREADY_RIGHT) + (want_ym == TABLE_ALREADY_RIGHT);

        testing::write_file(path, before);
        const std::string where = "round " + std::to_string(round);
        EXPECT_EQ(testing::fix_file(path, ay_table), want_ay) << where;
        EXPECT_EQ(testing::fix_file(path, ym_table), want_ym) << where;
        // Comparing the whole file also catches a write outside the matched table.
        EXPECT_EQ(testing::read_file(path), model) << where;
    }
    // The generator must exercise both outcomes, or the comparison is empty.
    EXPECT_GT(fixed, 40);
    EXPECT_GT(found_right, 10);
}

}  // namespace
}  // namespace korvel
