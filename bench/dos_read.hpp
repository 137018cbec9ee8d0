// The plain read that the bench's DOS programs time korvel.exe against:
// open, read from start to end in korvel.exe's blocks (block_size, as the
// DOS build sets it), or in smaller ones, doing nothing with the bytes,
// close. READ1.EXE does it once, READ2.EXE twice, READ16.EXE once in
// 16384-byte blocks (bench/dos_read_once.cpp, bench/dos_read_twice.cpp,
// bench/dos_read_16k.cpp).
#pragma once

#include <cstdint>

#include "patcher/block_reading.hpp"
#include "platform/dos/dos_call.hpp"

namespace korvel::bench_dos {

inline constexpr std::uint32_t read_block_size = block_size;

// False when the file cannot be opened or a read fails. `size` is at most
// read_block_size.
inline bool read_whole(const char* path, std::uint32_t size = read_block_size)
{
    namespace dos = korvel::platform::dos;
    static std::uint8_t block[read_block_size];
    dos::Registers open;
    open.eax = dos::ax_for(dos::function::open, dos::access::read_only);
    open.edx = dos::offset_of(path);
    if (!dos::call(open)) {
        return false;
    }
    const std::uint32_t handle = dos::low_word(open.eax);
    bool ok = true;
    for (;;) {
        dos::Registers read;
        read.eax = dos::ax_for(dos::function::read);
        read.ebx = handle;
        read.ecx = size;
        read.edx = dos::offset_of(block);
        if (!dos::call(read)) {
            ok = false;
            break;
        }
        if (dos::low_word(read.eax) == 0) {
            break;
        }
    }
    dos::Registers close;
    close.eax = dos::ax_for(dos::function::close);
    close.ebx = handle;
    dos::call(close);
    return ok;
}

}  // namespace korvel::bench_dos
