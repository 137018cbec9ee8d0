// The layer a check runs over: writes are held in memory and laid over
// later reads, however many there are, and never reach the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/held_writes.hpp"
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

Bytes read_through(platform::Files& os, FileHandle file, platform::FileOffset at, std::size_t size)
{
    Bytes bytes(size);
    EXPECT_EQ(os.seek(file, at), 0);
    EXPECT_EQ(os.read(file, bytes.data(), size), static_cast<std::int64_t>(size));
    return bytes;
}

void write_through(platform::Files& os, FileHandle file, platform::FileOffset at, const Bytes& bytes)
{
    ASSERT_EQ(os.seek(file, at), 0);
    ASSERT_EQ(os.write(file, bytes.data(), bytes.size()), static_cast<std::int64_t>(bytes.size()));
}

// Many writes, overlapping and in any order, some rewriting what an earlier
// one held: every later read sees the latest bytes, the file never changes.
TEST(HeldWrites, ManyOverlappingWritesAreLaidOverReads)
{
    ReadOnlyTarget target(300);
    ASSERT_GE(target.file, 0);
    HeldWrites os(target.native);

    Bytes expected = target.original;
    const auto write = [&](platform::FileOffset at, const Bytes& bytes) {
        write_through(os, target.file, at, bytes);
        std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
    };
    for (std::uint8_t k = 0; k < 20; ++k) {
        write(100 + k, Bytes{static_cast<std::uint8_t>(0xA0 + k)});  // twenty one-byte writes
    }
    write(110, Bytes(30, 0x55));  // over the last ten of them and on
    write(90, Bytes(12, 0x66));   // before them, reaching into them
    write(110, Bytes(30, 0x77));  // the same place again, as an undo would

    EXPECT_EQ(read_through(os, target.file, 0, 300), expected);
    EXPECT_EQ(read_through(os, target.file, 105, 10), Bytes(expected.begin() + 105, expected.begin() + 115));
    EXPECT_EQ(os.file_length(target.file), 300);
    EXPECT_EQ(testing::read_file(target.dir / "target.bin"), target.original);
}

// Room for as many distinct bytes as the two volume tables hold together;
// a write past that fails and holds nothing of itself.
TEST(HeldWrites, HoldsAsManyBytesAsBothTables)
{
    ReadOnlyTarget target(1000);
    ASSERT_GE(target.file, 0);
    HeldWrites os(target.native);
    const std::size_t room = ay_table.size() + ym_table.size();

    write_through(os, target.file, 10, Bytes(room - 1, 0xEE));
    write_through(os, target.file, 10, Bytes(room - 1, 0xDD));  // the same bytes: no more room taken
    write_through(os, target.file, 500, Bytes(1, 0xCC));
    ASSERT_EQ(os.seek(target.file, 600), 0);
    const std::uint8_t one_more = 0xBB;
    EXPECT_EQ(os.write(target.file, &one_more, 1), -1);
    // Partly over held bytes, partly new: refused whole.
    ASSERT_EQ(os.seek(target.file, 8), 0);
    const Bytes straddling(4, 0xAA);
    EXPECT_EQ(os.write(target.file, straddling.data(), straddling.size()), -1);

    EXPECT_EQ(read_through(os, target.file, 8, 2), Bytes(target.original.begin() + 8, target.original.begin() + 10));
    EXPECT_EQ(read_through(os, target.file, 10, room - 1), Bytes(room - 1, 0xDD));
    EXPECT_EQ(read_through(os, target.file, 500, 1), Bytes(1, 0xCC));
    EXPECT_EQ(read_through(os, target.file, 600, 1), Bytes(1, target.original[600]));
}

// The layer stands between the passes and the files below it only: two
// layers live side by side, each with its own writes, and the files below
// see none of them.
TEST(HeldWrites, LayersKeepTheirWritesApart)
{
    ReadOnlyTarget target(100);
    ASSERT_GE(target.file, 0);
    HeldWrites first(target.native);
    HeldWrites second(target.native);
    write_through(first, target.file, 10, Bytes(4, 0x11));
    write_through(second, target.file, 12, Bytes(4, 0x22));

    Bytes seen_by_first = target.original;
    std::fill(seen_by_first.begin() + 10, seen_by_first.begin() + 14, 0x11);
    Bytes seen_by_second = target.original;
    std::fill(seen_by_second.begin() + 12, seen_by_second.begin() + 16, 0x22);
    EXPECT_EQ(read_through(first, target.file, 0, 100), seen_by_first);
    EXPECT_EQ(read_through(second, target.file, 0, 100), seen_by_second);
    EXPECT_EQ(read_through(target.native, target.file, 0, 100), target.original);
}

}  // namespace
}  // namespace korvel
