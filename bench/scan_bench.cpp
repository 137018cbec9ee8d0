// Times each scan path on each class of data, block by block: block_size
// bytes at a time, each block starting block_overlap bytes before the end
// of the one before, as fix_table reads them; every candidate of a block
// whose window lies whole in it is scanned. The backward scan, which every
// build has, also reports the bytes it looks at per byte of the data
// (looked_per_byte), counted once outside the timed runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// Big enough to leave the caches behind between passes, as a file does.
std::size_t data_size()
{
    const char* mib = std::getenv("KORVEL_BENCH_MIB");
    return static_cast<std::size_t>(mib != nullptr ? std::atoi(mib) : 16) << 20;
}

const Bytes& data_of(const std::string& name)
{
    static std::map<std::string, Bytes> made;
    auto it = made.find(name);
    if (it == made.end()) {
        Bytes bytes = name == "real" ? korvel::testing::real_executables(data_size())
                                     : korvel::testing::find_class(name)->make(data_size(), 1);
        korvel::testing::remove_volume_tables(bytes);
        it = made.emplace(name, std::move(bytes)).first;
    }
    return it->second;
}


// One way of scanning for one table.
using Scan = std::size_t (*)(const std::uint8_t* data, std::size_t candidates);

void scan_blocks(benchmark::State& state, Scan scan, const std::string& name, const korvel::TableDescription* table)
{
    const Bytes& data = data_of(name);
    const std::span<const std::uint8_t> reference = table->reference;
    const std::size_t step = korvel::block_size - korvel::block_overlap;
    for (auto _ : state) {
        for (std::size_t start = 0; start + reference.size() <= data.size(); start += step) {
            const std::size_t bytes = std::min(korvel::block_size, data.size() - start);
            const std::size_t candidates = bytes - reference.size() + 1;
            const std::size_t found = scan(data.data() + start, candidates);
            if (found != candidates) {
                state.SkipWithError("the data holds a table");
                return;
            }
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

// Counts the bytes the backward scan looks at.
struct Looks {
    std::uint64_t count = 0;
    void look() { ++count; }
};

// The bytes the backward scan looks at per byte of the data, over the same
// blocks as scan_blocks.
template <typename Mask>
double looked_per_byte(const Bytes& data, std::span<const std::uint8_t> table, const korvel::ByteClasses<Mask>& classes)
{
    Looks looks;
    const std::size_t step = korvel::block_size - korvel::block_overlap;
    for (std::size_t start = 0; start + table.size() <= data.size(); start += step) {
        const std::size_t candidates = std::min(korvel::block_size, data.size() - start) - table.size() + 1;
        korvel::scan_backward::backward_match(data.data() + start, candidates, table, classes, classes.length, looks);
    }
    return static_cast<double>(looks.count) / static_cast<double>(data.size());
}

void scan_blocks_backward(benchmark::State& state, Scan scan, const std::string& name,
                          const korvel::TableDescription* table)
{
    scan_blocks(state, scan, name, table);
    const Bytes& data = data_of(name);
    static constexpr auto ay_classes = korvel::byte_classes<std::uint16_t>(korvel::ay_table);
    static constexpr auto ym_classes = korvel::byte_classes<std::uint32_t>(korvel::ym_table);
    state.counters["looked_per_byte"] = table->id == korvel::TableId::ay
                                            ? looked_per_byte(data, korvel::ay_table, ay_classes)
                                            : looked_per_byte(data, korvel::ym_table, ym_classes);
}

std::size_t ay_scalar(const std::uint8_t* data, std::size_t candidates)
{
    return korvel::find_first_match_scalar(data, candidates, korvel::ay_table);
}

std::size_t ym_scalar(const std::uint8_t* data, std::size_t candidates)
{
    return korvel::find_first_match_scalar(data, candidates, korvel::ym_table);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> names = {"real"};
    for (const auto& c : korvel::testing::data_classes()) {
        names.emplace_back(c.name);
    }
    for (const std::string& name : names) {
        for (const korvel::TableDescription* table : {&korvel::ay_description, &korvel::ym_description}) {
            // Byte by byte, then the table's own paths: the backward scan
            // and this build's vector paths.
            std::vector<korvel::scan::ScanPath> paths{
                {"scalar", korvel::scan::always, table->id == korvel::TableId::ay ? ay_scalar : ym_scalar}};
            paths.insert(paths.end(), table->paths.begin(), table->paths.end());
            for (const korvel::scan::ScanPath& path : paths) {
                if (!path.available()) {
                    continue;
                }
                const std::string title = std::string(table->name) + "/" + name + "/" + path.name;
                benchmark::RegisterBenchmark(title.c_str(),
                                             std::string(path.name) == "backward" ? scan_blocks_backward : scan_blocks,
                                             path.find, name, table)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
