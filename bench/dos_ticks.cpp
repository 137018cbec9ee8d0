// TICKS.EXE [WORD...]: writes its words and the BIOS tick count (the
// double word at 0040:006C, 18.2 ticks a second, back to 0 at midnight) on
// one line to standard output: bench/freedos.sh times batches of runs
// inside DOS by the counts before and after. Built as korvel.exe is
// (cmake/dos.cmake), with its run-time support.
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_call.hpp"

namespace {

// Read through FS, which nothing else in the program uses: DS, ES and SS
// hold the program's one segment.
std::uint32_t bios_ticks()
{
    std::uint32_t ticks = 0;
    asm volatile(
        "movw $0x40, %%ax\n\t"
        "movw %%ax, %%fs\n\t"
        "movl %%fs:0x6C, %0"
        : "=r"(ticks)
        :
        : "eax");
    return ticks;
}

char line[256];

}  // namespace

int main(int argc, char** argv)
{
    std::size_t length = 0;
    for (int i = 1; i < argc; ++i) {
        for (const char* c = argv[i]; *c != '\0' && length < 200; ++c) {
            line[length++] = *c;
        }
        line[length++] = ' ';
    }
    char digits[10];
    std::size_t count = 0;
    std::uint32_t ticks = bios_ticks();
    do {
        digits[count++] = static_cast<char>('0' + ticks % 10);
        ticks /= 10;
    } while (ticks != 0);
    while (count > 0) {
        line[length++] = digits[--count];
    }
    line[length++] = '\r';
    line[length++] = '\n';

    korvel::platform::dos::Registers write;
    write.eax = 0x4000;
    write.ebx = 1;
    write.ecx = static_cast<std::uint32_t>(length);
    write.edx = korvel::platform::dos::offset_of(line);
    return korvel::platform::dos::call(write) ? 0 : 1;
}
