// fix_table on real files with each scan path forced: tables, variants and
// near misses planted around block ends, compared byte for byte with the
// plain model of the repair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher/patcher.hpp"
#include "patcher/scan.hpp"
#include "patcher/tables.hpp"
#include "tests/scan/scan_support.hpp"
#include "tests/support/files.hpp"
#include "tests/support/patch_file.hpp"
#include "tests/support/reference_matcher.hpp"

namespace korvel {
namespace {

using scan_testing::Bytes;
using scan_testing::Dice;

class FixTableOnEveryPath : public ::testing::TestWithParam<ScanPath> {
protected:
    void SetUp() override
    {
        if (!select_scan_path(GetParam())) {
            GTEST_SKIP() << scan_path_name(GetParam()) << " cannot run on this processor";
        }
    }
    void TearDown() override { select_scan_path(best_scan_path()); }

    // Runs both passes on a file holding `before` and compares results and
    // bytes with the model.
    void expect_like_model(const Bytes& before, const std::string& what)
    {
        const auto path = dir_ / "target.exe";
        Bytes model = before;
        const TableResult want_ay = testing::reference_fix(model, ay_table);
        const TableResult want_ym = testing::reference_fix(model, ym_table);
        testing::write_file(path, before);
        EXPECT_EQ(testing::fix_file(path, ay_table), want_ay) << what;
        EXPECT_EQ(testing::fix_file(path, ym_table), want_ym) << what;
        EXPECT_EQ(testing::read_file(path), model) << what;
        fixed_ += (want_ay == TABLE_FIXED) + (want_ym == TABLE_FIXED);
        right_ += (want_ay == TABLE_ALREADY_RIGHT) + (want_ym == TABLE_ALREADY_RIGHT);
    }

    testing::TempDir dir_;
    int fixed_ = 0;
    int right_ = 0;
};

std::span<const std::uint8_t> volume_table(int which)
{
    return which == 0 ? std::span<const std::uint8_t>(ay_table) : std::span<const std::uint8_t>(ym_table);
}

Bytes ground(int kind, std::size_t size, std::uint64_t seed)
{
    Bytes bytes = testing::random_bytes(size, seed);
    for (std::size_t i = 0; i < size; ++i) {
        if (kind == 1) {
            bytes[i] = 0;
        } else if (kind == 2) {
            bytes[i] = ym_table[2 * ((i / 2) % 10) + 1];  // runs like the start of the YM table
        }
    }
    return bytes;
}

// Blocks start at multiples of 32761; these put a window across, at, or
// just after a block end, and at the last candidates of a block.
constexpr std::size_t block_end_offsets[] = {32737, 32738, 32759, 32760, 32761, 32762, 32768 - 9,
                                             32705, 32704, 65522 - 64, 65522 - 1, 65522, 65522 + 1,
                                             98283 - 40, 98283 - 1};

TEST_P(FixTableOnEveryPath, TablesAroundBlockEndsMatchTheModel)
{
    std::uint64_t seed = 1;
    for (const std::size_t at : block_end_offsets) {
        for (int which = 0; which < 2; ++which) {
            const auto table = volume_table(which);
            for (int kind = 0; kind < 3; ++kind) {
                // A file ending shortly after the window, and one running on.
                for (const std::size_t tail : {std::size_t{3}, std::size_t{40000}}) {
                    Bytes before = ground(kind, at + table.size() + tail, seed++);
                    testing::plant(before, at, seed % 2 == 0 ? Bytes(table.begin(), table.end())
                                                             : testing::with_wrong_low_bytes(table));
                    expect_like_model(before, std::string(scan_path_name(GetParam())) + " at " +
                                                  std::to_string(at) + " table " + std::to_string(which) +
                                                  " ground " + std::to_string(kind));
                }
            }
        }
    }
    EXPECT_GT(fixed_, 60);
    EXPECT_GT(right_, 60);
}

// Near misses crowding the block ends, before a real table or none.
TEST_P(FixTableOnEveryPath, NearMissesAroundBlockEndsMatchTheModel)
{
    Dice dice{31337};
    for (int round = 0; round < 40; ++round) {
        const std::size_t blocks = 1 + dice.below(3);
        Bytes before = ground(static_cast<int>(dice.below(3)), blocks * 32761 + 7 + dice.below(300), dice.next());
        for (int k = 0; k < 60; ++k) {
            const auto table = volume_table(static_cast<int>(dice.below(2)));
            const std::size_t end = 32761 * (1 + dice.below(blocks)) + 7;
            const std::size_t offset = end - 90 + dice.below(100);
            const std::size_t wrong = 2 * dice.below(table.size() / 2) + 1;
            if (offset + table.size() <= before.size()) {
                testing::plant(before, offset, scan_testing::near_miss(table, wrong));
            }
        }
        if (round % 2 == 0) {
            const auto table = volume_table(round % 4 == 0 ? 0 : 1);
            const std::size_t end = 32761 * (1 + dice.below(blocks)) + 7;
            const std::size_t offset = std::min(end - 60 + dice.below(70), before.size() - table.size());
            testing::plant(before, offset, testing::with_wrong_low_bytes(table));
        }
        expect_like_model(before, std::string(scan_path_name(GetParam())) + " round " + std::to_string(round));
    }
    EXPECT_GT(fixed_, 15);
}

INSTANTIATE_TEST_SUITE_P(AllPaths, FixTableOnEveryPath, ::testing::ValuesIn(all_scan_paths),
                         [](const ::testing::TestParamInfo<ScanPath>& path_info) {
                             return std::string(scan_path_name(path_info.param));
                         });

}  // namespace
}  // namespace korvel
