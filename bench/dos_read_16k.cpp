// READ16.EXE FILE: reads FILE from start to end once in 16384-byte blocks,
// whatever korvel.exe's blocks, and does nothing with the bytes: the plain
// read bench/dosbox.sh holds korvel.exe's time against. Status 0, or 1 when
// the file cannot be opened or read. Built as korvel.exe is
// (cmake/dos.cmake), with its run-time support.
#include "bench/dos_read.hpp"

static_assert(korvel::bench_dos::read_block_size >= 16384);

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 1;
    }
    return korvel::bench_dos::read_whole(argv[1], 16384) ? 0 : 1;
}
