/* A freestanding i386 Linux program for register, memory and run-control tests: it loads known
   values into the general registers, stops at a trap of its own, then calls fixture_tick a known
   number of times and exits with the count of calls as its status. Given any argument, it spins
   in fixture_spin after the calls instead of exiting, for interrupt tests. */

#define FIXTURE_TICKS 5

    .text
    .globl _start
    .type _start, @function
_start:
    movl (%esp), %eax
    movl %eax, fixture_argc
    call fixture_load_registers
    .globl fixture_trap
fixture_trap:
    int3
    .globl fixture_after_trap
fixture_after_trap:
    movl $FIXTURE_TICKS, %esi
1:  call fixture_tick
    decl %esi
    jnz 1b
    call fixture_done
    cmpl $1, fixture_argc
    jne fixture_spin
    movl $1, %eax
    movl fixture_ticks, %ebx
    int $0x80
    .size _start, . - _start

    /* Spins until the debugger stops it. */
    .globl fixture_spin
    .type fixture_spin, @function
fixture_spin:
    incl fixture_spins
    jmp fixture_spin
    .size fixture_spin, . - fixture_spin

    /* Leaves the known values in every general register but esp; returns to the trap. */
    .globl fixture_load_registers
    .type fixture_load_registers, @function
fixture_load_registers:
    movl $0x0a0b0c0d, %eax
    movl $0x11223344, %ebx
    movl $0x55667788, %ecx
    movl $0x99aabbcc, %edx
    movl $0xdeadbeef, %esi
    movl $0x01234567, %edi
    movl $0x89abcdef, %ebp
    .globl fixture_registers_loaded
fixture_registers_loaded:
    ret
    .size fixture_load_registers, . - fixture_load_registers

    .globl fixture_tick
    .type fixture_tick, @function
fixture_tick:
    incl fixture_ticks
    ret
    .size fixture_tick, . - fixture_tick

    .globl fixture_done
    .type fixture_done, @function
fixture_done:
    movl fixture_ticks, %eax
    ret
    .size fixture_done, . - fixture_done

    .data
    .globl fixture_argc
fixture_argc:
    .long 0
    .globl fixture_ticks
fixture_ticks:
    .long 0
    .globl fixture_spins
fixture_spins:
    .long 0
    /* 4096 known bytes: byte i is (7 * i + 3) mod 256. */
    .globl fixture_data
    .type fixture_data, @object
    .balign 16
fixture_data:
    .set i, 0
    .rept 4096
    .byte (7 * i + 3) & 0xff
    .set i, i + 1
    .endr
    .size fixture_data, . - fixture_data
    .globl fixture_text
    .type fixture_text, @object
fixture_text:
    .asciz "gdb fixture text"
    .size fixture_text, . - fixture_text
    .section .note.GNU-stack, "", @progbits
