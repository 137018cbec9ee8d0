// A table is written whole or not at all: a write that stops part-way is
// undone, a write that a file-size limit would cut is never started, and a
// pass that cannot take the file's length touches nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "patcher/patcher.hpp"
#include "tests/support/patch_file.hpp"
#include "platform/platform.hpp"
#include "tests/data/generators.hpp"
#include "tests/support/files.hpp"

namespace korvel::testing {
namespace {

using platform::FileHandle;
using platform::FileOffset;

// What a case asks of the files, and what the pass did with them.
struct Twist {
    // The first write moves this many bytes, then every write fails until
    // `writes_fail` more have failed (-1: the first write fails at once).
    std::int64_t first_write_moves = -1;
    int writes_fail = 1;
    bool limit_refuses = false;
    bool no_length = false;

    // What happened.
    int writes = 0;
    int limit_checks = 0;
    FileOffset limit_end = -1;
    int reads = 0;
};

// The native files with four of their calls changed as a Twist asks.
class TwistedFiles final : public platform::Files {
public:
    explicit TwistedFiles(const Twist& how) : twist(how) {}

    int find_ordinary_file(const platform::PathChar* path) override { return native_.find_ordinary_file(path); }
    FileHandle open_read_write(const platform::PathChar* path) override { return native_.open_read_write(path); }
    FileHandle open_read_only(const platform::PathChar* path) override { return native_.open_read_only(path); }
    FileOffset file_length(FileHandle file) override { return twist.no_length ? -1 : native_.file_length(file); }
    int seek(FileHandle file, FileOffset offset) override { return native_.seek(file, offset); }
    int flush(FileHandle file) override { return native_.flush(file); }
    int close(FileHandle file) override { return native_.close(file); }

    std::int64_t read(FileHandle file, void* buffer, std::size_t size) override
    {
        ++twist.reads;
        return native_.read(file, buffer, size);
    }

    std::int64_t write(FileHandle file, const void* buffer, std::size_t size) override
    {
        const int nth = ++twist.writes;
        if (nth == 1 && twist.first_write_moves > 0) {
            const auto moved = static_cast<std::size_t>(twist.first_write_moves) < size
                                   ? static_cast<std::size_t>(twist.first_write_moves)
                                   : size;
            return native_.write(file, buffer, moved);
        }
        const int failed_before = twist.first_write_moves > 0 ? nth - 2 : nth - 1;
        if (failed_before < twist.writes_fail) {
            return -1;
        }
        return native_.write(file, buffer, size);
    }

    int check_write_limit(FileOffset end) override
    {
        ++twist.limit_checks;
        twist.limit_end = end;
        return twist.limit_refuses ? -1 : 0;
    }

    Twist twist;

private:
    platform::NativeFiles native_;
};

struct Outcome {
    TableResult result = TABLE_NOT_FOUND;
    Bytes after;
    Twist twist;  // the case, with what happened
};

// One fix_table pass on `original` (written to `path`) under `how`.
Outcome pass_under(const std::filesystem::path& path, const Bytes& original, std::span<const std::uint8_t> table,
                   const Twist& how)
{
    write_file(path, original);
    TwistedFiles files(how);
    const FileHandle file = files.open_read_write(path.c_str());
    EXPECT_GE(file, 0);
    Outcome outcome;
    outcome.result = fix_table(files, file, testing::described(table));
    EXPECT_EQ(files.close(file), 0);
    outcome.after = read_file(path);
    outcome.twist = files.twist;
    return outcome;
}

// A file with the table at `at`, its high bytes right and every low byte
// wrong, in filler that holds no match.
Bytes file_with_wrong_table(std::span<const std::uint8_t> table, std::size_t at, std::size_t size)
{
    Bytes file(size, 0x80);
    plant(file, at, with_wrong_low_bytes(table));
    return file;
}

class WholeTable : public ::testing::TestWithParam<NamedTable> {};

// Every k from 0 to count - 1: the write moves k bytes, then fails. The
// bytes found there are written back, and the pass reports the error.
TEST_P(WholeTable, AWriteStoppedPartWayIsUndone)
{
    const std::span<const std::uint8_t> table = GetParam().bytes;
    TempDir dir;
    const Bytes original = file_with_wrong_table(table, 1000, 4096);
    for (std::size_t k = 0; k < table.size(); ++k) {
        SCOPED_TRACE("the write moves " + std::to_string(k) + " bytes, then fails");
        Twist how;
        how.first_write_moves = static_cast<std::int64_t>(k);
        const Outcome outcome = pass_under(dir / "target.exe", original, table, how);
        EXPECT_EQ(outcome.result, TABLE_IO_ERROR);
        EXPECT_EQ(outcome.after, original);
    }
}

// When the undo fails as well nothing can be promised of the bytes, but the
// pass still reports the error, never a repair.
TEST_P(WholeTable, AFailedUndoIsStillAnError)
{
    const std::span<const std::uint8_t> table = GetParam().bytes;
    TempDir dir;
    const Bytes original = file_with_wrong_table(table, 1000, 4096);
    Twist how;
    how.first_write_moves = static_cast<std::int64_t>(table.size() / 2);
    how.writes_fail = 1000;
    const Outcome outcome = pass_under(dir / "target.exe", original, table, how);
    EXPECT_EQ(outcome.result, TABLE_IO_ERROR);
    EXPECT_EQ(outcome.twist.writes, 3) << "the table's write, its continuation and the undo";
}

// A limit that the table's last byte does not lie under: nothing is
// written at all. The limit asked about is the end of the table.
TEST_P(WholeTable, AWriteTheLimitWouldCutIsNeverStarted)
{
    const std::span<const std::uint8_t> table = GetParam().bytes;
    TempDir dir;
    const Bytes original = file_with_wrong_table(table, 1000, 4096);
    Twist how;
    how.writes_fail = 0;
    how.limit_refuses = true;
    const Outcome refused = pass_under(dir / "target.exe", original, table, how);
    EXPECT_EQ(refused.result, TABLE_IO_ERROR);
    EXPECT_EQ(refused.after, original);
    EXPECT_EQ(refused.twist.writes, 0);
    EXPECT_EQ(refused.twist.limit_end, static_cast<FileOffset>(1000 + table.size()));

    how.limit_refuses = false;
    const Outcome allowed = pass_under(dir / "target.exe", original, table, how);
    EXPECT_EQ(allowed.result, TABLE_FIXED);
    Bytes repaired = original;
    std::copy(table.begin(), table.end(), repaired.begin() + 1000);
    EXPECT_EQ(allowed.after, repaired);
}

// A table already right is never written, so no limit is asked about.
TEST_P(WholeTable, ARightTableAsksNoLimit)
{
    const std::span<const std::uint8_t> table = GetParam().bytes;
    TempDir dir;
    Bytes original(4096, 0x80);
    std::copy(table.begin(), table.end(), original.begin() + 100);
    Twist how;
    how.limit_refuses = true;
    const Outcome outcome = pass_under(dir / "target.exe", original, table, how);
    EXPECT_EQ(outcome.result, TABLE_ALREADY_RIGHT);
    EXPECT_EQ(outcome.twist.limit_checks, 0);
    EXPECT_EQ(outcome.after, original);
}

// A pass that cannot take the file's length reads nothing and writes
// nothing.
TEST_P(WholeTable, NoLengthTouchesNothing)
{
    const std::span<const std::uint8_t> table = GetParam().bytes;
    TempDir dir;
    const Bytes original = file_with_wrong_table(table, 1000, 4096);
    Twist how;
    how.writes_fail = 0;
    how.no_length = true;
    const Outcome outcome = pass_under(dir / "target.exe", original, table, how);
    EXPECT_EQ(outcome.result, TABLE_IO_ERROR);
    EXPECT_EQ(outcome.twist.reads, 0);
    EXPECT_EQ(outcome.twist.writes, 0);
    EXPECT_EQ(outcome.after, original);
}

INSTANTIATE_TEST_SUITE_P(Tables, WholeTable, ::testing::ValuesIn(volume_tables),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace korvel::testing
