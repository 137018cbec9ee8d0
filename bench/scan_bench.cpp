// Times each scan path on each class of data, block by block as fix_table
// feeds it: 32768 bytes at a time, consecutive blocks 7 bytes apart.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>

#include "bench/bench_data.hpp"
#include "patcher/patcher.hpp"
#include "patcher/scan.hpp"
#include "patcher/tables.hpp"

namespace {

using korvel::bench::Bytes;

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
        Bytes bytes = name == "real" ? korvel::bench::real_executables(data_size())
                                     : korvel::bench::find_class(name)->make(data_size(), 1);
        korvel::bench::remove_volume_tables(bytes);
        it = made.emplace(name, std::move(bytes)).first;
    }
    return it->second;
}

using ScanFunction = std::size_t (*)(const std::uint8_t*, std::size_t, std::span<const std::uint8_t>);

void scan_blocks(benchmark::State& state, ScanFunction scan, const std::string& name, std::span<const std::uint8_t> table)
{
    const Bytes& data = data_of(name);
    const std::size_t step = korvel::block_size - korvel::block_overlap;
    for (auto _ : state) {
        for (std::size_t start = 0; start + table.size() <= data.size(); start += step) {
            const std::size_t bytes = std::min(korvel::block_size, data.size() - start);
            const std::size_t candidates = bytes - table.size() + 1;
            const std::size_t found = scan(data.data() + start, candidates, table);
            if (found != candidates) {
                state.SkipWithError("the data holds a table");
                return;
            }
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

ScanFunction function_of(korvel::ScanPath path)
{
    switch (path) {
    case korvel::ScanPath::scalar:
        return korvel::find_first_match_scalar;
    case korvel::ScanPath::vector:
        return korvel::find_first_match_vector;
    case korvel::ScanPath::avx2:
        return korvel::find_first_match_avx2;
    }
    return korvel::find_first_match_scalar;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> names = {"real"};
    for (const auto& c : korvel::bench::data_classes()) {
        names.emplace_back(c.name);
    }
    for (const std::string& name : names) {
        for (const char which : {'A', 'Y'}) {
            const std::span<const std::uint8_t> table = which == 'A' ? std::span<const std::uint8_t>(korvel::ay_table)
                                                                     : std::span<const std::uint8_t>(korvel::ym_table);
            for (const korvel::ScanPath path : korvel::all_scan_paths) {
                if (!korvel::scan_path_available(path)) {
                    continue;
                }
                const std::string title = std::string(which == 'A' ? "AY/" : "YM/") + name + "/" +
                                          korvel::scan_path_name(path);
                benchmark::RegisterBenchmark(title.c_str(), scan_blocks, function_of(path), name, table)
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
