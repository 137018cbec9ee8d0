// Times each scan path on each class of data, block by block: block_size
// bytes at a time, each block starting block_overlap bytes before the end
// of the one before, as fix_table reads them; every candidate of a block
// whose window lies whole in it is scanned.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>

#include "bench/bench_data.hpp"
#include "patcher/patcher.hpp"
#include "patcher/scan_paths.hpp"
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

using ScanFunction = std::size_t (*)(const std::uint8_t*, std::size_t, korvel::VolumeTable);

std::span<const std::uint8_t> table_of(korvel::VolumeTable which)
{
    return which == korvel::VolumeTable::ay ? std::span<const std::uint8_t>(korvel::ay_table)
                                            : std::span<const std::uint8_t>(korvel::ym_table);
}

void scan_blocks(benchmark::State& state, ScanFunction scan, const std::string& name, korvel::VolumeTable which)
{
    const Bytes& data = data_of(name);
    const std::span<const std::uint8_t> table = table_of(which);
    const std::size_t step = korvel::block_size - korvel::block_overlap;
    for (auto _ : state) {
        for (std::size_t start = 0; start + table.size() <= data.size(); start += step) {
            const std::size_t bytes = std::min(korvel::block_size, data.size() - start);
            const std::size_t candidates = bytes - table.size() + 1;
            const std::size_t found = scan(data.data() + start, candidates, which);
            if (found != candidates) {
                state.SkipWithError("the data holds a table");
                return;
            }
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

std::size_t scalar(const std::uint8_t* data, std::size_t candidates, korvel::VolumeTable which)
{
    return korvel::find_first_match_scalar(data, candidates, table_of(which));
}

bool always()
{
    return true;
}

struct ScanPath {
    const char* name;
    bool (*available)();
    ScanFunction scan;
};

const ScanPath scan_paths[] = {
    {"scalar", always, scalar},
    {"vector", always, korvel::find_first_match_vector},
    {"avx2", korvel::avx2_available, korvel::find_first_match_avx2},
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> names = {"real"};
    for (const auto& c : korvel::bench::data_classes()) {
        names.emplace_back(c.name);
    }
    for (const std::string& name : names) {
        for (const korvel::VolumeTable which : {korvel::VolumeTable::ay, korvel::VolumeTable::ym}) {
            for (const ScanPath& path : scan_paths) {
                if (!path.available()) {
                    continue;
                }
                const std::string title =
                    std::string(which == korvel::VolumeTable::ay ? "AY/" : "YM/") + name + "/" + path.name;
                benchmark::RegisterBenchmark(title.c_str(), scan_blocks, path.scan, name, which)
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
