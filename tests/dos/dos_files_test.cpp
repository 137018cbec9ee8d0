// The DOS build against the Linux build of the same sources: the same files
// run through korvel.exe on each DOS machine and through korvel on Linux must give
// the same text (line ends aside), the same status and the same bytes, and
// the bytes a plain model of the repair gives. The cases put tables
// across the block ends of both builds, which may read blocks of other
// sizes (the DOS build's block size: patcher/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "patcher/block_reading.hpp"
#include "patcher/patcher.hpp"
#include "tests/cli/cli_support.hpp"
#include "tests/data/overlapping.hpp"
#include "tests/dos/on_each_dos.hpp"
#include "tests/support/reference_matcher.hpp"

namespace korvel::testing {
namespace {

constexpr std::size_t dos_block = KORVEL_DOS_BLOCK_SIZE;
constexpr std::size_t dos_step = dos_block - block_overlap;  // DOS blocks start at k * dos_step
constexpr std::size_t linux_step = block_size - block_overlap;

static_assert(dos_block <= block_size, "the Linux build reads blocks at least as long as the DOS build's");

struct FileCase {
    const char* what;
    Bytes bytes;
};

// The file a plain model of the two passes leaves.
Bytes reference_repair(Bytes file)
{
    reference_fix(file, ay_reference());
    reference_fix(file, ym_reference());
    return file;
}

Bytes with_near_miss(Layout layout, std::size_t at, std::span<const std::uint8_t> table)
{
    // The table with one high byte 2 away: just outside the tolerance.
    Bytes file = build_file(layout);
    Bytes miss(table.begin(), table.end());
    miss[table.size() - 1] = static_cast<std::uint8_t>(miss[table.size() - 1] >= 2 ? miss[table.size() - 1] - 2 : 2);
    plant(file, at, miss);
    return file;
}

std::vector<FileCase> differential_cases()
{
    const auto ay = Planted::low_bytes_wrong;
    const auto ym = Planted::high_bytes_nudged;
    std::vector<FileCase> cases;
    const auto add = [&](const char* what, const Layout& layout) { cases.push_back({what, build_file(layout)}); };
    add("AY across the first DOS block end, YM across the second",
        {.size = dos_step + dos_block + 10'000, .ay = ay, .ay_at = dos_block - 10, .ym = ym,
         .ym_at = dos_step + dos_block - 30, .seed = 2});
    add("AY at the last candidate of the first DOS block",
        {.size = dos_step + 7'000, .ay = ay, .ay_at = dos_step - 1, .seed = 3});
    add("AY at the first candidate of the second DOS block",
        {.size = dos_step + 7'000, .ay = ay, .ay_at = dos_step, .ym = Planted::exact, .ym_at = dos_step - 3'000,
         .seed = 4});
    add("both across the first Linux block end",
        {.size = 70'000, .ay = ym, .ay_at = block_size - 20, .ym = ay, .ym_at = linux_step + block_size - 40, .seed = 5});
    add("both right, zeros around",
        {.size = 3 * dos_step + 800, .ay = Planted::exact, .ay_at = 123, .ym = Planted::exact,
         .ym_at = 3 * dos_step - 5, .zero_filler = true});
    add("YM ending the file", {.size = 20'000, .ym = ym, .ym_at = 20'000 - 64, .seed = 6});
    add("AY is the whole file", {.size = 32, .ay = ay, .ay_at = 0});
    add("shorter than the AY table", {.size = 31, .seed = 7});
    add("neither table", {.size = 45'000, .seed = 8});
    add("empty", {});
    cases.push_back({"a near miss before the AY table",
                     with_near_miss({.size = dos_step + 7'000, .ay = ay, .ay_at = dos_step + 5'000, .seed = 9},
                                    dos_block - 16, ay_reference())});
    cases.push_back({"a near miss of YM across a DOS block end",
                     with_near_miss({.size = 2 * dos_step + dos_block + 6'000, .ym = Planted::exact,
                                     .ym_at = 2 * dos_step + dos_block + 1'000, .seed = 10},
                                    2 * dos_step + dos_block - 40, ym_reference())});
    // Tables not found, where a check says why: the nearest window across
    // each build's block end and at the file's end, two equally near, and
    // a file that looks compressed.
    const auto off = [](std::span<const std::uint8_t> table, std::size_t entries) {
        Bytes bytes(table.begin(), table.end());
        for (std::size_t i = 0; i < entries; ++i) {
            bytes[2 * (i * 3 % (table.size() / 2)) + 1] ^= 0x40;
        }
        return bytes;
    };
    const auto add_near = [&](const char* what, std::size_t size, const std::vector<std::pair<std::size_t, Bytes>>& plants) {
        Bytes file = build_file({.size = size, .seed = 30 + cases.size()});
        for (const auto& [at, bytes] : plants) {
            plant(file, at, bytes);
        }
        cases.push_back({what, file});
    };
    add_near("AY two entries off across the first DOS block end, YM 17 off across the Linux one", 70'000,
             {{dos_block - 13, off(ay_reference(), 2)}, {block_size - 31, off(ym_reference(), 17)}});
    add_near("AY one entry off ending the file, YM two off twice", 40'000,
             {{40'000 - 32, off(ay_reference(), 1)}, {1'000, off(ym_reference(), 2)}, {30'001, off(ym_reference(), 2)}});
    add_near("YM one entry off across the second DOS block end", 50'000, {{2 * dos_block - 3, off(ym_reference(), 1)}});
    cases.push_back({"random bytes, which look compressed", random_bytes(5 * 4096 + 100, 41)});
    // Two matches: the first is the one repaired.
    Bytes twice = build_file({.size = dos_step + 17'000, .ay = ay, .ay_at = dos_step + 7'000, .seed = 12});
    plant(twice, dos_step + 3, planted_bytes(ay_reference(), Planted::high_bytes_nudged));
    cases.push_back({"two AY matches", twice});
    // AY's repair overwrites YM's first match: YM's verdict is that of its
    // next match, found in the same read.
    const auto add_overlapping = [&](const char* what, std::size_t size, std::size_t ay_at,
                                     const std::vector<std::size_t>& ym_at) {
        const std::optional<Bytes> file = craft_overlapping(size, cases.size(), ay_at, ym_at);
        ASSERT_TRUE(file.has_value()) << what;
        cases.push_back({what, *file});
    };
    add_overlapping("AY's repair overwrites YM's first match, YM's next just past it", 40'000, 20'000,
                    {20'000 - 9, 20'000 + 32});
    add_overlapping("the same across the first DOS block end, YM's next in a later block", 3 * dos_step + 1'000,
                    dos_block - 16, {dos_block - 16 - 33, 3 * dos_step + 100});
    add_overlapping("the same across the first Linux block end, no YM after it", 40'000, block_size - 16,
                    {block_size - 16 - 9});
    add_overlapping("AY ends the file over YM's first match", 20'000, 20'000 - 32, {20'000 - 32 - 33});
    add_overlapping("YM just before AY's repair", dos_step + 5'000, dos_step + 5, {dos_step + 5 - 64});
    return cases;
}

// Each file, three runs in a row: a check, a repair, a second repair.
std::vector<std::string> run_tails(const std::string& name)
{
    return {"--check " + name, name, name};
}

void expect_same_as_linux(DosMachine& dos, const std::vector<FileCase>& cases, bool on_floppy)
{
    TempDir linux_dir;
    std::vector<DosCommand> commands;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "D" + std::to_string(i + 1) + ".EXE";
        names.push_back(name);
        if (on_floppy) {
            dos.put(name, cases[i].bytes);
        } else {
            dos.put_on_c(name, cases[i].bytes);
        }
        write_file(linux_dir / name, cases[i].bytes);
        for (const std::string& tail : run_tails(name)) {
            commands.push_back({tail, ""});
        }
    }
    const std::vector<DosResult> results = dos.run(commands);
    ASSERT_EQ(results.size(), commands.size());

    std::size_t next = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        for (const std::string& tail : run_tails(names[i])) {
            SCOPED_TRACE(tail);
            std::vector<std::string> arguments;
            if (tail.rfind("--check ", 0) == 0) {
                arguments = {"--check", names[i]};
            } else {
                arguments = {names[i]};
            }
            RunOptions options;
            options.working_directory = linux_dir.path();
            const RunResult on_linux = run_korvel(arguments, options);
            ASSERT_TRUE(on_linux.exited);
            const DosResult& on_dos = results[next++];
            EXPECT_EQ(on_dos.output, crlf(on_linux.output));
            EXPECT_EQ(without_carriage_returns(on_dos.output), on_linux.output);
            EXPECT_EQ(on_dos.status, std::to_string(on_linux.exit_status));
        }
        const Bytes after_dos = on_floppy ? dos.get(names[i]) : dos.get_from_c(names[i]);
        const Bytes after_linux = read_file(linux_dir / names[i]);
        EXPECT_TRUE(after_dos == after_linux) << "the DOS and Linux builds left different bytes";
        EXPECT_TRUE(after_dos == reference_repair(cases[i].bytes)) << "not the bytes of the plain model";
    }
}

class DosDifferential : public OnEachDos {};

TEST_P(DosDifferential, SameTextStatusAndBytesAsLinuxOnFatMedia)
{
    const auto dos = start_machine();
    dos->format_floppy();
    expect_same_as_linux(*dos, differential_cases(), true);
}

// A file of a few MB on drive C: (more than a floppy holds): tables near a
// DOS block end deep in the file and near its end.
TEST_P(DosDifferential, FewMegabyteFileIsSearchedWhole)
{
    constexpr std::size_t size = 3 * 1024 * 1024 + 123;
    constexpr std::size_t deep_block_end = (2 * 1024 * 1024 / dos_step) * dos_step + dos_block;
    std::vector<FileCase> cases;
    cases.push_back({"YM across a block end at 2 MB, AY near the end",
                     build_file({.size = size, .ay = Planted::low_bytes_wrong, .ay_at = size - 1000,
                                 .ym = Planted::high_bytes_nudged, .ym_at = deep_block_end - 30, .seed = 21})});
    cases.push_back({"neither table in 3 MB", build_file({.size = size, .seed = 22})});
    const auto dos = start_machine();
    expect_same_as_linux(*dos, cases, false);
}

KORVEL_ON_EACH_DOS(DosDifferential);

}  // namespace
}  // namespace korvel::testing
