// The byte statistic a check uses to say that a file looks compressed, per
// file: korvel_byte_statistics FILE...
// For each file: its whole 4096-byte blocks, how many of those a check
// measures look dense (sum of squared byte counts at or under the limit),
// their share, the lowest, median and highest sum, how many blocks a check
// measures, and the share among all the blocks; then the file with the
// largest share. What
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
        // The blocks a check measures (statistic_stride), and all of them.
        const std::uint64_t stride = korvel::statistic_stride(sums.size() * std::uint64_t{korvel::statistic_block});
        std::size_t measured = 0;
        std::size_t dense = 0;
        std::size_t dense_of_all = 0;
        for (std::size_t b = 0; b < sums.size(); ++b) {
            const bool is_dense = sums[b] <= korvel::dense_block_limit;
            dense_of_all += is_dense ? 1u : 0u;
            if (b % stride == 0) {
                ++measured;
                dense += is_dense ? 1u : 0u;
            }
        }
        std::sort(sums.begin(), sums.end());
        const double share = static_cast<double>(dense) / static_cast<double>(measured);
        const double share_of_all = static_cast<double>(dense_of_all) / static_cast<double>(sums.size());
        std::printf("%s blocks %zu dense %zu share %.3f sums %u %u %u measured %zu of_all %.3f\n", argv[a],
                    sums.size(), dense, share, sums.front(), sums[sums.size() / 2], sums.back(), measured,
                    share_of_all);
        if (share > most) {
            most = share;
            most_name = argv[a];
        }
    }
    std::printf("largest share %.3f: %s\n", most, most_name);
    return 0;
}
