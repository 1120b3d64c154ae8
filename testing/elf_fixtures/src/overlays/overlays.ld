/* A bare-metal program with two overlay areas: the OVERLAY statements place their sections at
   one address each (ld gives every overlay section a load segment of its own, at the same
   virtual address as the others of its statement and one after another in load memory). */
ENTRY(_start)
SECTIONS
{
  . = 0x80010000;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  OVERLAY 0x80020000 : AT (0x80030000)
  {
    .overlay_a { *(.overlay_a) }
    .overlay_b { *(.overlay_b) }
  }
  OVERLAY 0x80024000 : AT (0x80034000)
  {
    .overlay_c { *(.overlay_c) }
    .overlay_d { *(.overlay_d) }
    .overlay_e { *(.overlay_e) }
  }
  .data 0x80040000 : AT (0x80038000) { *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes) }
}
