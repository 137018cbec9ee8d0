// korvel.exe as DOS loads it: the MZ header of the built file, read field by
// field. The program asks DOS for one segment of at most 64 KiB (image,
// data and stack; 60,000 bytes with the PSP) and no more, needs no relocations, and starts inside its
// image with its stack at the top of that memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "tests/support/files.hpp"

namespace korvel::testing {
namespace {

std::uint32_t word_at(const Bytes& file, std::size_t offset)
{
    return std::uint32_t{file.at(offset)} | (std::uint32_t{file.at(offset + 1)} << 8);
}

TEST(DosImage, HeaderDescribesOneSegmentWithoutRelocations)
{
    const Bytes file = read_file(KORVEL_DOS_BINARY);
    ASSERT_GE(file.size(), 32u);
    EXPECT_EQ(word_at(file, 0), 0x5A4Du);  // "MZ"
    const std::uint32_t last_page = word_at(file, 2);
    const std::uint32_t pages = word_at(file, 4);
    EXPECT_EQ((pages - (last_page != 0 ? 1 : 0)) * 512 + last_page, file.size()) << "size fields";
    EXPECT_EQ(word_at(file, 6), 0u) << "relocations";
    const std::uint32_t header = word_at(file, 8) * 16;
    const std::uint32_t image = static_cast<std::uint32_t>(file.size()) - header;
    const std::uint32_t minimum = word_at(file, 10) * 16;
    const std::uint32_t maximum = word_at(file, 12) * 16;
    EXPECT_EQ(minimum, maximum) << "DOS gives the program what it needs, not all memory";
    EXPECT_LT(image + minimum, 0x10000u) << "one segment";
    EXPECT_LE(image + minimum + 256, 60'000u) << "the memory korvel.exe asks for, with the 256-byte PSP";
    EXPECT_EQ(word_at(file, 14), 0u) << "SS is the load segment";
    EXPECT_EQ(word_at(file, 22), 0u) << "CS is the load segment";
    const std::uint32_t stack = word_at(file, 16);
    const std::uint32_t entry = word_at(file, 20);
    EXPECT_EQ(stack, image + minimum) << "the stack starts at the top of the memory DOS gives";
    EXPECT_LT(entry, image) << "the entry point lies in the image";
    EXPECT_EQ(file.at(header + entry), 0xFA) << "the start-up code begins with CLI";
}

}  // namespace
}  // namespace korvel::testing
