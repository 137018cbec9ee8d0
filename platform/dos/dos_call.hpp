// The one way korvel.exe calls DOS: a software interrupt 21h with every
// general register loaded from, and stored back to, a plain record.
#pragma once

#include <cstdint>

namespace korvel::platform::dos {

// The registers as int 21h takes and returns them. Segment registers are
// not in it: code, data and stack share one segment, which DS and ES hold
// throughout.
struct Registers {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
    std::uint32_t esi = 0;
    std::uint32_t edi = 0;
    std::uint32_t flags = 0;  // FLAGS after the call
};

inline constexpr std::uint32_t carry_flag = 0x0001;

}  // namespace korvel::platform::dos

// Loads the registers, calls int 21h, stores them back. Every 32-bit
// register of the caller is saved around the interrupt, since DOS may
// change the upper halves of any of them.
extern "C" void korvel_dos_call(korvel::platform::dos::Registers* registers);

namespace korvel::platform::dos {

// Runs `registers` through int 21h; true when DOS reports success (carry
// clear). On failure AX holds the DOS error code.
inline bool call(Registers& registers)
{
    korvel_dos_call(&registers);
    return (registers.flags & carry_flag) == 0;
}

// The low 16 bits of a register, as DOS returns most results.
inline std::uint16_t low_word(std::uint32_t value)
{
    return static_cast<std::uint16_t>(value & 0xFFFFu);
}

// A pointer as DOS takes it: the offset in the program's one segment.
inline std::uint32_t offset_of(const void* pointer)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace korvel::platform::dos
