// What the end-to-end tests share: running the built korvel, the texts it
// must print, and target files with tables planted in known states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "patcher/patcher.hpp"
#include "tests/data/blocks.hpp"
#include "tests/support/files.hpp"
#include "tests/support/process.hpp"

namespace korvel::testing {

// The korvel binary of this build.
std::filesystem::path korvel_binary();

// Runs korvel with `arguments`.
RunResult run_korvel(const std::vector<std::string>& arguments, const RunOptions& options = {});

const char* output_name(OutputTo output_to);
void PrintTo(OutputTo output_to, std::ostream* out);  // names it in test listings

// Whole standard-output texts of a run, built from the message constants.
std::string no_argument_output();
std::string usage_output();
std::string not_found_output(const std::string& path);
std::string cannot_open_output(const std::string& path);
std::string passes_output(TableResult ay, TableResult ym);
std::string help_output();     // -h, --help
std::string version_output();  // --version
std::string cannot_open_for_reading_output(const std::string& path);

// What --check says of one table: its result, and the offset of the match
// for TABLE_FIXED and TABLE_ALREADY_RIGHT.
struct CheckVerdict {
    TableResult result = TABLE_NOT_FOUND;
    std::uint64_t offset = 0;
};
std::string check_output(CheckVerdict ay, CheckVerdict ym);
// The same, with what a check says under each table not found in `file`
// (the nearest window, the file's look), by the plain model.
std::string check_output(CheckVerdict ay, CheckVerdict ym, const Bytes& file);

// How a table stands in a generated file.
enum class Planted {
    absent,
    exact,              // the reference byte image
    low_bytes_wrong,    // high bytes exact, every low byte different
    high_bytes_nudged,  // high bytes 1 up or down, low bytes different too
};

// A generated target: `size` filler bytes (random from `seed`, or zeros)
// with each table planted in its state at its offset.
struct Layout {
    std::size_t size = 0;
    Planted ay = Planted::absent;
    std::size_t ay_at = 0;
    Planted ym = Planted::absent;
    std::size_t ym_at = 0;
    std::uint64_t seed = 1;
    bool zero_filler = false;
};

std::span<const std::uint8_t> ay_reference();
std::span<const std::uint8_t> ym_reference();

// The bytes a table gets in `state` (empty for absent).
Bytes planted_bytes(std::span<const std::uint8_t> table, Planted state);

Bytes build_file(const Layout& layout);
// The same file after a correct repair: every planted table exact.
Bytes build_repaired(const Layout& layout);

// A small executable-like target with both tables wrong, each across a
// block end of the scan.
Layout typical_target();

// A large target of zeros, sparse on disk, with the AY table (low bytes
// wrong) and the YM table (high bytes nudged) planted at the given offsets.
struct SparseTarget {
    std::uint64_t size = 0;
    std::uint64_t ay_at = 0;
    std::uint64_t ym_at = 0;
};
void create_sparse_target(const std::filesystem::path& path, const SparseTarget& target);
Bytes ay_as_planted();  // the AY bytes create_sparse_target writes
Bytes ym_as_planted();

// Writes and reads `bytes` at `offset` of an existing file, whatever its
// size (for large sparse files).
void write_at(const std::filesystem::path& path, std::uint64_t offset, std::span<const std::uint8_t> bytes);
Bytes read_at(const std::filesystem::path& path, std::uint64_t offset, std::size_t size);

// Checks a mostly sparse file without reading its holes: each stretch holds
// exactly its bytes, and every other byte of the file is zero.
struct Stretch {
    std::uint64_t offset = 0;
    Bytes bytes;
};
::testing::AssertionResult zeros_except(const std::filesystem::path& path, const std::vector<Stretch>& stretches);

}  // namespace korvel::testing
