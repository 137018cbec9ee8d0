// The int 21h gate of korvel.exe: the one way its code calls DOS.
#include "platform/dos/dos_call.hpp"

// korvel_dos_call: the int 21h gate, called as
//   void korvel_dos_call(Registers* registers)
// with the argument on the stack above a 32-bit return address. It saves
// every 32-bit register, loads EAX..EDI from the record, calls DOS with the
// carry flag clear (a DOS that lacks a function leaves it so), and stores
// EAX..EDI and FLAGS back. ESP's upper half is cleared after the
// call, should DOS have changed it.
asm(R"(
    .pushsection .text.korvel_dos_call,"ax",@progbits
    .code16
    .globl korvel_dos_call
korvel_dos_call:
    pushal
    movl 36(%esp), %ebp
    movl 0(%ebp), %eax
    movl 4(%ebp), %ebx
    movl 8(%ebp), %ecx
    movl 12(%ebp), %edx
    movl 16(%ebp), %esi
    movl 20(%ebp), %edi
    pushl %ebp
    clc
    int $0x21
    pushfw
    andl $0xFFFF, %esp
    xchgl %ebp, 2(%esp)
    movl %eax, 0(%ebp)
    movl %ebx, 4(%ebp)
    movl %ecx, 8(%ebp)
    movl %edx, 12(%ebp)
    movl %esi, 16(%ebp)
    movl %edi, 20(%ebp)
    popw %ax
    movzwl %ax, %eax
    movl %eax, 24(%ebp)
    addl $4, %esp
    cld
    popal
    retl
    .popsection

    .code16gcc
)");
