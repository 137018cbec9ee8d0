// The start-up of korvel.exe: the entry point, the argument vector built
// from the command tail in the PSP, the handlers of DOS's critical error
// and of Ctrl-C, and the end of the process.
//
// korvel.exe runs in real mode with code, data and stack in one 64 KiB
// segment (the linker script korvel.ld lays it out). The compiler writes
// 32-bit code with operand prefixes (-m16); every address stays below 64 KiB,
// so the upper halves of ESP and of every pointer are zero.
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_call.hpp"
#include "platform/dos/dos_handlers.hpp"

namespace dos = korvel::platform::dos;

extern "C" {

int main(int argc, char** argv);
[[noreturn]] void korvel_dos_start();

// From the linker script.
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();

// Filled by the start-up code: the PSP's command tail (a length byte, the
// text, a carriage return) and the PSP's segment.
std::uint8_t korvel_command_tail[128];
std::uint16_t korvel_psp_segment;

std::uint16_t korvel_dos_version;
volatile std::uint8_t korvel_critical_error_seen;
volatile std::uint8_t korvel_break_held;
volatile std::uint8_t korvel_break_pending;

// The critical-error handler's answer: 3 (fail the call) from DOS 3.1 on,
// else 2 (abort). A DOS that does not allow Fail for some error turns it
// into Abort itself; nothing better can be answered there, since Ignore
// would pass the fault off as a result and Retry may never end.
std::uint8_t korvel_critical_error_answer = 3;

// The stack the break handler ends korvel on: DOS may raise int 23h on a
// stack of its own.
alignas(16) std::uint8_t korvel_break_stack[1024];

void korvel_critical_error_handler();
void korvel_break_handler();

}  // extern "C"

// Start-up. DOS enters with CS:IP and SS:SP from the MZ header (both in the
// load segment) and DS = ES = the PSP. The code below makes DS, ES and SS
// the load segment, zeroes the uninitialised data, copies the command tail
// out of the PSP and calls korvel_dos_start, which never returns.
//
// The critical-error handler (int 24h) records that DOS met a disk fault and
// answers with korvel_critical_error_answer, so the DOS call that met it
// fails (or, where the answer is Abort, DOS ends korvel) and nobody is
// asked. The break handler (int 23h) lets the interrupted call go on while
// a break is held, and otherwise ends korvel through
// korvel_dos_stop_on_break. A DOS that carries an Abort out through int 23h
// ends korvel there too, held or not, with 255; FreeDOS ends the program
// itself, with status 0.
//
asm(R"(
    .pushsection .text.start,"ax",@progbits
    .code16
    .globl _start
_start:
    cli
    movw %cs, %ax
    movw %ax, %ss
    movl $__stack_top, %esp
    sti
    cld
    movw %ds, %bx
    movw %ax, %es
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw $0x80, %si
    movw $korvel_command_tail, %di
    movw $128, %cx
    rep movsb
    movw %es, %ax
    movw %ax, %ds
    movw %bx, korvel_psp_segment
    xorl %eax, %eax
    xorl %ebx, %ebx
    xorl %ecx, %ecx
    xorl %edx, %edx
    xorl %esi, %esi
    xorl %edi, %edi
    xorl %ebp, %ebp
    calll korvel_dos_start
1:  hlt
    jmp 1b
    .popsection

    .pushsection .text.korvel_dos_handlers,"ax",@progbits
    .globl korvel_critical_error_handler
korvel_critical_error_handler:
    movb $1, %cs:korvel_critical_error_seen
    movb %cs:korvel_critical_error_answer, %al
    iret

    .globl korvel_break_handler
korvel_break_handler:
    cmpb $2, %cs:korvel_critical_error_answer
    jne 1f
    cmpb $0, %cs:korvel_critical_error_seen
    jne 2f
1:  cmpb $0, %cs:korvel_break_held
    je 2f
    movb $1, %cs:korvel_break_pending
    iret
2:  cli
    movw %cs, %ax
    movw %ax, %ss
    movl $korvel_break_stack+1024, %esp
    movw %ax, %ds
    movw %ax, %es
    sti
    cld
    calll korvel_dos_stop_on_break
3:  hlt
    jmp 3b
    .popsection
    .code16gcc
)");

namespace {

// Splits the command tail into arguments in place: blanks (space, tab)
// separate them; a double quote opens or closes a stretch in which blanks
// belong to the argument, and is itself dropped. DOS file names hold
// neither blanks nor quotes, so a plain path is always one argument.
constexpr int most_arguments = 64;
char argument_text[128];
char* argument_vector[most_arguments + 2];
char program_name[] = "KORVEL.EXE";

int build_arguments()
{
    std::size_t length = korvel_command_tail[0];
    if (length > 126) {
        length = 126;
    }
    const std::uint8_t* tail = korvel_command_tail + 1;
    int count = 0;
    argument_vector[count++] = program_name;
    std::size_t out = 0;
    std::size_t at = 0;
    while (at < length && tail[at] != '\r') {
        while (at < length && (tail[at] == ' ' || tail[at] == '\t')) {
            ++at;
        }
        if (at >= length || tail[at] == '\r') {
            break;
        }
        if (count > most_arguments) {
            break;
        }
        argument_vector[count++] = argument_text + out;
        bool quoted = false;
        while (at < length && tail[at] != '\r' && (quoted || (tail[at] != ' ' && tail[at] != '\t'))) {
            if (tail[at] == '"') {
                quoted = !quoted;
            } else {
                argument_text[out++] = static_cast<char>(tail[at]);
            }
            ++at;
        }
        argument_text[out++] = '\0';
    }
    argument_vector[count] = nullptr;
    return count;
}

}  // namespace

extern "C" {

// Takes DOS's critical error and Ctrl-C for this run. The vectors need no
// restoring: DOS saved both in the PSP at the start and puts them back when
// the program ends, whichever way it ends.
static void take_dos_handlers()
{
    dos::Registers version;
    version.eax = dos::ax_for(dos::function::get_version);
    dos::call(version);
    korvel_dos_version = static_cast<std::uint16_t>(((version.eax & 0xFFu) << 8) | ((version.eax >> 8) & 0xFFu));
    korvel_critical_error_answer = korvel_dos_version >= dos::first_version_that_fails ? 3 : 2;

    dos::Registers set_vector;
    set_vector.eax = dos::ax_for(dos::function::set_interrupt_vector, dos::critical_error_interrupt);
    set_vector.edx = dos::offset_of(reinterpret_cast<const void*>(&korvel_critical_error_handler));
    dos::call(set_vector);
    set_vector.eax = dos::ax_for(dos::function::set_interrupt_vector, dos::break_interrupt);
    set_vector.edx = dos::offset_of(reinterpret_cast<const void*>(&korvel_break_handler));
    dos::call(set_vector);
}

[[noreturn]] void korvel_dos_start()
{
    take_dos_handlers();
    for (void (**constructor)() = __init_array_start; constructor != __init_array_end; ++constructor) {
        (*constructor)();
    }
    const int argc = build_arguments();
    const int status = main(argc, argument_vector);

    // Terminate with a return code: AL is the status the parent sees.
    dos::Registers registers;
    registers.eax = dos::ax_for(dos::function::terminate, static_cast<std::uint32_t>(status));
    for (;;) {
        dos::call(registers);
    }
}

// Abnormal termination: the process ends at once with status 255, the
// status of korvel's failures; nothing more is written.
[[noreturn]] void abort()
{
    dos::Registers registers;
    registers.eax = dos::ax_for(dos::function::terminate, 255);
    for (;;) {
        dos::call(registers);
    }
}

}  // extern "C"
