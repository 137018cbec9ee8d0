// What a check says under a table it did not find, as a user reads it:
// korvel --check on files in a temporary folder, the whole output byte for
// byte, and a repair of the same files printing exactly the plain lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"
#include "tests/support/expected_messages.hpp"
#include "tests/support/reference_run.hpp"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

// The table with the high bytes of `entries` moved by `by`.
Bytes moved(std::span<const std::uint8_t> table, const std::vector<std::size_t>& entries, int by)
{
    Bytes bytes(table.begin(), table.end());
    for (const std::size_t i : entries) {
        bytes[2 * i + 1] = static_cast<std::uint8_t>(bytes[2 * i + 1] + by);
    }
    return bytes;
}

Bytes filled(std::size_t size, std::uint8_t value, std::size_t at, const Bytes& planted)
{
    Bytes file(size, value);
    if (!planted.empty()) {
        plant(file, at, planted);
    }
    return file;
}

struct WhyCase {
    const char* name;
    Bytes file;
    std::string after_banner;  // what --check prints after the banner
};

void PrintTo(const WhyCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<WhyCase> why_cases()
{
    return {
        {"AyTwoEntriesOff", filled(3000, 0x55, 1000, moved(ay_table, {5, 6}, 3)),
         "\nAY-table not found in this file :( May be it's packed?\n"
         "\nNearest to the AY-table: offset 1000 (0x3E8), where 14 of 16 entries fit.\n"
         "  entry 5: high byte 0x12, expected 0x0F\n"
         "  entry 6: high byte 0x18, expected 0x15\n"
         "\nYM-table not found in this file :( May be it's packed?\n"
         "\nNothing in this file resembles the YM-table: at best 4 of 32 entries fit, first at offset 988 (0x3DC).\n"},
        {"YmTenEntriesOff", filled(3000, 0x55, 2936, moved(ym_table, {0, 1, 2, 3, 4, 20, 21, 22, 23, 31}, -2)),
         "\nAY-table not found in this file :( May be it's packed?\n"
         "\nNothing in this file resembles the AY-table: at best 3 of 16 entries fit, first at offset 2944 (0xB80).\n"
         "\nYM-table not found in this file :( May be it's packed?\n"
         "\nNearest to the YM-table: offset 2936 (0xB78), where 22 of 32 entries fit.\n"
         "  entry 0: high byte 0xFE, expected 0x00\n"
         "  entry 1: high byte 0xFE, expected 0x00\n"
         "  entry 2: high byte 0xFE, expected 0x00\n"
         "  entry 3: high byte 0xFF, expected 0x01\n"
         "  entry 4: high byte 0x00, expected 0x02\n"
         "  entry 20: high byte 0x2A, expected 0x2C\n"
         "  entry 21: high byte 0x33, expected 0x35\n"
         "  entry 22: high byte 0x3C, expected 0x3E\n"
         "  and 2 more\n"},
        {"ShorterThanEither", filled(20, 0x00, 0, {}),
         "\nAY-table not found in this file :( May be it's packed?\n"
         "\nNothing in this file resembles the AY-table: the file is shorter than the table.\n"
         "\nYM-table not found in this file :( May be it's packed?\n"
         "\nNothing in this file resembles the YM-table: the file is shorter than the table.\n"},
        {"AyFoundYmShorter", filled(40, 0x00, 8, Bytes(ay_table.begin(), ay_table.end())),
         "\nAY-table found at offset 8 (0x8): it is right.\n"
         "\nYM-table not found in this file :( May be it's packed?\n"
         "\nNothing in this file resembles the YM-table: the file is shorter than the table.\n"},
        {"RandomLooksCompressed", random_bytes(3 * 4096, 36),
         "\nAY-table not found in this file :( May be it's packed?\n"
         "\nNothing in this file resembles the AY-table: at best 3 of 16 entries fit, first at offset 1199 (0x4AF).\n"
         "\nBy its byte statistics, the file looks compressed or encrypted: unpack it first, then run korvel on the "
         "unpacked file.\n"
         "\nYM-table not found in this file :( May be it's packed?\n"
         "\nNothing in this file resembles the YM-table: at best 4 of 32 entries fit, first at offset 8397 (0x20CD).\n"},
    };
}

class CheckSaysWhy : public ::testing::TestWithParam<WhyCase> {};

TEST_P(CheckSaysWhy, ByteForByteAndTheRepairAsBefore)
{
    const WhyCase& c = GetParam();
    TempDir dir;
    write_file(dir / "orvalis.exe", c.file);
    RunOptions options;
    options.working_directory = dir.path();

    const RunResult check = run_korvel({"--check", "orvalis.exe"}, options);
    ASSERT_TRUE(check.exited);
    EXPECT_EQ(check.output, std::string(words::banner) + c.after_banner);
    EXPECT_EQ(check.output, reference_run(c.file).check_output) << "the plain model says otherwise";
    EXPECT_EQ(check.errors, "");
    EXPECT_EQ(check.exit_status, 0);

    // Without --check, exactly the plain lines, the file unchanged.
    const RunResult repair = run_korvel({"orvalis.exe"}, options);
    ASSERT_TRUE(repair.exited);
    const ReferenceRun model = reference_run(c.file);
    EXPECT_EQ(repair.output, model.repair_output);
    EXPECT_EQ(repair.output.find("Nearest"), std::string::npos);
    EXPECT_EQ(repair.output.find("resembles"), std::string::npos);
    EXPECT_EQ(repair.output.find("byte statistics"), std::string::npos);
    EXPECT_EQ(repair.exit_status, 0);
    EXPECT_EQ(read_file(dir / "orvalis.exe"), model.repaired);
}

INSTANTIATE_TEST_SUITE_P(Files, CheckSaysWhy, ::testing::ValuesIn(why_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Executables of this machine as they are, and the same compressed by xz,
// gzip and zstd, which stand in for an executable packer: only the packed
// ones look compressed, and a check says so once; the verdicts, the status
// and a repair's output are the plain model's on every one.
TEST(CheckSaysWhy, PackedExecutablesLookCompressedAndPlainOnesNever)
{
    // qemu-xtensa: the one of this machine whose gzip copy looks least
    // dense; korvel itself where it is a program (under an emulator it is
    // a small script). Each at least 64 KiB, so that its packed copies
    // hold several blocks.
    std::vector<fs::path> programs;
    for (const fs::path& name : {fs::path("/bin/ls"), fs::path("/bin/bash"), fs::path("/usr/bin/ninja"),
                                fs::path("/usr/bin/dosbox"), fs::path("/usr/bin/qemu-xtensa"), fs::path("/usr/bin/gzip"),
                                fs::path("/bin/sleep"), korvel_binary()}) {
        if (fs::is_regular_file(name) && fs::file_size(name) >= 65536) {
            programs.push_back(name);
        }
    }
    ASSERT_GE(programs.size(), 4u);
    const std::string compressed_line =
        "\nBy its byte statistics, the file looks compressed or encrypted: unpack it first, then run korvel on the "
        "unpacked file.\n";
    const auto times_said = [&](const std::string& output) {
        std::size_t times = 0;
        for (std::size_t at = output.find(compressed_line); at != std::string::npos;
             at = output.find(compressed_line, at + 1)) {
            ++times;
        }
        return times;
    };
    int packed = 0;
    for (const fs::path& program : programs) {
        TempDir dir;
        fs::copy_file(program, dir / "plain.exe");
        for (const std::string& packer : {std::string("xz -k -T1"), std::string("gzip -k"), std::string("zstd -q -k")}) {
            const std::string command = "cd '" + dir.path().string() + "' && " + packer + " plain.exe";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        RunOptions options;
        options.working_directory = dir.path();
        for (const char* name : {"plain.exe", "plain.exe.xz", "plain.exe.gz", "plain.exe.zst"}) {
            SCOPED_TRACE(program.string() + " as " + name);
            const bool is_packed = std::string(name) != "plain.exe";
            const Bytes file = read_file(dir / name);
            const ReferenceRun model = reference_run(file);
            const RunResult check = run_korvel({"--check", name}, options);
            ASSERT_TRUE(check.exited);
            EXPECT_EQ(check.output, model.check_output);
            EXPECT_EQ(check.exit_status, model.check_status);
            const bool not_found = model.ay == TABLE_NOT_FOUND || model.ym == TABLE_NOT_FOUND;
            EXPECT_EQ(times_said(check.output), is_packed && not_found ? 1u : 0u);
            packed += is_packed && not_found ? 1 : 0;
            const RunResult repair = run_korvel({name}, options);
            EXPECT_EQ(repair.output, model.repair_output);
        }
    }
    EXPECT_GE(packed, 3 * 4);
}

}  // namespace
}  // namespace korvel::testing
