// The scan paths of the web build's module for bench/wasm_rounds.mjs,
// which times them under Node: a WASI reactor whose exports make one class
// of data and scan it, block by block as fix_table reads it (block_size
// bytes at a time, each block starting block_overlap bytes before the end
// of the one before), as korvel_scan_bench does natively. The timing is
// the script's, around each call, so that every path is timed the same
// way and in the same rounds.
//
// The data classes are those of the native bench (tests/data), "real"
// first: this machine's executables and libraries, read through the
// folders the script preopens. Every path is here whatever the module is
// built with: byte by byte, the backward scan and the 16-byte vector path
// over wasm SIMD (the vector kernel, bench/wasm.cmake).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "patcher/block_reading.hpp"
#include "patcher/scan/backward.hpp"
#include "patcher/scan/match.hpp"
#include "patcher/tables.hpp"
#include "tests/data/data_classes.hpp"

namespace {

using korvel::testing::Bytes;

// "real", then every class of data_classes().
std::vector<std::string> class_names()
{
    std::vector<std::string> names = {"real"};
    for (const auto& c : korvel::testing::data_classes()) {
        names.emplace_back(c.name);
    }
    return names;
}

const std::vector<std::string>& names()
{
    static const std::vector<std::string> made = class_names();
    return made;
}

using Scan = std::size_t (*)(const std::uint8_t* data, std::size_t candidates);

// One path for both tables.
struct Path {
    const char* name;
    Scan ay;
    Scan ym;
};

// Byte by byte, then the paths the tables' records carry: the backward
// scan and this build's vector paths.
const std::vector<Path>& paths()
{
    static const std::vector<Path> made = [] {
        std::vector<Path> all{{"scalar",
                               [](const std::uint8_t* data, std::size_t candidates) {
                                   return korvel::find_first_match_scalar(data, candidates, korvel::ay_table);
                               },
                               [](const std::uint8_t* data, std::size_t candidates) {
                                   return korvel::find_first_match_scalar(data, candidates, korvel::ym_table);
                               }}};
        for (std::size_t k = 0; k < korvel::ay_description.paths.size(); ++k) {
            all.push_back(Path{korvel::ay_description.paths[k].name, korvel::ay_description.paths[k].find,
                               korvel::ym_description.paths[k].find});
        }
        return all;
    }();
    return made;
}

// Each class made once, as the rounds come back to it.
std::map<int, Bytes>& made_data()
{
    static std::map<int, Bytes> made;
    return made;
}

std::span<const std::uint8_t> table_of(int table)
{
    return table == 0 ? std::span<const std::uint8_t>(korvel::ay_table) : std::span<const std::uint8_t>(korvel::ym_table);
}

// Counts the bytes the backward scan looks at.
struct Looks {
    std::uint64_t count = 0;
    void look() { ++count; }
};

template <typename Mask>
double looked(const Bytes& data, std::span<const std::uint8_t> table, const korvel::ByteClasses<Mask>& classes)
{
    Looks looks;
    const std::size_t step = korvel::block_size - korvel::block_overlap;
    for (std::size_t start = 0; start + table.size() <= data.size(); start += step) {
        const std::size_t candidates = std::min(korvel::block_size, data.size() - start) - table.size() + 1;
        korvel::scan_backward::backward_match(data.data() + start, candidates, table, classes, classes.length, looks);
    }
    return static_cast<double>(looks.count) / static_cast<double>(data.size());
}

}  // namespace

extern "C" {

[[clang::export_name("class_count")]] int class_count()
{
    return static_cast<int>(names().size());
}

[[clang::export_name("class_name")]] const char* class_name(int k)
{
    return names().at(static_cast<std::size_t>(k)).c_str();
}

[[clang::export_name("path_count")]] int path_count()
{
    return static_cast<int>(paths().size());
}

[[clang::export_name("path_name")]] const char* path_name(int p)
{
    return paths().at(static_cast<std::size_t>(p)).name;
}

// Makes class k, `mib` MiB of it without a match of either table. 0, or -1
// when "real" found no file to read.
[[clang::export_name("make_data")]] int make_data(int k, int mib)
{
    const std::size_t size = static_cast<std::size_t>(mib) << 20;
    const std::string& name = names().at(static_cast<std::size_t>(k));
    Bytes bytes = name == "real" ? korvel::testing::real_executables(size)
                                 : korvel::testing::find_class(name)->make(size, 1);
    if (name == "real" && std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
        return -1;
    }
    korvel::testing::remove_volume_tables(bytes);
    made_data()[k] = std::move(bytes);
    return 0;
}

// One scan of class k, made before, for a table (0 AY, 1 YM) with path p:
// the blocks in which it found a match, which must be none.
[[clang::export_name("scan_data")]] int scan_data(int k, int p, int table)
{
    const Bytes& data = made_data().at(k);
    const Path& path = paths().at(static_cast<std::size_t>(p));
    const Scan scan = table == 0 ? path.ay : path.ym;
    const std::span<const std::uint8_t> pattern = table_of(table);
    const std::size_t step = korvel::block_size - korvel::block_overlap;
    int found_in = 0;
    for (std::size_t start = 0; start + pattern.size() <= data.size(); start += step) {
        const std::size_t bytes = std::min(korvel::block_size, data.size() - start);
        const std::size_t candidates = bytes - pattern.size() + 1;
        if (scan(data.data() + start, candidates) != candidates) {
            ++found_in;
        }
    }
    return found_in;
}

// The bytes the backward scan looks at per byte of class k, for a table.
[[clang::export_name("looked_per_byte")]] double looked_per_byte(int k, int table)
{
    const Bytes& data = made_data().at(k);
    static constexpr auto ay_classes = korvel::byte_classes<std::uint16_t>(korvel::ay_table);
    static constexpr auto ym_classes = korvel::byte_classes<std::uint32_t>(korvel::ym_table);
    return table == 0 ? looked(data, korvel::ay_table, ay_classes) : looked(data, korvel::ym_table, ym_classes);
}

// The data's length in bytes.
[[clang::export_name("data_size")]] double data_size(int k)
{
    return static_cast<double>(made_data().at(k).size());
}

}  // extern "C"
