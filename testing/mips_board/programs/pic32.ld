/* The PIC32 flash program: its reset entry in boot flash at the reset vector (kseg1), the rest in
   program flash (kseg0), its variables and stack in RAM below the row staging buffer that flash
   programming uses at physical 0x1000. Nothing is initialised data: only flash is programmed. */
OUTPUT_ARCH(mips)
ENTRY(_reset)

SECTIONS
{
    .boot 0xBFC00000 : { KEEP(*(.boot)) }
    .text 0x9D000000 : {
        *(.text .text.*)
        *(.rodata .rodata.* .rodata1)
    }
    .bss 0x80000100 (NOLOAD) : {
        _bss_start = .;
        *(.sbss .sbss.* .bss .bss.* COMMON)
        . = ALIGN(4);
        _bss_end = .;
    }
    _stack_top = 0x80000800;
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.pdr) *(.gnu.attributes) }
}
ASSERT(_bss_end <= _stack_top - 0x200, "the PIC32 program's variables reach its stack")
