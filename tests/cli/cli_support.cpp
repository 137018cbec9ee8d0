#include "tests/cli/cli_support.hpp"

#include "tests/support/reference_diagnosis.hpp"
#include "tests/support/expected_messages.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cli/messages.hpp"
#include "patcher/tables.hpp"
#include "words/words.hpp"

namespace korvel::testing {

std::filesystem::path korvel_binary()
{
    return KORVEL_BINARY;
}

RunResult run_korvel(const std::vector<std::string>& arguments, const RunOptions& options)
{
    return run_program(korvel_binary(), arguments, options);
}

const char* output_name(OutputTo output_to)
{
    switch (output_to) {
    case OutputTo::file:
        return "ToFile";
    case OutputTo::pipe:
        return "ToPipe";
    case OutputTo::terminal:
        return "ToTerminal";
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can still
    // warn when a new one is not handled.
    return "ToUnknown";
}

void PrintTo(OutputTo output_to, std::ostream* out)
{
    *out << output_name(output_to);
}

std::string no_argument_output()
{
    return std::string(words::banner) + messages::too_few_parameters + messages::usage;
}

std::string usage_output()
{
    return std::string(words::banner) + messages::usage;
}

std::string not_found_output(const std::string& path)
{
    return std::string(words::banner) + messages::file_not_found_before + path + messages::file_not_found_after;
}

std::string cannot_open_output(const std::string& path)
{
    return std::string(words::banner) + messages::cannot_open_before + path + messages::cannot_open_after;
}

namespace {

// An unknown result throws, so a test stops there instead of comparing against a made-up text.
const char* pass_message(TableResult result, bool ay)
{
    switch (result) {
    case TABLE_NOT_FOUND:
        return ay ? expected::ay_not_found : expected::ym_not_found;
    case TABLE_FIXED:
        return ay ? expected::ay_fixed : expected::ym_fixed;
    case TABLE_ALREADY_RIGHT:
        return ay ? expected::ay_already_right : expected::ym_already_right;
    case TABLE_IO_ERROR:
        return ay ? expected::ay_io_error : expected::ym_io_error;
    }
    throw std::invalid_argument("no such table result");
}

// An absent table yields no bytes, so its offset is ignored and the filler stays untouched.
void plant_state(Bytes& file, std::span<const std::uint8_t> table, Planted state, std::size_t at)
{
    const Bytes bytes = planted_bytes(table, state);
    if (!bytes.empty()) {
        plant(file, at, bytes);
    }
}

}  // namespace

std::string passes_output(TableResult ay, TableResult ym)
{
    return std::string(words::banner) + pass_message(ay, true) + pass_message(ym, false);
}

std::string help_output()
{
    return std::string(words::banner) + messages::usage + messages::options;
}

std::string version_output()
{
    return words::banner;
}

std::string cannot_open_for_reading_output(const std::string& path)
{
    return std::string(words::banner) + messages::cannot_open_before + path + messages::cannot_open_reading_after;
}

std::string check_output(CheckVerdict ay, CheckVerdict ym)
{
    return std::string(words::banner) + expected::check_line("AY", ay.result, ay.offset) +
           expected::check_line("YM", ym.result, ym.offset);
}

std::string check_output(CheckVerdict ay, CheckVerdict ym, const Bytes& file)
{
    Bytes as_ym_saw = file;
    if (ay.result == TABLE_FIXED) {
        plant(as_ym_saw, ay.offset, ay_table);
    }
    bool compressed_said = false;
    std::string output = std::string(words::banner) + expected::check_line("AY", ay.result, ay.offset);
    if (ay.result == TABLE_NOT_FOUND) {
        output += reference_why("AY", as_ym_saw, ay_table, compressed_said);
    }
    output += expected::check_line("YM", ym.result, ym.offset);
    if (ym.result == TABLE_NOT_FOUND) {
        output += reference_why("YM", as_ym_saw, ym_table, compressed_said);
    }
    return output;
}

std::span<const std::uint8_t> ay_reference()
{
    return ay_table;
}

std::span<const std::uint8_t> ym_reference()
{
    return ym_table;
}

Bytes planted_bytes(std::span<const std::uint8_t> table, Planted state)
{
    switch (state) {
    case Planted::absent:
        return {};
    case Planted::exact:
        return Bytes(table.begin(), table.end());
    case Planted::low_bytes_wrong:
        return with_wrong_low_bytes(table);
    case Planted::high_bytes_nudged:
        return nudged(table, up_down);
    }
    throw std::invalid_argument("no such table state");
}

// The order matters: filler first, then AY, then YM, so YM bytes would win if the two places
// overlapped.
Bytes build_file(const Layout& layout)
{
    Bytes file = layout.zero_filler ? Bytes(layout.size, 0) : random_bytes(layout.size, layout.seed);
    plant_state(file, ay_table, layout.ay, layout.ay_at);
    plant_state(file, ym_table, layout.ym, layout.ym_at);
    return file;
}

// Only the planted states change. Size, seed and offsets stay, so the filler matches build_file's
// as long as random_bytes repeats itself for a seed. An absent table stays absent, because a
// repair adds none.
Bytes build_repaired(const Layout& layout)
{
    Layout repaired = layout;
    if (repaired.ay != Planted::absent) {
        repaired.ay = Planted::exact;
    }
    if (repaired.ym != Planted::absent) {
        repaired.ym = Planted::exact;
    }
    return build_file(repaired);
}

Layout typical_target()
{
    // AY across the end of the first block, YM across the end of the second.
    return Layout{.size = 100'000,
                  .ay = Planted::low_bytes_wrong,
                  .ay_at = block_end(0) - 18,
                  .ym = Planted::high_bytes_nudged,
                  .ym_at = block_end(1) - 29,
                  .seed = 11};
}

void create_sparse_target(const std::filesystem::path& path, const SparseTarget& target)
{
    // resize_file and write_at both need an existing file, so an empty one is created first.
    // Growing it then makes everything outside the two tables read as zero.
    write_file(path, Bytes{});
    std::filesystem::resize_file(path, target.size);
    write_at(path, target.ay_at, ay_as_planted());
    write_at(path, target.ym_at, ym_as_planted());
}

// create_sparse_target writes these same bytes, so an expectation built from them follows any
// change of the planted state.
Bytes ay_as_planted()
{
    return planted_bytes(ay_table, Planted::low_bytes_wrong);
}

Bytes ym_as_planted()
{
    return planted_bytes(ym_table, Planted::high_bytes_nudged);
}

void write_at(const std::filesystem::path& path, std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    // Opening for both reading and writing keeps the existing contents; output mode alone would
    // empty the file.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write into " + path.string());
    }
}

Bytes read_at(const std::filesystem::path& path, std::uint64_t offset, std::size_t size)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    Bytes bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // Keeps only what was really read: 4 bytes asked for at offset 8 of a 10-byte file give 2, and
    // a file that cannot be opened gives none.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

::testing::AssertionResult zeros_except(const std::filesystem::path& path, const std::vector<Stretch>& stretches)
{
    for (const Stretch& stretch : stretches) {
        // The comparison includes the length, so a stretch running past the end of the file fails
        // too.
        if (read_at(path, stretch.offset, stretch.bytes.size()) != stretch.bytes) {
            return ::testing::AssertionFailure() << "the " << stretch.bytes.size() << " bytes at "
                                                 << stretch.offset << " are not the expected ones";
        }
    }
    const auto inside_a_stretch = [&](std::uint64_t at) {
        return std::any_of(stretches.begin(), stretches.end(), [at](const Stretch& s) {
            // The end is exclusive: 4 bytes at offset 10 cover 10 to 13.
            return at >= s.offset && at < s.offset + s.bytes.size();
        });
    };
    // Holes read as zero by definition, so only the data ranges need reading. Chunks of 1 MiB
    // bound the memory used, and the last is cut to fit: a range from 0 to 1,500,000 is read as
    // 1,048,576 and then 451,424 bytes.
    for (const auto& [begin, end] : data_ranges(path)) {
        constexpr std::uint64_t chunk = 1 << 20;
        for (std::uint64_t at = begin; at < end; at += chunk) {
            const Bytes bytes = read_at(path, at, static_cast<std::size_t>(std::min(chunk, end - at)));
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                // Testing for zero first means the stretches are searched only for the nonzero
                // bytes.
                if (bytes[i] != 0 && !inside_a_stretch(at + i)) {
                    return ::testing::AssertionFailure() << "byte " << (at + i) << " is " << int{bytes[i]}
                                                         << ", not 0";
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace korvel::testing
