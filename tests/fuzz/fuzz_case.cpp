/*
 * Turns a string of bytes into a repeatable test case and compares the driver's behaviour on it
 * with a plain model. decode_case draws values through Reader, builds the filler, then overwrites
 * parts of it with table variants and records where each one went. run_case asks the model what to
 * expect, tries the backward scan in memory, and then runs the driver for a repair and for a
 * check. Disagreements are appended to one failure string, so a single case can report several,
 * and an empty string means agreement.
 */
#include "tests/fuzz/fuzz_case.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "cli/driver.hpp"
#include "patcher/scan/scan_path.hpp"
#include "platform/platform.hpp"
#include "tests/data/blocks.hpp"
#include "tests/support/patch_file.hpp"
#include "tests/faults/driver_under.hpp"
#include "tests/faults/injector.hpp"
#include "tests/faults/run_model.hpp"
#include "tests/support/reference_matcher.hpp"
#include "tests/support/reference_run.hpp"

namespace korvel::testing::fuzzing {
namespace {

// Hands out the input from front to back without owning it, so the bytes behind the span must
// outlive the reader. Reading past the end yields zeros and leaves the position alone, so input of
// any length decodes.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> input) : input_(input) {}

    std::uint8_t byte() { return position_ < input_.size() ? input_[position_++] : 0; }
    std::uint16_t u16()
    {
        // The low byte is read in its own statement because the operands of | have no fixed order
        // of evaluation; 34 12 must always give 0x1234.
        const std::uint8_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    bool more() const { return position_ < input_.size(); }

private:
    std::span<const std::uint8_t> input_;
    std::size_t position_ = 0;
};

// Lengths near the second block's start, the first block's end, and the
// third and fourth blocks' starts.
constexpr std::size_t length_anchors[] = {block_start(1), block_end(0), block_start(2), block_start(3)};
// Indexed by three bits of the head byte, so all eight entries are needed.
constexpr std::size_t transfer_limits[] = {0, 3, 61, 509, 4093, 0, 0, 0};
constexpr std::size_t most_plants = 8;

Bytes make_filler(int kind, std::uint16_t seed, std::size_t length)
{
    const std::uint32_t bits = seed;
    switch (kind) {
    case 1:
        return random_bytes(length, seed);
    case 2: {
        // Small values repeated: many windows match the first high bytes of
        // both tables (00 03 04, and 00 00 00 01 02 03 03 04), at block ends
        // too.
        const std::size_t period = 1 + (bits & 7u);
        // The period is 1 to 8, so the largest shift is 14 and stays within the seed's 16 bits.
        // Seed 0x00E4 ends in the bits 100, so its period is 5 and the file repeats 0 1 2 3 0.
        Bytes file(length);
        for (std::size_t i = 0; i < length; ++i) {
            file[i] = static_cast<std::uint8_t>((bits >> (2 * (i % period))) & 3u);
        }
        return file;
    }
    case 3: {
        Bytes file(length);
        for (std::size_t i = 0; i < length; ++i) {
            file[i] = static_cast<std::uint8_t>(i % 2 == 0 ? bits & 0xFFu : bits >> 8);
        }
        return file;
    }
    default:
        return Bytes(length, 0);
    }
}

std::size_t decode_length(std::uint8_t kind, std::uint16_t value)
{
    const int k = kind % 6;
    if (k == 0) {
        return value % 1024u;
    }
    if (k == 5) {
        return std::size_t{value} * 3 / 2;
    }
    // The offset is signed: value 0 lands 128 below the anchor, 128 on it, and 256 lands 128
    // above. An anchor below 128 could make the sum negative, which would wrap in the cast to
    // size_t.
    const long delta = static_cast<long>(value % 257u) - 128;
    return static_cast<std::size_t>(static_cast<long>(length_anchors[k - 1]) + delta);
}

Bytes make_variant(std::span<const std::uint8_t> table, int variant, std::uint8_t seed)
{
    switch (variant) {
    case 0:
        return Bytes(table.begin(), table.end());
    case 1:
        return with_wrong_low_bytes(table);
    default:
        return nudged_at_random(table, seed, variant == 3);
    }
}

// Remainder 6 picks the last offset where the table fits, so length must be at least count or the
// subtraction wraps; decode_case skips such tables first. The other anchors ignore length and may
// lie past the file's end, which the caller's clamp corrects.
std::size_t plant_anchor(std::uint8_t which, std::size_t length, std::size_t count)
{
    // Block starts and ends, and two whole blocks in.
    constexpr std::size_t anchors[] = {0, block_start(1), block_end(0), block_start(2), 2 * block_size, block_start(3)};
    const std::size_t k = which % 7u;
    return k < 6 ? anchors[k] : length - count;
}

// The backward scan's first match in `bytes`, given a heap block of exactly
// those bytes, so that the address sanitizer sees any read past them.
std::optional<std::size_t> backward_first_match(const Bytes& bytes, const TableDescription& description)
{
    const std::span<const std::uint8_t> table = description.reference;
    if (bytes.size() < table.size()) {
        return std::nullopt;
    }
    // The number of offsets at which a whole table fits: 100 bytes and a 32-byte table give 69,
    // offsets 0 to 68. The size check above keeps the subtraction from wrapping.
    const std::size_t candidates = bytes.size() - table.size() + 1;
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    // The records carry the backward scan first (build_paths.hpp).
    const std::size_t found = description.paths.front().find(exact.get(), candidates);
    // A result at or beyond the candidate count means that no window matched.
    return found < candidates ? std::optional<std::size_t>(found) : std::nullopt;
}

std::string offset_name(const std::optional<std::size_t>& offset)
{
    return offset ? std::to_string(*offset) : std::string("none");
}

}  // namespace

// Plants are listed in the order they were written, with their offsets after clamping. The seeds
// are left out, so the text alone cannot rebuild a random file.
std::string Case::describe() const
{
    std::string text = "length " + std::to_string(file.size()) + ", filler " + std::to_string(filler) +
                       ", transfer limit " + std::to_string(transfer_limit);
    for (const Plant& plant : plants) {
        text += std::string(", ") + (plant.ym ? "YM" : "AY") + " variant " + std::to_string(plant.variant) + " at " +
                std::to_string(plant.at);
    }
    return text;
}

// The order of the reads is the input format, so changing it changes what every saved input means.
// Empty input decodes to an empty file with no plants.
Case decode_case(std::span<const std::uint8_t> input)
{
    Reader in(input);
    Case c;
    const std::uint8_t head = in.byte();
    c.filler = head & 3;
    c.transfer_limit = transfer_limits[(head >> 2) & 7u];
    const std::uint16_t seed = in.u16();
    const std::uint8_t length_kind = in.byte();
    // The length kind is read beforehand because function arguments have no fixed order of
    // evaluation.
    const std::size_t length = decode_length(length_kind, in.u16());
    c.file = make_filler(c.filler, seed, length);

    // A skipped plant still uses up its four bytes but does not count towards the limit, so the
    // loop ends in either case.
    while (in.more() && c.plants.size() < most_plants) {
        const std::uint8_t kind = in.byte();
        const std::uint8_t variant_seed = in.byte();
        const std::uint8_t anchor = in.byte();
        const auto delta = static_cast<std::int8_t>(in.byte());

        Plant planted;
        planted.ym = (kind & 1u) != 0;
        planted.variant = (kind >> 1) & 3;
        const std::span<const std::uint8_t> table =
            planted.ym ? std::span<const std::uint8_t>(ym_table) : std::span<const std::uint8_t>(ay_table);
        // This must come before the anchor and the clamp, whose upper bound would otherwise fall
        // below zero.
        if (length < table.size()) {
            continue;
        }
        const long wanted = static_cast<long>(plant_anchor(anchor, length, table.size())) + delta;
        // In a 100-byte file an AY table can start at 68 at most, so a wanted offset of 90 becomes
        // 68 and one of -5 becomes 0.
        planted.at = static_cast<std::size_t>(std::clamp(wanted, 0L, static_cast<long>(length - table.size())));
        // Plants may overlap, and the later one then overwrites the earlier.
        plant(c.file, planted.at, make_variant(table, planted.variant, variant_seed));
        c.plants.push_back(planted);
    }
    return c;
}

Outcome run_case(const Case& c, const std::filesystem::path& scratch)
{
    const ReferenceRun model = reference_run(c.file);
    Outcome outcome;
    outcome.ay = model.ay;
    outcome.ym = model.ym;
    outcome.ay_at = model.ay_at;
    outcome.ym_at = model.ym_at;
    // The backward scan, which the builds without a vector path search
    // with, on the bytes each pass searches: the file, then the file after
    // AY's repair.
    Bytes after_ay = c.file;
    reference_fix(after_ay, ay_table);
    const std::optional<std::size_t> backward_ay = backward_first_match(c.file, ay_description);
    const std::optional<std::size_t> backward_ym = backward_first_match(after_ay, ym_description);
    // Two empty optionals compare equal, so agreeing that there is no match passes too.
    if (backward_ay != outcome.ay_at) {
        outcome.failure += "AY: the backward scan found " + offset_name(backward_ay) + ", expected " +
                           offset_name(outcome.ay_at) + "; ";
    }
    if (backward_ym != outcome.ym_at) {
        outcome.failure += "YM: the backward scan found " + offset_name(backward_ym) + ", expected " +
                           offset_name(outcome.ym_at) + "; ";
    }

    faults::Plan plan;
    plan.chunk_limit = c.transfer_limit;
    // The budget grows with the file because small transfers take more calls; the constant leaves
    // even an empty file 10000.
    plan.call_budget = static_cast<long>(8 * c.file.size()) + 10000;
    // A repair, then a check of the same bytes, each a whole run.
    for (const bool check : {false, true}) {
        const char* const what = check ? "check: " : "repair: ";
        std::vector<std::filesystem::path> arguments{scratch};
        if (check) {
            arguments.insert(arguments.begin(), std::filesystem::path("--check"));
        }
        // Both runs are given the original bytes, so the check sees the file unrepaired.
        const faults::DriverRun run = faults::run_driver_under(plan, scratch, c.file, arguments);
        if (run.record.runaway) {
            outcome.failure += std::string(what) + "the run kept calling the platform without end; ";
            // Output, status and bytes are not compared for a runaway run, but a runaway repair is
            // still followed by the check.
            continue;
        }
        const std::string output = faults::printed(run.record);
        const std::string& expected_output = check ? model.check_output : model.repair_output;
        if (output != expected_output) {
            outcome.failure += std::string(what) + "printed " + output + ", expected " + expected_output + "; ";
        }
        // A repair must end with exit_ok whatever the model found; only the check's status depends
        // on the case.
        const int status = check ? model.check_status : exit_ok;
        if (run.status != status) {
            outcome.failure +=
                std::string(what) + "status " + std::to_string(run.status) + ", expected " + std::to_string(status) + "; ";
        }
        // The whole file is read back, so a file that grew shows.
        const Bytes& expected = check ? c.file : model.repaired;
        if (run.after != expected) {
            outcome.failure +=
                std::string(what) + "file bytes differ at " + faults::first_difference(expected, run.after) + "; ";
        }
    }
    // Added only after a disagreement, since any text here counts as a failure to the caller.
    if (!outcome.failure.empty()) {
        outcome.failure += "case: " + c.describe();
    }
    return outcome;
}

}  // namespace korvel::testing::fuzzing
