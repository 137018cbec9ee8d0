// The page's file layer on its own, in WebAssembly, over a stand-in page
// (tests/wasm/run_wasi.mjs --page-file) whose file holds at each offset
// the byte page_byte() gives: sequences of writes, each with bytes of its
// own, against the stretches they must leave and against every later read,
// which must show the file as the writes left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/web.hpp"

namespace korvel::platform {
namespace {

// The stand-in page's file: its length, and the byte at each offset.
constexpr FileOffset page_length = 1000;
std::uint8_t page_byte(FileOffset offset)
{
    return static_cast<std::uint8_t>(offset * 7 + 3);
}

struct Write {
    FileOffset offset;
    std::size_t size;
    bool taken;  // false: the write must fail and change nothing
};

struct Stretch {
    FileOffset offset;
    std::size_t size;
};

struct WritesCase {
    const char* name;
    std::vector<Write> writes;
    std::vector<Stretch> stretches;  // what is kept afterwards, in order
};

void PrintTo(const WritesCase& c, std::ostream* out)
{
    *out << c.name;
}

const WritesCase writes_cases[] = {
    {"four stretches apart, a fifth refused",
     {{10, 10, true}, {30, 10, true}, {50, 10, true}, {70, 10, true}, {90, 10, false}},
     {{10, 10}, {30, 10}, {50, 10}, {70, 10}}},
    {"a write over the end of the first of two",
     {{100, 10, true}, {200, 10, true}, {105, 10, true}},
     {{100, 15}, {200, 10}}},
    {"a write over the start of one", {{10, 10, true}, {5, 10, true}}, {{5, 15}}},
    {"a write joining two, with one beyond",
     {{10, 10, true}, {30, 10, true}, {60, 5, true}, {15, 20, true}},
     {{10, 30}, {60, 5}}},
    {"a write covering two whole", {{20, 4, true}, {30, 4, true}, {10, 40, true}}, {{10, 40}}},
    {"a write in front of those before it", {{50, 10, true}, {30, 5, true}, {10, 5, true}},
     {{10, 5}, {30, 5}, {50, 10}}},
    {"writes that touch stay apart", {{10, 10, true}, {20, 10, true}, {0, 10, true}}, {{0, 10}, {10, 10}, {20, 10}}},
    // The same stretch again, as an undone repair writes it: no new room,
    // so three more still fit.
    {"the same stretch again, then three more",
     {{10, 32, true}, {10, 32, true}, {100, 1, true}, {200, 1, true}, {300, 1, true}},
     {{10, 32}, {100, 1}, {200, 1}, {300, 1}}},
    {"a part of one stretch again", {{10, 32, true}, {20, 4, true}, {100, 1, true}}, {{10, 32}, {100, 1}}},
    {"more bytes than the room holds", {{0, 200, true}, {300, 57, false}, {300, 56, true}}, {{0, 200}, {300, 56}}},
    // A merge takes new room for the stretch it makes.
    {"a merge beyond the room", {{0, 100, true}, {150, 50, true}, {90, 70, false}}, {{0, 100}, {150, 50}}},
    {"past the file's end", {{page_length - 5, 10, false}, {page_length - 5, 5, true}}, {{page_length - 5, 5}}},
    {"nothing written", {{10, 0, false}}, {}},
};

class WebFilesWrites : public ::testing::TestWithParam<WritesCase> {};

TEST_P(WebFilesWrites, KeepTheStretchesAndLayThemOverEveryRead)
{
    const WritesCase& c = GetParam();
    WebFiles files;
    const FileHandle file = files.open_read_write("chosen");
    ASSERT_EQ(files.file_length(file), page_length);

    // The file as the writes taken leave it, byte by byte.
    std::vector<std::uint8_t> model(static_cast<std::size_t>(page_length));
    for (std::size_t k = 0; k < model.size(); ++k) {
        model[k] = page_byte(static_cast<FileOffset>(k));
    }
    for (std::size_t w = 0; w < c.writes.size(); ++w) {
        const Write& write = c.writes[w];
        std::vector<std::uint8_t> bytes(write.size);
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            bytes[k] = static_cast<std::uint8_t>(0x40 * (w + 1) + k);
        }
        ASSERT_EQ(files.seek(file, write.offset), 0);
        EXPECT_EQ(files.write(file, bytes.data(), bytes.size()),
                  write.taken ? static_cast<std::int64_t>(write.size) : -1)
            << "write " << w << " at " << write.offset;
        if (write.taken) {
            std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<std::ptrdiff_t>(write.offset));
        }
    }

    const auto kept = files.written();
    ASSERT_EQ(kept.size(), c.stretches.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(kept[k].offset, c.stretches[k].offset) << "stretch " << k;
        ASSERT_EQ(kept[k].size, c.stretches[k].size) << "stretch " << k;
        const auto bytes = files.bytes(kept[k]);
        const auto from = model.begin() + static_cast<std::ptrdiff_t>(kept[k].offset);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                  std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(kept[k].size)))
            << "stretch " << k << "'s bytes";
    }

    // The whole file read back, in pieces that start and end anywhere.
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{7}, std::size_t{64}}) {
        std::vector<std::uint8_t> read(model.size());
        ASSERT_EQ(files.seek(file, 0), 0);
        for (std::size_t at = 0; at < read.size();) {
            const std::size_t size = std::min(piece, read.size() - at);
            ASSERT_EQ(files.read(file, read.data() + at, size), static_cast<std::int64_t>(size)) << "at " << at;
            at += size;
        }
        EXPECT_EQ(read, model) << "read in pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, WebFilesWrites, ::testing::ValuesIn(writes_cases));

}  // namespace
}  // namespace korvel::platform
