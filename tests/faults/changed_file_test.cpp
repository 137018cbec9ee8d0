// The file is not what the scan saw: another program rewrites it during the
// pass, or a read claims bytes it never delivered. Whatever happens,
// "fixed" and "already right" may only come from bytes that match on disk
// when they are judged, and the table is only ever written over such bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "patcher/patcher.hpp"
#include "tests/data/blocks.hpp"
#include "tests/faults/injector.hpp"
#include "tests/faults/fix_under.hpp"
#include "tests/faults/sweep.hpp"
#include "tests/support/files.hpp"
#include "tests/support/reference_matcher.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::faults::Call;
using testing::faults::Fault;
using testing::faults::Pass;
using testing::faults::Plan;
using testing::faults::fix_under;

struct Target {
    std::string name;
    std::span<const std::uint8_t> table;
    std::size_t at;      // where the table to repair stands
    std::size_t length;  // of the file
};

void PrintTo(const Target& t, std::ostream* out)
{
    *out << t.name;
}

Bytes file_for(const Target& t)
{
    Bytes file = testing::random_bytes(t.length, 40 + t.at);
    testing::plant(file, t.at, testing::with_wrong_low_bytes(t.table));
    return file;
}

const std::vector<Target>& targets()
{
    static const std::vector<Target> all = {
        {"AyInFirstBlock", ay_table, 1'000, 40'000},
        {"AyAcrossFirstBlockEnd", ay_table, testing::block_end(0) - 18, 70'000},
        {"AyInThirdBlock", ay_table, 70'001, 100'000},
        {"YmAtStart", ym_table, 0, 50'000},
        {"YmAcrossSecondBlockEnd", ym_table, testing::block_end(1) - 29, 70'000},
        {"YmAtLastOffset", ym_table, 70'000 - 64, 70'000},
    };
    return all;
}

// True when `after` is `state` with `table` written over a window where
// `state` matched the pattern, or `state` itself when `written` is false.
::testing::AssertionResult honest(const Bytes& state, const Bytes& after, std::span<const std::uint8_t> table,
                                  const Pass& pass)
{
    if (after.size() != state.size()) {
        return ::testing::AssertionFailure() << "the length changed";
    }
    if (pass.result != TABLE_FIXED) {
        if (after != state) {
            return ::testing::AssertionFailure() << "bytes changed, yet the result is " << pass.result;
        }
        if (pass.result == TABLE_ALREADY_RIGHT &&
            !std::equal(table.begin(), table.end(), after.begin() + pass.offset)) {
            return ::testing::AssertionFailure() << "already right, but the file does not hold the table there";
        }
        return ::testing::AssertionSuccess();
    }
    const auto m = static_cast<std::size_t>(pass.offset);
    if (pass.offset < 0 || m + table.size() > state.size()) {
        return ::testing::AssertionFailure() << "fixed at impossible offset " << pass.offset;
    }
    const Bytes window(state.begin() + static_cast<std::ptrdiff_t>(m),
                       state.begin() + static_cast<std::ptrdiff_t>(m + table.size()));
    if (testing::reference_first_match(window, table) != std::optional<std::size_t>(0)) {
        return ::testing::AssertionFailure() << "written at " << m << ", where the pattern did not stand";
    }
    Bytes expected = state;
    std::copy(table.begin(), table.end(), expected.begin() + static_cast<std::ptrdiff_t>(m));
    if (after != expected) {
        return ::testing::AssertionFailure() << "bytes outside the table changed";
    }
    return ::testing::AssertionSuccess();
}

// The target written afresh for each pass, and its fault-free pass.
class ChangingFile : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override { clean = fix_under(path, original, GetParam().table, Plan{}); }

    testing::TempDir folder;
    const fs::path path = folder / "orvalis.exe";
    const Bytes original = file_for(GetParam());
    Pass clean;
};

// Another program breaks the table (its last high byte) just before the
// Nth positioning of the pass, for every N the pass makes. Right after the
// scan comes the read-back's positioning: a rewrite then must be noticed,
// and nothing written.
TEST_P(ChangingFile, RewrittenBeforeAnyPositioning)
{
    const Target& t = GetParam();
    ASSERT_EQ(clean.result, TABLE_FIXED);
    ASSERT_EQ(clean.offset, static_cast<platform::FileOffset>(t.at));
    const int seeks = clean.record.count(Call::seek);
    const int read_back_seek = seeks - 1;  // then the write's

    const std::size_t broken_at = t.at + t.table.size() - 1;
    Bytes broken = original;
    broken[broken_at] = static_cast<std::uint8_t>(t.table.back() ^ 0x80);

    Plan plan = testing::faults::plan_for({Call::seek, Fault::tamper});
    plan.tamper_path = path;
    plan.tamper_offset = broken_at;
    plan.tamper_bytes = {broken[broken_at]};
    const int faulted = testing::faults::sweep_calls(
        plan, [&](const Plan& each) { return fix_under(path, original, t.table, each); },
        [&](const Pass& pass, int n) {
            if (!pass.record.injected) {
                return;
            }
            ASSERT_FALSE(pass.record.tamper_failed);
            if (n == seeks) {
                // Rewritten between the read-back and the write: the write was
                // already decided on bytes that matched, and it goes ahead.
                EXPECT_EQ(pass.result, TABLE_FIXED);
                EXPECT_EQ(pass.after, clean.after);
                return;
            }
            if (n == read_back_seek) {
                EXPECT_EQ(pass.result, TABLE_IO_ERROR) << "the rewrite went unnoticed";
            }
            EXPECT_TRUE(honest(broken, pass.after, t.table, pass));
            if (pass.result != TABLE_IO_ERROR) {
                // The scan saw the rewrite: the outcome is the one for that file.
                Bytes model = broken;
                EXPECT_EQ(pass.result, testing::reference_fix(model, t.table));
                EXPECT_EQ(pass.after, model);
            }
        });
    EXPECT_EQ(faulted, seeks) << "a rewrite before every positioning of the pass";
}

// Another program rewrites one high byte of the table, at table offset
// `at`, to `value`, between the scan and the read-back (before its
// positioning).
Pass rewritten_before_read_back(const fs::path& path, const Bytes& original, const Target& t, const Pass& clean,
                                std::size_t at, std::uint8_t value)
{
    Plan plan;
    plan.call = Call::seek;
    plan.fault = Fault::tamper;
    plan.nth = clean.record.count(Call::seek) - 1;
    plan.tamper_path = path;
    plan.tamper_offset = t.at + at;
    plan.tamper_bytes = {value};
    return fix_under(path, original, t.table, plan);
}

// Moved out of tolerance, the first high byte (match + 1) ends the match:
// the read-back looks at every high byte again, the first included, so the
// pass reports an error and writes nothing.
TEST_P(ChangingFile, FirstHighByteRewrittenBeforeTheReadBack)
{
    const Target& t = GetParam();
    ASSERT_EQ(clean.result, TABLE_FIXED);
    const auto value = static_cast<std::uint8_t>(t.table[1] + 2);
    const Pass pass = rewritten_before_read_back(path, original, t, clean, 1, value);
    ASSERT_TRUE(pass.record.injected);
    ASSERT_FALSE(pass.record.tamper_failed);
    EXPECT_EQ(pass.result, TABLE_IO_ERROR);
    Bytes rewritten = original;
    rewritten[t.at + 1] = value;
    EXPECT_EQ(pass.after, rewritten) << "written over bytes that no longer matched";
    EXPECT_EQ(pass.record.count(Call::write), 0);
}

// A rewrite that only moves a high byte by one keeps the match: it is still
// repaired, over the rewritten bytes.
TEST_P(ChangingFile, RewriteWithinToleranceIsStillRepaired)
{
    const Target& t = GetParam();
    const Pass pass = rewritten_before_read_back(path, original, t, clean, 3, static_cast<std::uint8_t>(t.table[3] + 1));
    ASSERT_TRUE(pass.record.injected);
    EXPECT_EQ(pass.result, TABLE_FIXED);
    EXPECT_EQ(pass.after, clean.after);
}

// A read that reports every byte asked for and delivers none, at each read
// in turn. Such a lie can hide a table (nothing to be done about that), but
// it must never lead to a write where the table does not stand, nor to a
// verdict on bytes that are not on disk.
TEST_P(ChangingFile, ReadThatDeliversNothing)
{
    const Target& t = GetParam();
    const int reads = clean.record.count(Call::read);

    const int faulted = testing::faults::sweep_calls(
        testing::faults::plan_for({Call::read, Fault::phantom}),
        [&](const Plan& plan) { return fix_under(path, original, t.table, plan); },
        [&](const Pass& pass, int n) {
            if (!pass.record.injected) {
                return;
            }
            EXPECT_TRUE(honest(original, pass.after, t.table, pass));
            if (n == reads && t.at != 0) {
                // The read-back: the buffer still holds the block's first
                // bytes, which are not the table.
                EXPECT_EQ(pass.result, TABLE_IO_ERROR);
            }
        });
    EXPECT_EQ(faulted, reads) << "every read of the pass delivered nothing in turn";
}

INSTANTIATE_TEST_SUITE_P(Targets, ChangingFile, ::testing::ValuesIn(targets()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace korvel
