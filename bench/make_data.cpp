// Writes one class of benchmark data to a file:
//   korvel_bench_data CLASS MIB FILE [--tables-near-end]
// CLASS: real, or one listed by --list. With --tables-near-end the file
// then gets both volume tables, right, in its last 8 KiB: korvel reads
// almost all of it in both passes, finds both right and writes nothing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "patcher/tables.hpp"
#include "tests/data/data_classes.hpp"

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--list") {
        std::printf("%-18s %s\n", "real", "executables and libraries of this machine, concatenated");
        for (const auto& c : korvel::testing::data_classes()) {
            std::printf("%-18s %s\n", c.name, c.what);
        }
        return 0;
    }
    const bool tables_near_end = argc == 5 && std::string(argv[4]) == "--tables-near-end";
    if (argc != 4 && !tables_near_end) {
        std::fprintf(stderr, "usage: %s CLASS MIB FILE [--tables-near-end] | --list\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const std::size_t size = static_cast<std::size_t>(std::atoi(argv[2])) << 20;
    const korvel::testing::DataClass* data_class = korvel::testing::find_class(name);
    if (name != "real" && data_class == nullptr) {
        std::fprintf(stderr, "no class %s\n", name.c_str());
        return 2;
    }
    if (tables_near_end && size < 16384) {
        std::fprintf(stderr, "--tables-near-end needs at least 1 MiB\n");
        return 2;
    }
    korvel::testing::Bytes bytes = name == "real" ? korvel::testing::real_executables(size) : data_class->make(size, 1);
    // korvel must find nothing, so that every run reads the whole file twice
    // and writes nothing.
    korvel::testing::remove_volume_tables(bytes);
    if (tables_near_end) {
        const std::size_t ay_at = size - 8192;
        const std::size_t ym_at = size - 4096;
        std::copy(korvel::ay_table.begin(), korvel::ay_table.end(), bytes.begin() + static_cast<std::ptrdiff_t>(ay_at));
        std::copy(korvel::ym_table.begin(), korvel::ym_table.end(), bytes.begin() + static_cast<std::ptrdiff_t>(ym_at));
        // Planting can make a window across its edges match; then the
        // file would not be what its name says.
        if (korvel::testing::first_volume_table(bytes) != ay_at) {
            std::fprintf(stderr, "a volume table matches before the planted ones\n");
            return 1;
        }
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
