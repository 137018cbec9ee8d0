// Prints the blocks the patcher reads a file in, as JSON, for the tests
// written in JavaScript (tests/module, tests/web), which run it: the
// patcher's header stays the one place that says how large a block is and
// how far the next one reaches back into it.
#include <cstdio>

#include "patcher/block_reading.hpp"

int main()
{
    return std::printf("{\"block_size\": %zu, \"block_overlap\": %zu}\n", korvel::block_size,
                       korvel::block_overlap) > 0
               ? 0
               : 1;
}
