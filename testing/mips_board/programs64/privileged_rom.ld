/* Kernel-mode test programs for the MIPS64 board core: one image at the reset vector (kseg1),
   loaded as raw bytes at physical 0x1FC00000. */
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
    . = 0xFFFFFFFFBFC00000;
    .text : { *(.text*) *(.rodata*) *(.data*) }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.MIPS.options) *(.pdr) *(.comment)
                  *(.gnu.attributes) *(.note*) *(.bss*) *(.sbss*) }
}
