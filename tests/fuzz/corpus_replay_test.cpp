// Replays the committed seed corpus of the fuzz target in every build, so
// the cases it holds stay checked even where libFuzzer is not available.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "tests/data/blocks.hpp"
#include "tests/fuzz/fuzz_case.hpp"
#include "tests/support/files.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Turns a directory of stored inputs into two checks. Both tests walk the same sorted list, decode
// each file into a case and run it on a scratch file. The first requires an empty failure text
// from each run; the second leaves that text aside and gathers which results, block crossings,
// fillers and sizes the cases cover.
std::vector<fs::path> corpus_files()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(KORVEL_FUZZ_CORPUS)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no specified order; sorting by path keeps the order of the runs
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzCorpus, EverySeedAgreesWithTheReference)
{
    const std::vector<fs::path> files = corpus_files();
    // An empty list would let the loop below pass with nothing checked, so the test stops here.
    ASSERT_FALSE(files.empty()) << "no seeds in " << KORVEL_FUZZ_CORPUS;
    testing::TempDir folder;
    for (const fs::path& seed : files) {
        SCOPED_TRACE(seed.filename().string());
        const testing::Bytes input = testing::read_file(seed);
        const testing::fuzzing::Case c = testing::fuzzing::decode_case(input);
        const testing::fuzzing::Outcome outcome = testing::fuzzing::run_case(c, folder / "target.bin");
        EXPECT_EQ(outcome.failure, "");
    }
}

// The corpus is only worth replaying while it reaches the cases that
// matter; this fails when seeds are lost or the decoding drifts.
TEST(FuzzCorpus, SeedsReachEveryOutcomeAndTheBlockEnds)
{
    std::set<std::pair<char, int>> outcomes;
    std::set<char> crossings;
    std::set<int> fillers;
    bool limited_transfers = false;
    bool past_two_blocks = false;
    for (const fs::path& seed : corpus_files()) {
        const testing::fuzzing::Case c = testing::fuzzing::decode_case(testing::read_file(seed));
        testing::TempDir folder;
        const testing::fuzzing::Outcome outcome = testing::fuzzing::run_case(c, folder / "target.bin");
        // The letter keeps the two tables' results apart, and the set folds repeats from many
        // seeds into one entry.
        outcomes.insert({'A', outcome.ay});
        outcomes.insert({'Y', outcome.ym});
        if (outcome.ay_at && testing::crosses_block_end(*outcome.ay_at, ay_table.size())) {
            crossings.insert('A');
        }
        if (outcome.ym_at && testing::crosses_block_end(*outcome.ym_at, ym_table.size())) {
            crossings.insert('Y');
        }
        fillers.insert(c.filler);
        limited_transfers = limited_transfers || c.transfer_limit != 0;
        // Strictly more: a file of exactly two blocks, 65536 bytes, does not count.
        past_two_blocks = past_two_blocks || c.file.size() > 2 * block_size;
    }
    for (const char table : {'A', 'Y'}) {
        for (const int result : {TABLE_NOT_FOUND, TABLE_FIXED, TABLE_ALREADY_RIGHT}) {
            EXPECT_TRUE(outcomes.count({table, result}) == 1) << table << " result " << result;
        }
        EXPECT_TRUE(crossings.count(table) == 1) << table << " never matched across a block end";
    }
    // The filler is two bits of the first input byte, so four distinct values are all there can
    // be.
    EXPECT_EQ(fillers.size(), 4u);
    EXPECT_TRUE(limited_transfers);
    EXPECT_TRUE(past_two_blocks);
}

}  // namespace
}  // namespace korvel
