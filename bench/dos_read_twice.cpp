// READ2.EXE FILE: reads FILE from start to end twice, in korvel.exe's blocks,
// and does nothing with the bytes: the plain reads of korvel.exe's two
// passes (it reads the file once per table, in blocks of the same size),
// which bench/dosbox.sh and bench/freedos.sh time it against. Status 0, or
// 1 when the file cannot be opened or read. Built as korvel.exe is
// (cmake/dos.cmake), with its run-time support.
#include "bench/dos_read.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 1;
    }
    return korvel::bench_dos::read_whole(argv[1]) && korvel::bench_dos::read_whole(argv[1]) ? 0 : 1;
}
