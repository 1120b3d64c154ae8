/* The DBU debug monitor, linked where it runs: the DMXSEG. Only the image's own section is
   kept; the toolchain's notes and ABI records do not belong to it. */
OUTPUT_ARCH(mips)
ENTRY(dbu_monitor_debug_vector)
SECTIONS
{
  . = 0xFFFFFFFFFF200000;
  .text : { *(.text) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.MIPS.options) *(.gnu.attributes) *(.pdr)
                *(.note*) *(.comment) *(.data) *(.bss) }
}
