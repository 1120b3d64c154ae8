/* Bare-metal programs for the simulated MIPS board: linked into kseg0 from 0x80001000 (physical
   0x1000 on), with their stack inside the image, so they need only the RAM they load into. The
   data starts on a page of its own: the board's Unicorn CPU takes every store to a page holding
   translated code on its slow path (it looks for code to throw away), and the programs store to
   their globals all the time. */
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
    .data ALIGN(0x1000) : { *(.data .data.* .sdata .sdata.*) }
    .bss (NOLOAD) : {
        _bss_start = .;
        *(.sbss .sbss.* .bss .bss.* COMMON)
        . = ALIGN(16);
        _bss_end = .;
    }
    /* The stack's top must be inside the image: a loaded PT_LOAD segment covers it. */
    .stack : {
        . = ALIGN(16);
        _stack_bottom = .;
        . += 0x4000;
        _stack_top = .;
        LONG(0)
    }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.pdr) *(.gnu.attributes) }
}
