#include "tests/data/data_classes.hpp"

#include <algorithm>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <span>

#include "patcher/scan/plan.hpp"
#include "patcher/tables.hpp"
#include "tests/data/blocks.hpp"
#include "tests/data/generators.hpp"

namespace korvel::testing {
namespace {


Bytes random_of(std::size_t size, std::uint64_t seed)
{
    Dice dice = seeded_dice(seed);
    return dice_bytes(size, dice);
}

// A stream of high bytes: what the candidates of one parity see. Candidates
// at even offsets read the odd bytes of the file, and the other way round.
using Stream = std::vector<std::uint8_t>;

Bytes interleave(const Stream& odd_bytes, const Stream& even_bytes, std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = i % 2 == 1 ? odd_bytes[i / 2] : even_bytes[i / 2];
    }
    return bytes;
}

std::uint8_t two_away(std::uint8_t value)
{
    return static_cast<std::uint8_t>(value >= 0x80 ? value - 2 : value + 2);
}

// Copies of the table's high bytes back to back, each with one of them two
// away, the wrong one moving through every position, the last ones most
// often (they fail latest). Starts `phase` high bytes into a copy.
Stream near_misses(Table table, std::size_t length, std::size_t phase, bool always_last = false)
{
    const std::vector<std::uint8_t> highs = high_bytes(table);
    Stream stream(length);
    std::size_t copy = 0;
    for (std::size_t m = 0; m < length; ++m) {
        const std::size_t k = (m + phase) % highs.size();
        if (k == 0 && m > 0) {
            ++copy;
        }
        // Every other copy fails on its last high byte; the rest in turn.
        const std::size_t wrong = copy % 2 == 0 || always_last ? highs.size() - 1 : (copy / 2) % highs.size();
        stream[m] = k == wrong ? two_away(highs[k]) : highs[k];
    }
    return stream;
}

struct Stamp {
    std::size_t q;  // in high bytes from the candidate
    std::uint8_t value;
};

// The eight high bytes per table that the attacks below are built to pass:
// the scan's four probes in its order (plan_scan: the two tested on every
// candidate, then the two tested where a group holds survivors), so that
// the windows reach the check of the whole window, then four more that
// rule out survivors close together. Fixed offsets, so that every class
// stays the same bytes whatever a later plan.
std::vector<Stamp> probe_stamps(Table table, bool all_probes)
{
    constexpr std::uint16_t ay_offsets[] = {15, 29, 27, 13, 9, 5, 1, 31};
    constexpr std::uint16_t ym_offsets[] = {57, 35, 45, 41, 61, 49, 59, 21};
    const std::uint16_t* offsets = table.size() == ay_table.size() ? ay_offsets : ym_offsets;
    std::vector<Stamp> stamps;
    for (std::size_t i = 0; i < (all_probes ? 8u : 2u); ++i) {
        stamps.push_back({offsets[i] / 2u, table[offsets[i]]});
    }
    return stamps;
}

// The shortest period at which windows passing every stamp can repeat
// without two stamps asking one byte for different values.
std::size_t densest_period(const std::vector<Stamp>& stamps)
{
    for (std::size_t period = 1;; ++period) {
        bool clash = false;
        for (const Stamp& a : stamps) {
            for (const Stamp& b : stamps) {
                clash = clash || (a.q % period == b.q % period && a.value != b.value);
            }
        }
        if (!clash) {
            return period;
        }
    }
}

// Random high bytes with every window at phase, phase + period, ... passing
// the stamps.
Stream crowd(Table table, bool all_probes, std::size_t length, std::size_t phase, Dice& dice)
{
    const std::vector<Stamp> stamps = probe_stamps(table, all_probes);
    const std::size_t period = densest_period(stamps);
    Stream stream(length);
    for (auto& b : stream) {
        b = dice.byte();
    }
    for (std::size_t m = 0; m < length; ++m) {
        for (const Stamp& s : stamps) {
            if ((m + period - (phase % period) + period * 64 - s.q) % period == 0) {
                stream[m] = s.value;
            }
        }
    }
    return stream;
}

// Windows passing the stamps, placed at random wherever they do not clash
// with those placed already, one try in `one_in` positions: as dense as a
// crowd, but with a different number of survivors in every group.
Stream random_crowd(Table table, bool all_probes, std::size_t length, std::size_t one_in, Dice& dice)
{
    const std::vector<Stamp> stamps = probe_stamps(table, all_probes);
    Stream stream(length);
    std::vector<bool> fixed(length, false);
    for (auto& b : stream) {
        b = dice.byte();
    }
    for (std::size_t m = 0; m + 64 < length; ++m) {
        if (dice.below(one_in) != 0) {
            continue;
        }
        bool fits = true;
        for (const Stamp& s : stamps) {
            fits = fits && (!fixed[m + s.q] || stream[m + s.q] == s.value);
        }
        for (const Stamp& s : stamps) {
            if (fits) {
                stream[m + s.q] = s.value;
                fixed[m + s.q] = true;
            }
        }
    }
    return stream;
}

// Windows passing the scan's four probes only, as densely as that lets
// them stand (every fifth high byte for AY, every seventh for YM), so that
// a word of the scan's groups holds a dozen survivors or more, every one
// of them checked whole. The other bytes are the table's as the earliest
// window over them has it, where no probe byte of another window stands.
Stream probe_crowd(Table table, std::size_t length, Dice& dice)
{
    std::vector<Stamp> stamps = probe_stamps(table, true);
    stamps.resize(4);
    const std::size_t period = densest_period(stamps);
    const std::vector<std::uint8_t> highs = high_bytes(table);
    const std::size_t n = highs.size();
    const std::size_t phase = dice.below(period);
    Stream stream(length);
    for (std::size_t m = 0; m < length; ++m) {
        // The earliest window (one starting at phase, phase + period, ...)
        // that covers m.
        const std::size_t lowest = m + 1 >= n ? m + 1 - n : 0;
        const std::size_t start = lowest + (phase + period - lowest % period) % period;
        stream[m] = start <= m ? highs[m - start] : dice.byte();
        for (const Stamp& s : stamps) {
            if (m >= s.q && (m - s.q) % period == phase) {
                stream[m] = s.value;
            }
        }
    }
    return stream;
}

Bytes zeros(std::size_t size, std::uint64_t)
{
    return Bytes(size, 0);
}

Bytes random_class(std::size_t size, std::uint64_t seed)
{
    return random_of(size, seed);
}

Bytes ay_near_misses(std::size_t size, std::uint64_t)
{
    const std::size_t length = size / 2 + 1;
    return interleave(near_misses(ay_table, length, 0), near_misses(ay_table, length, 8), size);
}

Bytes ay_last_misses(std::size_t size, std::uint64_t)
{
    const std::size_t length = size / 2 + 1;
    return interleave(near_misses(ay_table, length, 0, true), near_misses(ay_table, length, 8, true), size);
}

Bytes ym_near_misses(std::size_t size, std::uint64_t)
{
    const std::size_t length = size / 2 + 1;
    return interleave(near_misses(ym_table, length, 0), near_misses(ym_table, length, 16), size);
}

Bytes both_near_misses(std::size_t size, std::uint64_t)
{
    const std::size_t length = size / 2 + 1;
    return interleave(near_misses(ay_table, length, 0), near_misses(ym_table, length, 0), size);
}

Bytes ay_crowd(std::size_t size, std::uint64_t seed)
{
    Dice dice{seed + 11};
    const std::size_t length = size / 2 + 1;
    return interleave(crowd(ay_table, true, length, 0, dice), crowd(ay_table, true, length, 3, dice), size);
}

Bytes ym_crowd(std::size_t size, std::uint64_t seed)
{
    Dice dice{seed + 12};
    const std::size_t length = size / 2 + 1;
    return interleave(crowd(ym_table, true, length, 0, dice), crowd(ym_table, true, length, 5, dice), size);
}

Bytes ay_random_crowd(std::size_t size, std::uint64_t seed)
{
    Dice dice{seed + 20};
    const std::size_t length = size / 2 + 1;
    return interleave(random_crowd(ay_table, true, length, 6, dice), random_crowd(ay_table, true, length, 6, dice), size);
}

Bytes ym_random_crowd(std::size_t size, std::uint64_t seed)
{
    Dice dice{seed + 21};
    const std::size_t length = size / 2 + 1;
    return interleave(random_crowd(ym_table, true, length, 6, dice), random_crowd(ym_table, true, length, 6, dice), size);
}

Bytes both_random_crowd(std::size_t size, std::uint64_t seed)
{
    Dice dice{seed + 22};
    const std::size_t length = size / 2 + 1;
    return interleave(random_crowd(ay_table, true, length, 6, dice), random_crowd(ym_table, true, length, 6, dice), size);
}

Bytes both_crowd(std::size_t size, std::uint64_t seed)
{
    Dice dice{seed + 13};
    const std::size_t length = size / 2 + 1;
    return interleave(crowd(ay_table, true, length, 0, dice), crowd(ym_table, true, length, 0, dice), size);
}

Bytes both_first_crowd(std::size_t size, std::uint64_t seed)
{
    Dice dice{seed + 14};
    const std::size_t length = size / 2 + 1;
    return interleave(crowd(ay_table, false, length, 0, dice), crowd(ym_table, false, length, 0, dice), size);
}

Bytes ay_probe_crowd(std::size_t size, std::uint64_t seed)
{
    Dice dice{seed + 25};
    const std::size_t length = size / 2 + 1;
    return interleave(probe_crowd(ay_table, length, dice), probe_crowd(ay_table, length, dice), size);
}

Bytes ym_probe_crowd(std::size_t size, std::uint64_t seed)
{
    Dice dice{seed + 26};
    const std::size_t length = size / 2 + 1;
    return interleave(probe_crowd(ym_table, length, dice), probe_crowd(ym_table, length, dice), size);
}

Bytes both_probe_crowd(std::size_t size, std::uint64_t seed)
{
    Dice dice{seed + 27};
    const std::size_t length = size / 2 + 1;
    return interleave(probe_crowd(ay_table, length, dice), probe_crowd(ym_table, length, dice), size);
}

// Each stretch of 64 candidates (one word of the scan's groups of 128) gets,
// or not, on the toss of a coin, one window passing all eight stamps, so the
// branch on survivors is unpredictable.
Bytes coin_tosses(std::size_t size, std::uint64_t seed)
{
    Dice dice{seed + 15};
    Bytes bytes = random_of(size, seed + 16);
    const std::vector<Stamp> ay_stamps = probe_stamps(ay_table, true);
    const std::vector<Stamp> ym_stamps = probe_stamps(ym_table, true);
    for (std::size_t base = 0; base + 64 + 64 <= size; base += 64) {
        if (dice.below(2) == 0) {
            const std::size_t at = base + 2 * dice.below(32);  // AY windows at even offsets
            for (const Stamp& s : ay_stamps) {
                bytes[at + 2 * s.q + 1] = s.value;
            }
        }
        if (dice.below(2) == 0) {
            const std::size_t at = base + 2 * dice.below(32) + 1;  // YM windows at odd offsets
            for (const Stamp& s : ym_stamps) {
                bytes[at + 2 * s.q + 1] = s.value;
            }
        }
    }
    return bytes;
}

// Windows passing the first two probes of each table, per stretch of 64
// candidates (one word of the scan's groups of 128) one, two or three at
// random: the number of survivors a word holds is unforeseeable.
Bytes threshold_crowd(std::size_t size, std::uint64_t seed)
{
    Dice dice{seed + 18};
    Bytes bytes = random_of(size, seed + 19);
    const std::vector<Stamp> ay_stamps = probe_stamps(ay_table, false);
    const std::vector<Stamp> ym_stamps = probe_stamps(ym_table, false);
    const std::size_t limit = 2;
    for (std::size_t base = 0; base + 64 + 64 <= size; base += 64) {
        for (const bool ay : {true, false}) {
            const std::size_t count = limit - 1 + dice.below(3);
            for (std::size_t k = 0; k < count; ++k) {
                // AY windows at even offsets read the odd bytes, YM ones the even bytes.
                const std::size_t at = base + 2 * dice.below(32) + (ay ? 0 : 1);
                for (const Stamp& s : ay ? ay_stamps : ym_stamps) {
                    bytes[at + 2 * s.q + 1] = s.value;
                }
            }
        }
    }
    return bytes;
}

// Long runs of small values, as at the start of the YM table, in both parities.
Bytes small_runs(std::size_t size, std::uint64_t seed)
{
    Dice dice{seed + 17};
    const std::vector<std::uint8_t> highs = high_bytes(ym_table);
    Bytes bytes(size);
    std::size_t i = 0;
    while (i < size) {
        const std::size_t run = 2 * (3 + dice.below(12));
        for (std::size_t k = 0; k < run && i < size; ++k, ++i) {
            bytes[i] = highs[k / 2];
        }
        for (std::size_t k = 0, zeros_run = dice.below(40); k < zeros_run && i < size; ++k, ++i) {
            bytes[i] = 0;
        }
    }
    return bytes;
}

// Periodic data that passes both ends of both tables at once: the first and
// the last four high bytes of the AY table over and over in the bytes that
// AY windows at even offsets read, the same of the YM table in the others.
Bytes both_ends(std::size_t size, std::uint64_t)
{
    const auto ends = [](Table table, std::size_t length) {
        const std::vector<std::uint8_t> highs = high_bytes(table);
        Stream stream(length);
        for (std::size_t m = 0; m < length; ++m) {
            const std::size_t k = m % 8;
            stream[m] = k < 4 ? highs[k] : highs[highs.size() - 8 + k];
        }
        return stream;
    };
    const std::size_t length = size / 2 + 1;
    return interleave(ends(ay_table, length), ends(ym_table, length), size);
}

// Random bytes, but each block of a pass (see tests/data/blocks.hpp) ends
// in the first high bytes of the AY table for one window crossing its end,
// and of the YM table for another, in different parities: each pass reads
// past every block once more to finish those windows. Aimed at the block loop around the scan rather than at the scan.
Bytes block_end_prefixes(std::size_t size, std::uint64_t seed)
{
    Bytes bytes = random_of(size, seed + 24);
    for (std::size_t end = block_end(0); end <= size; end += block_step) {
        const std::size_t ay_at = (end - 24) % 2 == 0 ? end - 24 : end - 23;
        const std::size_t ym_at = (end - 30) % 2 == 1 ? end - 30 : end - 29;
        for (std::size_t t = 1; ay_at + t < end; t += 2) {
            bytes[ay_at + t] = ay_table[t];
        }
        for (std::size_t t = 1; ym_at + t < end; t += 2) {
            bytes[ym_at + t] = ym_table[t];
        }
    }
    return bytes;
}

// The adversarial class for full runs: 64 KiB stretches of every attack
// above, in a fixed shuffled order.
Bytes adversarial(std::size_t size, std::uint64_t seed)
{
    using Maker = Bytes (*)(std::size_t, std::uint64_t);
    const Maker makers[] = {ay_near_misses, ym_near_misses, both_near_misses, ay_crowd,        ym_crowd,
                            both_crowd,     ay_random_crowd, ym_random_crowd, both_random_crowd, both_first_crowd,
                            coin_tosses,    threshold_crowd, small_runs,      both_ends};
    constexpr std::size_t count = std::size(makers);
    constexpr std::size_t stretch = 65536;
    // Each attack made once, as long as its share of the file, then dealt out.
    std::vector<Bytes> made;
    const std::size_t share = (size / stretch / count + 2) * stretch;
    for (const Maker make : makers) {
        made.push_back(make(share, seed));
    }
    Dice dice{seed + 23};
    Bytes bytes(size);
    std::vector<std::size_t> used(count, 0);
    for (std::size_t at = 0; at < size; at += stretch) {
        const std::size_t pick = dice.below(count);
        const std::size_t length = std::min(stretch, size - at);
        std::copy_n(made[pick].begin() + static_cast<std::ptrdiff_t>(used[pick] % (share - stretch + 1)), length,
                    bytes.begin() + static_cast<std::ptrdiff_t>(at));
        used[pick] += stretch;
    }
    return bytes;
}

}  // namespace

const std::vector<DataClass>& data_classes()
{
    static const std::vector<DataClass> classes = {
        {"random", "random bytes", random_class},
        {"zeros", "zero bytes", zeros},
        {"ay_near_misses", "AY copies, one high byte two away, back to back in both parities", ay_near_misses},
        {"ay_last_misses", "AY copies failing on their last high byte, back to back in both parities", ay_last_misses},
        {"ym_near_misses", "YM copies, one high byte two away, back to back in both parities", ym_near_misses},
        {"both_near_misses", "AY near misses in the odd bytes, YM ones in the even bytes", both_near_misses},
        {"ay_crowd", "windows passing all eight AY probes, as densely as they fit", ay_crowd},
        {"ym_crowd", "windows passing all eight YM probes, as densely as they fit", ym_crowd},
        {"ay_random_crowd", "windows passing all eight AY probes at random, as many as fit", ay_random_crowd},
        {"ym_random_crowd", "windows passing all eight YM probes at random, as many as fit", ym_random_crowd},
        {"both_random_crowd", "random eight-probe crowds, AY in the odd bytes, YM in the even", both_random_crowd},
        {"both_crowd", "eight-probe crowds, AY in the odd bytes, YM in the even", both_crowd},
        {"first_probe_crowd", "windows passing both first probes, as densely as they fit", both_first_crowd},
        {"ay_probe_crowd", "windows passing the four AY probes, as densely as they fit", ay_probe_crowd},
        {"ym_probe_crowd", "windows passing the four YM probes, as densely as they fit", ym_probe_crowd},
        {"both_probe_crowd", "four-probe crowds, AY in the odd bytes, YM in the even", both_probe_crowd},
        {"coin_tosses", "a survivor of all eight stamps in every other stretch of 64 candidates, at random", coin_tosses},
        {"threshold_crowd", "about as many first-probe survivors per group as the scan checks one by one", threshold_crowd},
        {"small_runs", "runs of 00 00 00 01 02 03 03 04 ... and zeros", small_runs},
        {"both_ends", "the first and last four high bytes of each table, over and over", both_ends},
        {"block_end_prefixes", "random, but every block ends in the start of both tables", block_end_prefixes},
        {"adversarial", "64 KiB stretches of all the attacks above, shuffled", adversarial},
    };
    return classes;
}

const DataClass* find_class(const std::string& name)
{
    for (const DataClass& c : data_classes()) {
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

Bytes real_executables(std::size_t size)
{
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/lib", "/usr/libexec"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.is_regular_file(error) && !entry.is_symlink(error) && entry.file_size(error) > 16384) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    Bytes bytes;
    bytes.reserve(size);
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        const Bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.insert(bytes.end(), content.begin(), content.begin() + static_cast<std::ptrdiff_t>(
                                                                           std::min(content.size(), size - bytes.size())));
        if (bytes.size() == size) {
            break;
        }
    }
    for (std::size_t i = 0; bytes.size() < size && !bytes.empty(); ++i) {
        bytes.push_back(bytes[i]);
    }
    bytes.resize(size);
    return bytes;
}

std::size_t first_volume_table(const Bytes& data)
{
    std::size_t first = data.size();
    for (const Table table : {Table(ay_table), Table(ym_table)}) {
        if (data.size() >= table.size()) {
            const std::size_t candidates = data.size() - table.size() + 1;
            const std::size_t found = find_first_match_scalar(data.data(), candidates, table);
            if (found < candidates) {
                first = std::min(first, found);
            }
        }
    }
    return first;
}

void remove_volume_tables(Bytes& data)
{
    for (std::size_t at = first_volume_table(data); at < data.size(); at = first_volume_table(data)) {
        // Moving the first high byte three away breaks this window.
        data[at + 1] = static_cast<std::uint8_t>(data[at + 1] + 3);
    }
}

}  // namespace korvel::testing
