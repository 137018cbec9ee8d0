// fix_table on real files against the plain model of the repair, and every
// scan path on the blocks of the same files: tables, variants and near
// misses planted around block ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "patcher/block_reading.hpp"
#include "patcher/patcher.hpp"
#include "patcher/tables.hpp"
#include "tests/data/blocks.hpp"
#include "tests/data/data_classes.hpp"
#include "tests/scan/scan_support.hpp"
#include "tests/support/files.hpp"
#include "tests/data/generators.hpp"
#include "tests/support/patch_file.hpp"
#include "tests/support/reference_matcher.hpp"

namespace korvel {
namespace {

using scan_testing::Bytes;
using scan_testing::Dice;
using testing::Filler;

using testing::block_step;

std::span<const std::uint8_t> volume_table(std::size_t which)
{
    return which == 0 ? std::span<const std::uint8_t>(ay_table) : std::span<const std::uint8_t>(ym_table);
}

// Every path on every block of `file` as fix_table reads it (block_size
// bytes from every multiple of block_step on, fewer at the end) finds what
// the reference finds among the windows that lie whole in the block.
void expect_paths_like_reference(const Bytes& file, std::span<const std::uint8_t> table, const std::string& what)
{
    for (std::size_t start = 0; start + table.size() <= file.size(); start += block_step) {
        const auto from = file.begin() + static_cast<std::ptrdiff_t>(start);
        const Bytes block(from, from + static_cast<std::ptrdiff_t>(std::min(block_size, file.size() - start)));
        const std::size_t want = scan_testing::expected_offset(block, table);
        for (const scan_testing::ScanPath& path : scan_testing::all_scan_paths()) {
            if (path.available()) {
                EXPECT_EQ(scan_testing::scan_with(path, block, table), want)
                    << path.name << " in the block at " << start << ", table size " << table.size() << ", " << what;
            }
        }
    }
}

// Runs both passes on a file holding `before` and compares results and
// bytes with the model, then every path on the blocks each pass reads.
class ModelCheck {
public:
    void expect_like_model(const Bytes& before, const std::string& what)
    {
        const auto path = dir_ / "target.exe";
        Bytes model = before;
        const TableResult want_ay = testing::reference_fix(model, ay_table);
        const Bytes after_ay = model;
        const TableResult want_ym = testing::reference_fix(model, ym_table);
        testing::write_file(path, before);
        EXPECT_EQ(testing::fix_file(path, ay_table), want_ay) << what;
        EXPECT_EQ(testing::fix_file(path, ym_table), want_ym) << what;
        EXPECT_EQ(testing::read_file(path), model) << what;
        fixed += (want_ay == TABLE_FIXED) + (want_ym == TABLE_FIXED);
        right += (want_ay == TABLE_ALREADY_RIGHT) + (want_ym == TABLE_ALREADY_RIGHT);

        expect_paths_like_reference(before, ay_table, what);
        expect_paths_like_reference(after_ay, ym_table, what);
    }

    int fixed = 0;
    int right = 0;

private:
    testing::TempDir dir_;
};

// Blocks start at multiples of block_step; these put a window across, at,
// or just after a block end, and at the last candidates of a block: the
// first AY and YM windows that run past the first block, and those around.
constexpr std::size_t first_past_ay = block_size - ay_table.size() + 1;
constexpr std::size_t first_past_ym = block_size - ym_table.size() + 1;
constexpr std::size_t block_end_offsets[] = {
    first_past_ay,       first_past_ay + 1,  block_step - 2,     block_step - 1,     block_step,
    block_step + 1,      block_size - 9,     first_past_ym,      first_past_ym - 1,  2 * block_step - 64,
    2 * block_step - 1,  2 * block_step,     2 * block_step + 1, 3 * block_step - 40, 3 * block_step - 1};

TEST(FixTableAroundBlockEnds, TablesMatchTheModel)
{
    ModelCheck check;
    std::uint64_t seed = 1;
    const Filler grounds[] = {Filler::random, Filler::zeros, Filler::ym_start_runs};
    for (const std::size_t at : block_end_offsets) {
        for (std::size_t which = 0; which < 2; ++which) {
            const auto table = volume_table(which);
            for (const Filler ground : grounds) {
                // A file ending shortly after the window, and one running on.
                for (const std::size_t tail : {std::size_t{3}, std::size_t{40000}}) {
                    Dice dice{seed++};
                    Bytes before = testing::filled(ground, at + table.size() + tail, dice);
                    testing::plant(before, at, seed % 2 == 0 ? Bytes(table.begin(), table.end())
                                                             : testing::with_wrong_low_bytes(table));
                    check.expect_like_model(before, "at " + std::to_string(at) + " table " + std::to_string(which) +
                                                        " ground " + std::to_string(static_cast<int>(ground)));
                }
            }
        }
    }
    EXPECT_GT(check.fixed, 60);
    EXPECT_GT(check.right, 60);
}

// Tables of other sizes at the block ends: those of up to 64 bytes scan a
// block's last candidates with the next block, longer ones check them byte
// by byte, up to a table a block long.
TEST(FixTableAroundBlockEnds, TablesOfEverySizeMatchTheModel)
{
    testing::TempDir dir;
    const auto path = dir / "target.exe";
    int fixed = 0;
    const std::size_t sizes[] = {min_table_size, 9, 17, 33, 63, 64, 65, 66, 100, 1000, 20000, max_table_size};
    for (const std::size_t size : sizes) {
        const Bytes table = testing::random_bytes(size, 500 + size);
        // The first and the last candidate whose window runs past the end
        // of the first and of the second block, and the first candidate of
        // each next block.
        const std::size_t past_first = block_size - size + 1;
        const std::size_t offsets[] = {past_first, block_step - 1, block_step, past_first + block_step,
                                       2 * block_step - 1, 2 * block_step};
        for (const std::size_t at : offsets) {
            for (const std::size_t tail : {std::size_t{0}, std::size_t{5000}}) {
                Bytes before = testing::random_bytes(at + size + tail, at + size);
                testing::plant(before, at, testing::with_wrong_low_bytes(table));
                Bytes model = before;
                const TableResult want = testing::reference_fix(model, table);
                testing::write_file(path, before);
                EXPECT_EQ(testing::fix_file(path, table), want) << "size " << size << " at " << at << " tail " << tail;
                EXPECT_EQ(testing::read_file(path), model) << "size " << size << " at " << at << " tail " << tail;
                fixed += want == TABLE_FIXED ? 1 : 0;
            }
        }
    }
    EXPECT_GT(fixed, 100);
}

// What is planted near the block ends.
enum class Stretch {
    exact,      // the table itself
    tolerated,  // each high byte moved by -1, 0 or +1, low bytes random
    near_miss,  // one high byte two away
};

Bytes stretch(Stretch kind, std::span<const std::uint8_t> table, Dice& dice)
{
    Bytes s(table.begin(), table.end());
    switch (kind) {
    case Stretch::exact:
        break;
    case Stretch::tolerated:
        for (std::size_t t = 0; t < s.size(); ++t) {
            const int delta = static_cast<int>(dice.below(3)) - 1;
            s[t] = t % 2 == 1 ? scan_testing::clamped(int{s[t]} + delta) : static_cast<std::uint8_t>(dice.below(256));
        }
        break;
    case Stretch::near_miss:
        s = scan_testing::near_miss(table, 2 * dice.below(s.size() / 2) + 1);
        break;
    }
    return s;
}

// Files of one to three blocks with stretches planted near the block ends:
// a few of every kind, or crowds of near misses before a real table or none.
struct PlantedCase {
    const char* name;
    int rounds;
    std::vector<Filler> fillers;  // one a round, in turn
    long size_offset;             // file size: block_step per block, plus this,
    std::size_t size_span;        // plus up to this
    std::size_t plants;           // stretches a round: this many,
    std::size_t plants_span;      // plus up to this
    std::vector<Stretch> kinds;   // each one of these, at random
    std::size_t before_end;       // from this far before a block end,
    std::size_t end_span;         // up to this much further on
    bool table_every_other_round;  // then a table with wrong low bytes, 60 before to 10 after a block end
    int least_fixed;               // passes, of both tables in all rounds, that must fix a table
    int least_right;               // and that must find one already right
};

void PrintTo(const PlantedCase& c, std::ostream* out)
{
    *out << c.name;
}

const PlantedCase planted_cases[] = {
    {"FewOfEveryKind", 160, {Filler::random, Filler::zeros, Filler::small_values, Filler::ones}, -36, 200, 1, 4,
     {Stretch::exact, Stretch::tolerated, Stretch::near_miss}, 80, 90, false, 41, 11},
    {"CrowdsOfNearMisses", 40, {Filler::random, Filler::zeros, Filler::ym_start_runs}, 7, 300, 60, 1,
     {Stretch::near_miss}, 90, 100, true, 16, 0},
};

class PlantedAroundBlockEnds : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedAroundBlockEnds, FixTableAndEveryPathMatchTheModel)
{
    const PlantedCase& c = GetParam();
    ModelCheck check;
    Dice dice{0x1234567};
    for (int round = 0; round < c.rounds; ++round) {
        const std::size_t blocks = 1 + dice.below(3);
        const auto size = static_cast<std::size_t>(static_cast<long>(blocks * block_step) + c.size_offset +
                                                   static_cast<long>(dice.below(c.size_span)));
        Bytes before = testing::filled(c.fillers[static_cast<std::size_t>(round) % c.fillers.size()], size, dice);
        const std::size_t count = c.plants + dice.below(c.plants_span);
        for (std::size_t k = 0; k < count; ++k) {
            const auto table = volume_table(dice.below(2));
            const std::size_t end = block_step * (1 + dice.below(blocks)) + block_overlap;
            const std::size_t offset = end - c.before_end + dice.below(c.end_span);
            const Bytes planted = stretch(c.kinds[dice.below(c.kinds.size())], table, dice);
            if (offset + table.size() <= before.size()) {
                testing::plant(before, offset, planted);
            }
        }
        if (c.table_every_other_round && round % 2 == 0) {
            const auto table = volume_table(round % 4 == 0 ? 0 : 1);
            const std::size_t end = block_step * (1 + dice.below(blocks)) + block_overlap;
            const std::size_t offset = std::min(end - 60 + dice.below(70), before.size() - table.size());
            testing::plant(before, offset, testing::with_wrong_low_bytes(table));
        }
        check.expect_like_model(before, "round " + std::to_string(round));
    }
    // The rounds must reach these outcomes, or the comparison proves little.
    EXPECT_GE(check.fixed, c.least_fixed);
    EXPECT_GE(check.right, c.least_right);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedAroundBlockEnds, ::testing::ValuesIn(planted_cases),
                         [](const ::testing::TestParamInfo<PlantedCase>& case_info) { return std::string(case_info.param.name); });

// The benchmarks' classes of data, crowds of near misses among them, with
// a YM table planted across the third block end: every path on every block
// and both passes find what the reference finds.
TEST(DataClasses, EveryPathAndBothPassesMatchTheModel)
{
    ModelCheck check;
    for (const testing::DataClass& data_class : testing::data_classes()) {
        Bytes before = data_class.make(3 * block_step + 5000, 7);
        testing::remove_volume_tables(before);
        testing::plant(before, 3 * block_step - 40, testing::with_wrong_low_bytes(ym_table));
        check.expect_like_model(before, data_class.name);
    }
    EXPECT_GE(check.fixed, static_cast<int>(testing::data_classes().size()));
}

}  // namespace
}  // namespace korvel
