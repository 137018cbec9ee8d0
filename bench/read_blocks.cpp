// Reads a file the way korvel's search does, and does nothing else:
//   korvel_read_blocks [PASSES] FILE
// PASSES times (1 unless given), in the search's blocks
// (read_as_searched.hpp). run.sh times one and two passes next to korvel:
// what korvel costs beyond one is the search.
#include <cstdint>
#include <cstdlib>

#include "bench/read_as_searched.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        return 2;
    }
    const int passes = argc == 3 ? std::atoi(argv[1]) : 1;
    const char* const path = argv[argc - 1];
    if (passes < 1) {
        return 2;
    }
    using korvel::platform::FileOffset;
    korvel::platform::NativeFiles os;
    const korvel::platform::FileHandle file = os.open_read_only(path);
    const FileOffset length = file == korvel::platform::no_file ? -1 : os.file_length(file);
    if (length < 0) {
        return 1;
    }
    std::uint64_t sum = 0;
    for (int pass = 0; pass < passes; ++pass) {
        if (!korvel::bench::read_as_searched(os, file, length, sum)) {
            return 1;
        }
    }
    return os.close(file) == 0 && sum != ~std::uint64_t{0} ? 0 : 1;
}
