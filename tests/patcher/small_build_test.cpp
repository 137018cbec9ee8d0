// The patcher as the DOS build compiles it (its blocks, its longest table,
// no vector path: tests/patcher/CMakeLists.txt), on this host: each volume
// table's search takes the backward scan, not the byte-by-byte one, and a
// table longer than the longest the build takes is refused before a read,
// while one of that length is found across a block end.
#include <gtest/gtest.h>

#include <cstddef>
#include <span>

#include "patcher/block_reading.hpp"
#include "patcher/patcher.hpp"
#include "patcher/scan/scan_path.hpp"
#include "patcher/tables.hpp"
#include "platform/platform.hpp"
#include "tests/data/blocks.hpp"
#include "tests/data/generators.hpp"
#include "tests/support/counting_files.hpp"
#include "tests/support/files.hpp"
#include "tests/support/reference_matcher.hpp"

namespace korvel {
namespace {

using testing::Bytes;

TEST(SmallBuild, EachVolumeTableIsSearchedWithTheBackwardScan)
{
    for (const TableDescription* table : {&ay_description, &ym_description}) {
        ASSERT_EQ(table->paths.size(), 1u) << table->name << ": a build without vector paths";
        EXPECT_STREQ(table->paths[0].name, "backward") << table->name;
        EXPECT_EQ(scan::fastest_path(table->paths), &table->paths[0]) << table->name;
        EXPECT_EQ(block_reading::track_of(*table, 100'000).path, &table->paths[0])
            << table->name << ": a search without a path scans byte by byte";
    }
}

// fix_table on `bytes` in a file of its own, through a layer that counts
// the reads; the file afterwards in `after`.
TableResult fix_counted(const Bytes& bytes, std::span<const std::uint8_t> table, Bytes& after, int& reads)
{
    testing::TempDir dir;
    const auto path = dir / "target.exe";
    testing::write_file(path, bytes);
    platform::NativeFiles native;
    testing::CountingFiles files(native);
    const platform::FileHandle file = files.open_read_write(path.c_str());
    EXPECT_GE(file, 0);
    const TableResult result = fix_table(files, file, describe_table(table));
    EXPECT_EQ(files.close(file), 0);
    after = testing::read_file(path);
    reads = files.reads;
    return result;
}

TEST(SmallBuild, TablesUpToTheLongestAreFoundAndLongerOnesRefused)
{
    static_assert(max_table_size < block_size, "the DOS build takes shorter tables than a block");
    const Bytes longest = testing::random_bytes(max_table_size, 71);
    // Across the first block end, its last high byte in the second block.
    Bytes bytes = testing::random_bytes(3 * testing::block_step, 72);
    const std::size_t at = block_size - max_table_size + 1;
    testing::plant(bytes, at, testing::with_wrong_low_bytes(longest));
    Bytes model = bytes;
    ASSERT_EQ(testing::reference_fix(model, longest), TABLE_FIXED);
    ASSERT_EQ(testing::reference_first_match(bytes, longest), at);
    Bytes after;
    int reads = 0;
    EXPECT_EQ(fix_counted(bytes, longest, after, reads), TABLE_FIXED);
    EXPECT_EQ(after, model);
    EXPECT_GT(reads, 1);

    Bytes too_long = longest;
    too_long.push_back(0x5A);
    too_long.push_back(0x5A);
    Bytes planted = bytes;
    testing::plant(planted, 1000, testing::with_wrong_low_bytes(too_long));
    EXPECT_EQ(fix_counted(planted, too_long, after, reads), TABLE_NOT_FOUND);
    EXPECT_EQ(after, planted) << "nothing written";
    EXPECT_EQ(reads, 0) << "nothing read";
}

}  // namespace
}  // namespace korvel
