// The byte statistic a check uses to say that a file looks compressed, per
// file: korvel_byte_statistics FILE...
// For each file: its whole 4096-byte blocks, how many look dense (sum of
// squared byte counts at or under the limit), the share, and the lowest,
// median and highest sum; then the file with the largest share. What
// statistics.sh reports on this machine's executables and their compressed
// copies, from which the limit and the share were chosen.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "patcher/byte_statistics.hpp"

int main(int argc, char** argv)
{
    static korvel::CountsRoom room;
    double most = -1;
    const char* most_name = "";
    for (int a = 1; a < argc; ++a) {
        std::FILE* in = std::fopen(argv[a], "rb");
        if (in == nullptr) {
            continue;
        }
        std::vector<std::uint32_t> sums;
        std::uint8_t block[korvel::statistic_block];
        while (std::fread(block, 1, sizeof block, in) == sizeof block) {
            sums.push_back(korvel::collision_sum(block, room));
        }
        std::fclose(in);
        if (sums.empty()) {
            continue;
        }
        const auto dense = static_cast<std::size_t>(
            std::count_if(sums.begin(), sums.end(), [](std::uint32_t s) { return s <= korvel::dense_block_limit; }));
        std::sort(sums.begin(), sums.end());
        const double share = static_cast<double>(dense) / static_cast<double>(sums.size());
        std::printf("%s blocks %zu dense %zu share %.3f sums %u %u %u\n", argv[a], sums.size(), dense, share,
                    sums.front(), sums[sums.size() / 2], sums.back());
        if (share > most) {
            most = share;
            most_name = argv[a];
        }
    }
    std::printf("largest share %.3f: %s\n", most, most_name);
    return 0;
}
