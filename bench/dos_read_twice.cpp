// READ2.EXE FILE: reads FILE from start to end twice, in 16384-byte blocks,
// and does nothing with the bytes: the plain reads that bench/freedos.sh
// times korvel.exe against (korvel.exe reads the file once per table, in
// blocks of the same size). Status 0, or 1 when the file cannot be opened or
// read. Built as korvel.exe is (cmake/dos.cmake), with its run-time support.
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_call.hpp"

namespace {

using korvel::platform::dos::Registers;
using korvel::platform::dos::offset_of;

constexpr std::uint32_t block_size = 16384;
std::uint8_t block[block_size];

bool read_once(const char* path)
{
    Registers open;
    open.eax = 0x3D00;  // open, read only
    open.edx = offset_of(path);
    if (!korvel::platform::dos::call(open)) {
        return false;
    }
    const std::uint32_t handle = korvel::platform::dos::low_word(open.eax);
    bool ok = true;
    for (;;) {
        Registers read;
        read.eax = 0x3F00;
        read.ebx = handle;
        read.ecx = block_size;
        read.edx = offset_of(block);
        if (!korvel::platform::dos::call(read)) {
            ok = false;
            break;
        }
        if (korvel::platform::dos::low_word(read.eax) == 0) {
            break;
        }
    }
    Registers close;
    close.eax = 0x3E00;
    close.ebx = handle;
    korvel::platform::dos::call(close);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 1;
    }
    return read_once(argv[1]) && read_once(argv[1]) ? 0 : 1;
}
