// The view a check's second pass runs over: the repaired bytes are laid
// over every read, however the reads fall, nothing can be written through
// it, and the file never changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "patcher/repaired_view.hpp"
#include "patcher/tables.hpp"
#include "platform/platform.hpp"
#include "tests/support/files.hpp"

namespace korvel {
namespace {

using platform::FileHandle;
using testing::Bytes;
using testing::TempDir;

// A file of `size` bytes counting up from 0, opened for reading only.
struct ReadOnlyTarget {
    explicit ReadOnlyTarget(std::size_t size) : original(size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            original[i] = static_cast<std::uint8_t>(i);
        }
        testing::write_file(dir / "target.bin", original);
        file = native.open_read_only((dir / "target.bin").c_str());
    }
    ~ReadOnlyTarget() { native.close(file); }

    platform::NativeFiles native;
    TempDir dir;
    Bytes original;
    FileHandle file = platform::no_file;
};

Bytes read_through(platform::Files& files, FileHandle file, platform::FileOffset at, std::size_t size)
{
    Bytes bytes(size);
    EXPECT_EQ(files.seek(file, at), 0);
    EXPECT_EQ(files.read(file, bytes.data(), size), static_cast<std::int64_t>(size));
    return bytes;
}

// Reads that start before, inside and after the laid bytes, and that cover
// them in part or whole, each see the laid bytes exactly where they lie;
// consecutive reads without a seek in between too.
TEST(RepairedView, ReadsSeeTheRepairedBytesWhereverTheyFall)
{
    ReadOnlyTarget target(300);
    ASSERT_GE(target.file, 0);
    const Bytes repaired(32, 0xA5);
    RepairedView view(target.native, 100, repaired);
    Bytes expected = target.original;
    std::copy(repaired.begin(), repaired.end(), expected.begin() + 100);

    struct Read {
        platform::FileOffset at;
        std::size_t size;
    };
    const Read reads[] = {{0, 300}, {0, 100}, {90, 20}, {100, 32}, {105, 10}, {120, 50}, {131, 1}, {132, 100}};
    for (const Read& r : reads) {
        const auto from = expected.begin() + r.at;
        EXPECT_EQ(read_through(view, target.file, r.at, r.size),
                  Bytes(from, from + static_cast<std::ptrdiff_t>(r.size)))
            << "read of " << r.size << " at " << r.at;
    }
    ASSERT_EQ(view.seek(target.file, 95), 0);
    Bytes first(10);
    Bytes second(10);
    ASSERT_EQ(view.read(target.file, first.data(), first.size()), 10);
    ASSERT_EQ(view.read(target.file, second.data(), second.size()), 10);
    EXPECT_EQ(first, Bytes(expected.begin() + 95, expected.begin() + 105));
    EXPECT_EQ(second, Bytes(expected.begin() + 105, expected.begin() + 115));
    EXPECT_EQ(view.file_length(target.file), 300);
    EXPECT_EQ(testing::read_file(target.dir / "target.bin"), target.original);
}

// The files below, handing over half of what each read asks for (one byte
// of one), as a pipe or a busy disk may: the rest is to be asked for again.
class HalfReads final : public platform::Files {
public:
    explicit HalfReads(platform::Files& below) : below_(below) {}

    int find_ordinary_file(const platform::PathChar* path) override { return below_.find_ordinary_file(path); }
    FileHandle open_read_write(const platform::PathChar* path) override { return below_.open_read_write(path); }
    FileHandle open_read_only(const platform::PathChar* path) override { return below_.open_read_only(path); }
    platform::FileOffset file_length(FileHandle file) override { return below_.file_length(file); }
    int seek(FileHandle file, platform::FileOffset offset) override { return below_.seek(file, offset); }
    std::int64_t read(FileHandle file, void* buffer, std::size_t size) override
    {
        return below_.read(file, buffer, (size + 1) / 2);
    }
    std::int64_t write(FileHandle file, const void* buffer, std::size_t size) override
    {
        return below_.write(file, buffer, size);
    }
    int check_write_limit(platform::FileOffset end) override { return below_.check_write_limit(end); }
    int flush(FileHandle file) override { return below_.flush(file); }
    int close(FileHandle file) override { return below_.close(file); }

private:
    platform::Files& below_;
};

// Over reads that come back short, each asked again for the rest, AY's
// reference still lies exactly at AY's offset, whether the reads start
// before it, inside it or at it.
TEST(RepairedView, LaysTheTableAtItsOffsetOverShortReads)
{
    ReadOnlyTarget target(3000);
    ASSERT_GE(target.file, 0);
    HalfReads half(target.native);
    RepairedView view(half, 1000, ay_table);
    Bytes expected = target.original;
    std::copy(ay_table.begin(), ay_table.end(), expected.begin() + 1000);

    struct Read {
        platform::FileOffset at;
        std::size_t size;
    };
    const Read reads[] = {{0, 3000}, {0, 1032}, {990, 50}, {1000, 32}, {1013, 200}};
    for (const Read& r : reads) {
        Bytes bytes(r.size);
        ASSERT_EQ(view.seek(target.file, r.at), 0);
        std::size_t done = 0;
        int calls = 0;
        while (done < r.size) {
            const std::int64_t got = view.read(target.file, bytes.data() + done, r.size - done);
            ASSERT_GT(got, 0) << "read of " << r.size << " at " << r.at << ", after " << done;
            done += static_cast<std::size_t>(got);
            ++calls;
        }
        EXPECT_GT(calls, 1) << "the reads below came back short";
        const auto from = expected.begin() + r.at;
        EXPECT_EQ(bytes, Bytes(from, from + static_cast<std::ptrdiff_t>(r.size)))
            << "read of " << r.size << " at " << r.at;
    }
    EXPECT_EQ(testing::read_file(target.dir / "target.bin"), target.original);
}

// Nothing can change a file through the view: writes, the write limit and
// flushes fail, and no file can be opened for writing.
TEST(RepairedView, RefusesEveryWrite)
{
    ReadOnlyTarget target(100);
    ASSERT_GE(target.file, 0);
    const Bytes repaired(4, 0x11);
    RepairedView view(target.native, 10, repaired);
    const std::uint8_t byte = 0xBB;
    ASSERT_EQ(view.seek(target.file, 10), 0);
    EXPECT_EQ(view.write(target.file, &byte, 1), -1);
    EXPECT_EQ(view.check_write_limit(11), -1);
    EXPECT_EQ(view.flush(target.file), -1);
    EXPECT_EQ(view.open_read_write((target.dir / "target.bin").c_str()), platform::no_file);
    EXPECT_EQ(read_through(view, target.file, 8, 4), (Bytes{8, 9, 0x11, 0x11}));
    EXPECT_EQ(testing::read_file(target.dir / "target.bin"), target.original);
}

// Views are ordinary layers: two live side by side, each with its own
// bytes; a view over a view sees both; the files below see none of them.
TEST(RepairedView, ViewsStack)
{
    ReadOnlyTarget target(100);
    ASSERT_GE(target.file, 0);
    const Bytes ones(4, 0x11);
    const Bytes twos(4, 0x22);
    RepairedView first(target.native, 10, ones);
    RepairedView second(target.native, 12, twos);
    RepairedView both(first, 12, twos);

    Bytes seen_by_first = target.original;
    std::fill(seen_by_first.begin() + 10, seen_by_first.begin() + 14, 0x11);
    Bytes seen_by_second = target.original;
    std::fill(seen_by_second.begin() + 12, seen_by_second.begin() + 16, 0x22);
    Bytes seen_by_both = seen_by_first;
    std::fill(seen_by_both.begin() + 12, seen_by_both.begin() + 16, 0x22);
    EXPECT_EQ(read_through(first, target.file, 0, 100), seen_by_first);
    EXPECT_EQ(read_through(second, target.file, 0, 100), seen_by_second);
    EXPECT_EQ(read_through(both, target.file, 0, 100), seen_by_both);
    EXPECT_EQ(read_through(target.native, target.file, 0, 100), target.original);
}

}  // namespace
}  // namespace korvel
