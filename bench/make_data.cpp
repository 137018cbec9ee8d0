// Writes one class of benchmark data to a file:
//   korvel_bench_data CLASS MIB FILE     (CLASS: real, or one listed by --list)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CLASS MIB FILE | --list\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const std::size_t size = static_cast<std::size_t>(std::atoi(argv[2])) << 20;
    const korvel::testing::DataClass* data_class = korvel::testing::find_class(name);
    if (name != "real" && data_class == nullptr) {
        std::fprintf(stderr, "no class %s\n", name.c_str());
        return 2;
    }
    korvel::testing::Bytes bytes = name == "real" ? korvel::testing::real_executables(size) : data_class->make(size, 1);
    // korvel must find nothing, so that every run reads the whole file twice
    // and writes nothing.
    korvel::testing::remove_volume_tables(bytes);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
