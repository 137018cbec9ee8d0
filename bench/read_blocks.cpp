// Reads a file the way korvel's two passes do, and does nothing else:
//   korvel_read_blocks FILE
// Twice, every block of block_size bytes at each multiple of
// block_size - block_overlap, one positioning and one read each, through
// the platform layer. run.sh times it next to korvel: what korvel costs
// beyond it is the search.
#include <algorithm>
#include <array>
#include <cstdint>

#include "patcher/patcher.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    using korvel::platform::FileOffset;
    korvel::platform::NativeFiles os;
    const korvel::platform::FileHandle file = os.open_read_only(argv[1]);
    const FileOffset length = file == korvel::platform::no_file ? -1 : os.file_length(file);
    if (length < 0) {
        return 1;
    }
    static std::array<std::uint8_t, korvel::block_size> block;
    const auto step = static_cast<FileOffset>(korvel::block_size - korvel::block_overlap);
    std::uint64_t sum = 0;
    for (int pass = 0; pass < 2; ++pass) {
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
