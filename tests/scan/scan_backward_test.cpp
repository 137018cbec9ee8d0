// The backward scan (patcher/scan/backward.hpp): its byte classes, the same
// first match as the reference on every class of data, the fuzz corpus and
// random files, whole and block by block, tables at the last candidates,
// how few bytes it looks at, and which builds scan with it. The other scan
// tests run it beside every other path (scan_support.hpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <filesystem>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "patcher/scan/backward.hpp"
#include "patcher/scan/match.hpp"
#include "patcher/scan/needle.hpp"
#include "patcher/scan/scan_path.hpp"
#include "patcher/tables.hpp"
#include "tests/data/blocks.hpp"
#include "tests/data/data_classes.hpp"
#include "tests/data/generators.hpp"
#include "tests/fuzz/fuzz_case.hpp"
#include "tests/scan/scan_support.hpp"
#include "tests/support/files.hpp"
#include "tests/support/reference_matcher.hpp"

namespace korvel {
namespace {

using scan_testing::Bytes;
using scan_testing::Dice;
using testing::Filler;
using testing::Table;

const scan_testing::ScanPath backward = scan_testing::backward_path();

// The stretch of high bytes the automaton holds, worked out by trying
// every stretch: the longest (the first of the longest) that 0x00 does not
// fit, at most `bits` long, or the first `bits` high bytes when 0x00 fits
// each.
std::pair<std::size_t, std::size_t> expected_stretch(Table table, std::size_t bits)
{
    const std::size_t highs = table.size() / 2;
    const auto common = [&](std::size_t i) { return high_byte_close(0x00, table[2 * i + 1]); };
    std::size_t best_start = 0;
    std::size_t best_length = 0;
    for (std::size_t start = 0; start < highs; ++start) {
        for (std::size_t length = 1; start + length <= highs && length <= bits; ++length) {
            bool clear = true;
            for (std::size_t i = start; i < start + length; ++i) {
                clear = clear && !common(i);
            }
            if (clear && length > best_length) {
                best_start = start;
                best_length = length;
            }
        }
    }
    if (best_length == 0) {
        return {0, std::min(highs, bits)};
    }
    return {best_start, best_length};
}

// Bit i of the classes of each byte value is the tolerant match of that
// value with high byte start + i, for the high bytes of the stretch the
// automaton holds, and no bit above them is set.
template <typename Mask>
void expect_classes_of(const ByteClasses<Mask>& classes, Table table, const std::string& what)
{
    const auto [start, length] = expected_stretch(table, sizeof(Mask) * 8);
    ASSERT_EQ(classes.start, start) << what;
    ASSERT_EQ(classes.length, length) << what;
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        for (std::size_t i = 0; i < sizeof(Mask) * 8; ++i) {
            const bool set = ((std::uint64_t{classes.positions[byte]} >> i) & 1u) != 0;
            const bool close = i < length && high_byte_close(byte, table[2 * (start + i) + 1]);
            ASSERT_EQ(set, close) << what << ": byte " << value << ", position " << i;
        }
    }
}

TEST(BackwardScan, ByteClassesAreTheTolerantMatchOfTheHighBytesTheAutomatonHolds)
{
    // AY without its first high byte (0x00), YM without its first four
    // (0x00 0x00 0x00 0x01).
    EXPECT_EQ(expected_stretch(ay_table, 16), (std::pair<std::size_t, std::size_t>{1, 15}));
    EXPECT_EQ(expected_stretch(ym_table, 32), (std::pair<std::size_t, std::size_t>{4, 28}));
    expect_classes_of(scan::make_needle(ay_table).classes, ay_table, "AY");
    expect_classes_of(scan::make_needle(ym_table).classes, ym_table, "YM");
    // Tables of other sizes: up to 32 high bytes of a longer one.
    for (const std::size_t size : {2u, 3u, 17u, 63u, 64u, 65u, 100u, 200u}) {
        const Bytes table = testing::random_bytes(size, 900 + size);
        expect_classes_of(byte_classes<std::uint32_t>(table), table, "size " + std::to_string(size));
    }
    // High bytes that 0x00 fits in runs of every length at the start and
    // between, 0xFF and 0xFE at the end, and 0x00 and 0xFF in turn.
    for (std::size_t lead = 0; lead <= 6; ++lead) {
        for (std::size_t tail = 0; tail <= 3; ++tail) {
            Bytes table = testing::random_bytes(64, 40 + lead * 4 + tail);
            for (std::size_t t = 1; t < table.size(); t += 2) {
                table[t] = static_cast<std::uint8_t>(0x10 + (table[t] % 0xD0));
            }
            for (std::size_t i = 0; i < lead; ++i) {
                table[2 * i + 1] = static_cast<std::uint8_t>(i % 2 == 0 ? 0x00 : 0x01);
            }
            for (std::size_t i = 0; i < tail; ++i) {
                table[table.size() - 1 - 2 * i] = static_cast<std::uint8_t>(i % 2 == 0 ? 0xFF : 0xFE);
            }
            table[2 * (lead + 9) + 1] = 0x00;  // a break in the middle: the longer side is taken
            const std::string what = "lead " + std::to_string(lead) + ", tail " + std::to_string(tail);
            expect_classes_of(byte_classes<std::uint32_t>(table), table, what);
            expect_classes_of(byte_classes<std::uint16_t>(table), table, what + ", 16 bits");
        }
    }
    Bytes edges(32);
    for (std::size_t t = 1; t < edges.size(); t += 2) {
        edges[t] = t % 4 == 1 ? 0x00 : 0xFF;
    }
    expect_classes_of(byte_classes<std::uint16_t>(edges), edges, "0x00 and 0xFF");
}

// The backward scan finds on `bytes` what the reference finds: as one
// buffer, and on every block of it as fix_table reads them. Each scan gets
// a buffer of exactly the bytes it may read. The number of the reference's
// matches is added to `found`.
void expect_like_reference(const Bytes& bytes, Table table, const std::string& what, std::size_t& found)
{
    const std::size_t want = scan_testing::expected_offset(bytes, table);
    EXPECT_EQ(scan_testing::scan_with(backward, bytes, table), want) << what << ", whole, table size " << table.size();
    found += want < bytes.size() ? 1u : 0u;
    if (bytes.size() <= block_size) {
        return;
    }
    for (std::size_t start = 0; start + table.size() <= bytes.size(); start += testing::block_step) {
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(start);
        const Bytes block(from, from + static_cast<std::ptrdiff_t>(std::min(block_size, bytes.size() - start)));
        EXPECT_EQ(scan_testing::scan_with(backward, block, table), scan_testing::expected_offset(block, table))
            << what << ", block at " << start << ", table size " << table.size();
    }
}

// Every class of tests/data, the machine's executables among them: as made,
// and with a nudged AY table across the second block end and a YM table
// with wrong low bytes at the last candidate but one.
TEST(BackwardScan, FindsWhatTheReferenceFindsOnEveryDataClass)
{
    std::vector<testing::DataClass> classes = testing::data_classes();
    classes.push_back({"real", "executables", [](std::size_t size, std::uint64_t) {
                           return testing::real_executables(size);
                       }});
    std::size_t found = 0;
    for (const testing::DataClass& data_class : classes) {
        const Bytes made = data_class.make(3 * testing::block_step + 5000, 7);
        Bytes planted = made;
        testing::remove_volume_tables(planted);
        testing::plant(planted, testing::block_end(1) - 20, testing::nudged(ay_table));
        testing::plant(planted, planted.size() - ym_table.size() - 1, testing::with_wrong_low_bytes(ym_table));
        for (const Table table : {Table(ay_table), Table(ym_table)}) {
            expect_like_reference(made, table, std::string(data_class.name) + ", as made", found);
            expect_like_reference(planted, table, std::string(data_class.name) + ", tables planted", found);
        }
    }
    EXPECT_GE(found, 2 * classes.size()) << "the planted tables must be found";
}

// Every seed of the fuzz corpus, decoded into its file: AY on the file, YM
// on it and on the file with AY repaired, as the second pass sees it.
TEST(BackwardScan, FindsWhatTheReferenceFindsOnTheFuzzCorpus)
{
    std::size_t seeds = 0;
    std::size_t found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KORVEL_FUZZ_CORPUS)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const testing::fuzzing::Case c = testing::fuzzing::decode_case(testing::read_file(entry.path()));
        const std::string what = entry.path().filename().string();
        Bytes repaired = c.file;
        testing::reference_fix(repaired, ay_table);
        expect_like_reference(c.file, ay_table, what, found);
        expect_like_reference(c.file, ym_table, what, found);
        expect_like_reference(repaired, ym_table, what + ", AY repaired", found);
        ++seeds;
    }
    EXPECT_GT(seeds, 20u) << "the corpus in " << KORVEL_FUZZ_CORPUS;
    EXPECT_GT(found, seeds) << "the seeds' tables must be found";
}

// What random files are planted with.
Bytes stretch_of(Table table, Dice& dice)
{
    switch (dice.below(4)) {
    case 0:
        return Bytes(table.begin(), table.end());
    case 1: {
        const int delta[] = {static_cast<int>(dice.below(3)) - 1, static_cast<int>(dice.below(3)) - 1,
                             static_cast<int>(dice.below(3)) - 1};
        return testing::nudged(table, delta);
    }
    case 2:
        return scan_testing::near_miss(table, 2 * dice.below(table.size() / 2) + 1);
    default:
        return testing::with_wrong_low_bytes(table);
    }
}

// Random files of every filler, with the volume tables or tables of other
// sizes, and copies, variants and near misses of them planted at random,
// near the end of the data and across block ends.
TEST(BackwardScan, FindsWhatTheReferenceFindsOnRandomFiles)
{
    Dice dice{0xBAC4};
    std::size_t found = 0;
    std::size_t files = 0;
    for (int round = 0; round < 600; ++round) {
        const std::size_t kind = dice.below(4);
        const Bytes table = kind == 0   ? Bytes(ay_table.begin(), ay_table.end())
                            : kind == 1 ? Bytes(ym_table.begin(), ym_table.end())
                                        : testing::random_bytes(2 + dice.below(140), dice.next());
        const std::size_t size = table.size() + (round % 10 == 0 ? dice.below(3 * block_size) : dice.below(3000));
        Bytes bytes = testing::filled(testing::all_fillers[dice.below(std::size(testing::all_fillers))], size, dice,
                                      table);
        for (std::size_t k = dice.below(5); k > 0; --k) {
            const std::size_t last = size - table.size();
            const std::size_t anchors[] = {dice.below(last + 1), last - std::min(last, dice.below(8)),
                                           std::min(last, testing::block_end(dice.below(3)) - dice.below(table.size()))};
            testing::plant(bytes, anchors[dice.below(3)], stretch_of(table, dice));
        }
        expect_like_reference(bytes, table, "round " + std::to_string(round), found);
        ++files;
    }
    EXPECT_GT(found, files / 4);
    EXPECT_LT(found, files);
}

// A table whose first `lead` high bytes are 0x00 or 0x01 and whose last
// `tail` are 0xFF or 0xFE, the others random and far from both.
Bytes table_with_common_ends(std::size_t size, std::size_t lead, std::size_t tail, std::uint64_t seed)
{
    Bytes table = testing::random_bytes(size, seed);
    for (std::size_t t = 1; t < table.size(); t += 2) {
        table[t] = static_cast<std::uint8_t>(0x10 + table[t] % 0xD0);
    }
    for (std::size_t i = 0; i < lead; ++i) {
        table[2 * i + 1] = static_cast<std::uint8_t>(i % 3 == 2 ? 0x01 : 0x00);
    }
    for (std::size_t i = 0; i < tail; ++i) {
        table[2 * (size / 2 - 1 - i) + 1] = static_cast<std::uint8_t>(i % 2 == 0 ? 0xFF : 0xFE);
    }
    return table;
}

// The shapes the automaton treats apart: grounds of the bytes that fit the
// high bytes it leaves out and the table's ends (0x00 to 0x02, 0xFE,
// 0xFF), mixed with the table's own high bytes; tables planted whole, with
// a near miss among the high bytes left out (the automaton accepts, the
// plain check must not) and with one in the stretch it holds, at windows
// that end at a block's end and just before and after, in both parities.
// Whole and block by block, for the volume tables and tables with other
// runs at their ends.
TEST(BackwardScan, FindsWhatTheReferenceFindsOnBytesThatFitTheEntriesLeftOut)
{
    std::vector<Bytes> tables = {Bytes(ay_table.begin(), ay_table.end()), Bytes(ym_table.begin(), ym_table.end())};
    for (const auto& [size, lead, tail] : {std::tuple{64u, 6u, 0u}, std::tuple{32u, 2u, 3u}, std::tuple{17u, 1u, 1u},
                                           std::tuple{80u, 9u, 2u}, std::tuple{40u, 20u, 0u}}) {
        tables.push_back(table_with_common_ends(size, lead, tail, 300 + size + lead));
    }
    Dice dice{0x5EED};
    std::size_t found = 0;
    std::size_t near_misses = 0;
    for (const Bytes& table : tables) {
        const ByteClasses<std::uint32_t> classes = byte_classes<std::uint32_t>(table);
        const std::size_t size = table.size();
        for (const int share : {0, 5, 30}) {  // percent of the ground drawn from the table's high bytes
            Bytes ground(2 * testing::block_step + size + 300);
            const std::uint8_t common[] = {0x00, 0x00, 0x00, 0x01, 0x02, 0xFE, 0xFF, 0xFF};
            for (std::uint8_t& byte : ground) {
                byte = dice.below(100) < static_cast<std::uint64_t>(share)
                           ? table[2 * dice.below(size / 2) + 1]
                           : common[dice.below(std::size(common))];
            }
            for (int shape = 0; shape < 3; ++shape) {
                for (const std::size_t end : {testing::block_end(0), testing::block_end(1)}) {
                    for (const std::size_t back : {0u, 1u, 2u, 3u, 7u}) {
                        Bytes bytes = ground;
                        const std::size_t at = end - size - back;
                        Bytes planted = testing::with_wrong_low_bytes(table);
                        if (shape == 1 && classes.start > 0) {
                            planted = scan_testing::near_miss(table, 2 * dice.below(classes.start) + 1);
                        } else if (shape == 2) {
                            planted = scan_testing::near_miss(table, 2 * (classes.start + dice.below(classes.length)) + 1);
                        }
                        testing::plant(bytes, at, planted);
                        const std::size_t before = found;
                        expect_like_reference(bytes, table,
                                              "size " + std::to_string(size) + ", share " + std::to_string(share) +
                                                  ", shape " + std::to_string(shape) + ", " + std::to_string(back) +
                                                  " before the end of a block",
                                              found);
                        near_misses += shape != 0 && found == before ? 1u : 0u;
                    }
                }
            }
        }
    }
    EXPECT_GT(found, tables.size() * 20) << "the tables planted whole must be found";
    EXPECT_GT(near_misses, tables.size() * 20) << "most near misses match nowhere";
}

// A table at each of the last candidates of buffers of every length up to
// a few windows and a few longer ones, odd and even, on three grounds: both
// parities' last windows and counts of windows.
TEST(BackwardScan, FindsTablesAtTheLastCandidates)
{
    Dice dice{31};
    const std::vector<Bytes> tables = {Bytes(ay_table.begin(), ay_table.end()), Bytes(ym_table.begin(), ym_table.end()),
                                       testing::random_bytes(17, 3), testing::random_bytes(80, 4)};
    for (const Bytes& table : tables) {
        std::vector<std::size_t> counts;
        for (std::size_t n = 1; n <= table.size() + 3; ++n) {
            counts.push_back(n);
        }
        for (const std::size_t n : {200u, 201u, 4096u, 4097u}) {
            counts.push_back(n);
        }
        for (const Filler ground : {Filler::random, Filler::zeros, Filler::periodic}) {
            for (const std::size_t candidates : counts) {
                const Bytes bare = testing::filled(ground, candidates - 1 + table.size(), dice, table);
                for (std::size_t back = 0; back < candidates && back <= table.size() + 2; ++back) {
                    Bytes bytes = bare;
                    testing::plant(bytes, candidates - 1 - back, testing::with_wrong_low_bytes(table));
                    const std::size_t want = scan_testing::expected_offset(bytes, table);
                    ASSERT_EQ(scan_testing::scan_with(backward, bytes, table), want)
                        << "table size " << table.size() << ", " << candidates << " candidates, planted " << back
                        << " before the last, ground " << static_cast<int>(ground);
                }
            }
        }
    }
}

// Counts the bytes the scan looks at.
struct Looks {
    std::size_t count = 0;
    void look() { ++count; }
};

// Bytes looked at per byte of 1 MiB, in blocks as fix_table reads them.
template <typename Mask>
double looked_per_byte(const Bytes& bytes, Table table, const ByteClasses<Mask>& classes)
{
    Looks looks;
    for (std::size_t start = 0; start + table.size() <= bytes.size(); start += testing::block_step) {
        const std::size_t candidates = std::min(block_size, bytes.size() - start) - table.size() + 1;
        const std::size_t found =
            scan_backward::backward_match(bytes.data() + start, candidates, table, classes, classes.length, looks);
        EXPECT_EQ(found, candidates) << "no table in the data";
    }
    return static_cast<double>(looks.count) / static_cast<double>(bytes.size());
}

// The point of the scan: it rules most windows out from one or two of
// their bytes. On random bytes it looks at fewer than one byte in eight.
// Zeros, which fit only the high bytes the automaton leaves out, it passes
// over a whole stretch at a time, however many of the table's first
// entries they fit: one look for both streams' windows, which a stretch
// apart (2 * length bytes) has two of.
TEST(BackwardScan, LooksAtAFewBytesAWindow)
{
    constexpr std::size_t size = std::size_t{1} << 20;
    Bytes random = testing::random_bytes(size, 5);
    testing::remove_volume_tables(random);
    constexpr auto ay_classes = scan::make_needle(ay_table).classes;
    constexpr auto ym_classes = scan::make_needle(ym_table).classes;
    EXPECT_LT(looked_per_byte(random, ay_table, ay_classes), 0.125);
    EXPECT_LT(looked_per_byte(random, ym_table, ym_classes), 0.125);
    const Bytes zeros(size, 0x00);
    const double floor_share = 1.01;  // a block's last stretch may take a look more
    EXPECT_LT(looked_per_byte(zeros, ay_table, ay_classes), floor_share / static_cast<double>(2 * ay_classes.length));
    EXPECT_LT(looked_per_byte(zeros, ym_table, ym_classes), floor_share / static_cast<double>(2 * ym_classes.length));
    for (std::size_t lead = 1; lead <= 8; ++lead) {
        const Bytes table = table_with_common_ends(64, lead, lead % 3, 700 + lead);
        const ByteClasses<std::uint32_t> classes = byte_classes<std::uint32_t>(table);
        ASSERT_EQ(classes.length, 32 - lead);
        EXPECT_LT(looked_per_byte(zeros, table, classes), floor_share / static_cast<double>(2 * classes.length))
            << lead << " leading entries";
    }
}

// The tables' records carry the backward scan first and this build's
// vector paths after it; the search takes the last this processor runs, so
// the backward scan only where the build has no vector path.
TEST(BackwardScan, IsTheScanOfABuildWithoutAVectorPath)
{
    for (const TableDescription* table : {&ay_description, &ym_description}) {
        ASSERT_FALSE(table->paths.empty()) << table->name;
        EXPECT_STREQ(table->paths.front().name, "backward") << table->name;
        const scan::ScanPath* want = nullptr;
        for (const scan::ScanPath& path : table->paths) {
            if (path.available()) {
                want = &path;
            }
        }
        EXPECT_EQ(scan::fastest_path(table->paths), want) << table->name;
    }
}

}  // namespace
}  // namespace korvel
