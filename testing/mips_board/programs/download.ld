/* The program-load fixtures: linked into kseg0 from 0x80001000 as the board's programs are, but
   with .bss (and the stack above it) left to the loader: a load that asks for it zero-fills it. */
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
    . = 0x80001000;
    .text : {
        *(.text.start)
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.* .rodata1) }
    .data : { *(.data .data.* .sdata .sdata.*) }
    .bss : {
        _bss_start = .;
        *(.sbss .sbss.* .bss .bss.* COMMON)
        . = ALIGN(16);
        _bss_end = .;
        . += 0x4000;
        _stack_top = .;
    }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.pdr) *(.gnu.attributes) }
}
