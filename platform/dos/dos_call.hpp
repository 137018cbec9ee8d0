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

// The int 21h functions korvel calls, as AH selects them.
namespace function {
inline constexpr std::uint8_t set_disk_transfer_address = 0x1A;
inline constexpr std::uint8_t set_interrupt_vector = 0x25;  // AL: the vector, DS:DX: the handler
inline constexpr std::uint8_t get_version = 0x30;           // AL: major, AH: minor
inline constexpr std::uint8_t open = 0x3D;                  // AL: an access mode
inline constexpr std::uint8_t close = 0x3E;
inline constexpr std::uint8_t read = 0x3F;
inline constexpr std::uint8_t write = 0x40;
inline constexpr std::uint8_t move_pointer = 0x42;          // AL: an origin
inline constexpr std::uint8_t file_attributes = 0x43;       // AL 0: get
inline constexpr std::uint8_t ioctl = 0x44;                 // AL 0: device information
inline constexpr std::uint8_t duplicate_handle = 0x45;
inline constexpr std::uint8_t terminate = 0x4C;             // AL: the status
inline constexpr std::uint8_t find_first = 0x4E;            // CX: extra attributes
inline constexpr std::uint8_t commit = 0x68;                // DOS 3.3 and later
}  // namespace function

// AX for `ah`, with `al` beside it.
constexpr std::uint32_t ax_for(std::uint8_t ah, std::uint32_t al = 0)
{
    return (std::uint32_t{ah} << 8) | (al & 0xFFu);
}

// The error codes korvel tells apart (AX after a failed call).
namespace error {
inline constexpr std::uint16_t invalid_function = 0x01;
inline constexpr std::uint16_t file_not_found = 0x02;
inline constexpr std::uint16_t path_not_found = 0x03;
inline constexpr std::uint16_t invalid_handle = 0x06;
inline constexpr std::uint16_t invalid_drive = 0x0F;
inline constexpr std::uint16_t no_more_files = 0x12;
}  // namespace error

// Directory entry attributes.
namespace attribute {
inline constexpr std::uint8_t read_only = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t system = 0x04;
inline constexpr std::uint8_t volume_label = 0x08;
inline constexpr std::uint8_t directory = 0x10;
inline constexpr std::uint8_t device = 0x40;  // set by a search that finds a device by its name
}  // namespace attribute

// Access modes of an open (compatibility sharing mode).
namespace access {
inline constexpr std::uint8_t read_only = 0;
inline constexpr std::uint8_t write_only = 1;
inline constexpr std::uint8_t read_write = 2;
}  // namespace access

// Origins of a move of the file pointer.
namespace origin {
inline constexpr std::uint8_t start = 0;
inline constexpr std::uint8_t current = 1;
inline constexpr std::uint8_t end = 2;
}  // namespace origin

// The device information word's bit for a device (not a disk file).
inline constexpr std::int32_t device_information_is_device = 0x0080;

// The interrupts whose handlers korvel sets.
inline constexpr std::uint8_t break_interrupt = 0x23;           // Ctrl-C, Ctrl-Break
inline constexpr std::uint8_t critical_error_interrupt = 0x24;  // a disk fault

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
