/* 64-bit programs for the board's MIPS64 core, linked in ckseg0 (physical 0x1000 on). */
OUTPUT_ARCH(mips)
ENTRY(__start)
SECTIONS
{
    . = 0xFFFFFFFF80001000;
    .text : { *(.text*) *(.rodata*) }
    .data : { *(.data*) }
    .bss : { __bss_start = .; *(.bss*) *(.sbss*) *(COMMON) . = ALIGN(8); __bss_end = .; }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.MIPS.options) *(.pdr) *(.comment)
                  *(.gnu.attributes) *(.note*) }
}
