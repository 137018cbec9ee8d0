// Reads a file the way korvel's search does, and does nothing else:
//   korvel_read_blocks [PASSES] FILE
// PASSES times (1 unless given), every block of block_size bytes at each
// multiple of block_size - block_overlap, one positioning and one read
// each, through the platform layer. run.sh times one and two passes next
// to korvel: what korvel costs beyond one is the search.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "patcher/patcher.hpp"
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
    static std::array<std::uint8_t, korvel::block_size> block;
    const auto step = static_cast<FileOffset>(korvel::block_size - korvel::block_overlap);
    std::uint64_t sum = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (FileOffset start = 0; start < length; start += step) {
            const auto bytes = std::min<FileOffset>(static_cast<FileOffset>(block.size()), length - start);
            if (os.seek(file, start) != 0 || os.read(file, block.data(), static_cast<std::size_t>(bytes)) != bytes) {
                return 1;
            }
            sum += block[0];
            if (start + bytes == length) {
                break;
            }
        }
    }
    return os.close(file) == 0 && sum != ~std::uint64_t{0} ? 0 : 1;
}
