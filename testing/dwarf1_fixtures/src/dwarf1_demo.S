# The code of dwarf1_demo.c, written by hand with a label at each source line, and its DWARF
# version 1 description: ".debug" entries and the ".line" table. Assembled with --defsym
# .Lgnu_producer=1 the unit names a GNU producer; else it names another one and a second unit
# follows (dwarf1_extra.inc), so that the program has two units and two line tables. With
# .Lsecond_unit=1 as well, a GNU program has the second unit too.
    .include "dwarf1.inc"

    .set noreorder
    .text
.Ltext_start:
    .globl _start
_start:
    la      $sp, _stack_top
    jal     main
    addiu   $sp, $sp, -16
dwarf1_halt:
    b       dwarf1_halt
    nop

# int derived::get()
    .globl derived_get
derived_get:
dwarf1_demo_line_11:
    addiu   $sp, $sp, -8
dwarf1_demo_line_12:
    lh      $v0, 4($a0)
dwarf1_demo_line_13:
    jr      $ra
    addiu   $sp, $sp, 8
.Lcode_get_end:

# static int square(int v)
square:
dwarf1_demo_line_14:
    addiu   $sp, $sp, -8
dwarf1_demo_line_15:
    mul     $t0, $a0, $a0
    sw      $t0, 0($sp)
dwarf1_demo_line_16:
    lw      $v0, 0($sp)
dwarf1_demo_line_17:
    jr      $ra
    addiu   $sp, $sp, 8
.Lcode_square_end:

# int main(void)
    .globl main
main:
dwarf1_demo_line_19:
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
dwarf1_demo_line_20:
    li      $s0, 3
dwarf1_demo_line_21:
    la      $t0, counter
    lw      $a0, 0($t0)
    jal     square
    nop
    la      $t0, counter
    sw      $v0, 0($t0)
dwarf1_demo_line_23:
    li      $t1, 1
    sw      $t1, 16($sp)
dwarf1_demo_line_24:
    lw      $t1, 16($sp)
    la      $t0, counter
    lw      $t2, 0($t0)
    addu    $t2, $t2, $t1
    sw      $t2, 0($t0)
dwarf1_demo_line_26:
    la      $t0, counter
    lw      $t2, 0($t0)
    addu    $t2, $t2, $t2
    sw      $t2, 0($t0)
dwarf1_demo_line_28:
    la      $t0, counter
    lw      $v0, 0($t0)
    lw      $ra, 20($sp)
dwarf1_demo_line_29:
    jr      $ra
    addiu   $sp, $sp, 24
.Lcode_main_end:

# int twice(int n)
    .globl twice
twice:
dwarf1_demo_line_30:
    move    $v0, $a0
dwarf1_demo_line_31:
    addu    $v0, $v0, $a0
dwarf1_demo_line_32:
    jr      $ra
    nop
.Lcode_twice_end:
.Ltext_end:
    .globl dwarf1_demo_end
dwarf1_demo_end:

    .data
    .align 2
    .globl counter
counter:
    .word 5
    .globl table
table:
    .space 48
    .globl base_count
base_count:
    .word 2
    .globl origin
origin:
    .word 0
    .globl message
message:
    .word 0
    .globl status_reg
status_reg:
    .word 0
    .globl anchor
anchor:
    .word 3, 4
    .globl kinds
kinds:
    .space 80

# The unit's line table: one row per line with code, then the row of line 0 at the unit's end.
    .section .line
.Lline_table:
    .4byte .Lline_table_end - .Lline_table
    .4byte .Ltext_start
    line_row 11, 0xffff, dwarf1_demo_line_11, .Ltext_start
    line_row 12, 5, dwarf1_demo_line_12, .Ltext_start
    line_row 13, 0xffff, dwarf1_demo_line_13, .Ltext_start
    line_row 14, 0xffff, dwarf1_demo_line_14, .Ltext_start
    line_row 15, 5, dwarf1_demo_line_15, .Ltext_start
    line_row 16, 5, dwarf1_demo_line_16, .Ltext_start
    line_row 17, 0xffff, dwarf1_demo_line_17, .Ltext_start
    line_row 19, 0xffff, dwarf1_demo_line_19, .Ltext_start
    line_row 20, 5, dwarf1_demo_line_20, .Ltext_start
    line_row 21, 5, dwarf1_demo_line_21, .Ltext_start
    line_row 23, 9, dwarf1_demo_line_23, .Ltext_start
    line_row 24, 9, dwarf1_demo_line_24, .Ltext_start
    line_row 26, 5, dwarf1_demo_line_26, .Ltext_start
    line_row 28, 5, dwarf1_demo_line_28, .Ltext_start
    line_row 29, 0xffff, dwarf1_demo_line_29, .Ltext_start
    line_row 30, 0xffff, dwarf1_demo_line_30, .Ltext_start
    line_row 31, 5, dwarf1_demo_line_31, .Ltext_start
    line_row 32, 0xffff, dwarf1_demo_line_32, .Ltext_start
    line_row 0, 0xffff, .Ltext_end, .Ltext_start
.Lline_table_end:

    .section .debug
.Ldebug_start:
    entry .Lcu, 0x0011, .Lcu_next
    at_name "dwarf1_demo.c"
.ifdef .Lgnu_producer
    at_producer "GNU C++ 2.7.2.3"
.else
    at_producer "XQ hand assembler 1.0"
.endif
    at_language 4
    at_comp_dir "/work/dwarf1"
    at_stmt_list .Lline_table
    at_low_pc .Ltext_start
    at_high_pc .Ltext_end
    entry_end .Lcu

# enum colour, its enumerators written last to first as a block4 of (value, name) pairs.
    entry .Lcolour, 0x0004, .Lpoint
    at_name "colour"
    at_byte_size 4
    .2byte 0x00f4
    .4byte 2f - 1f
1:  .4byte 4
    .asciz "blue"
    .4byte 2
    .asciz "green"
    .4byte 1
    .asciz "crimson"
    .4byte 1
    .asciz "red"
2:
    entry_end .Lcolour

# struct point
    entry .Lpoint, 0x0013, .Lflags
    at_name "point"
    at_byte_size 8
    entry_end .Lpoint
    entry .Lpoint_x, 0x000d, .Lpoint_y
    at_name "x"
    at_fund_type 0x0007
    at_location_member 0
    entry_end .Lpoint_x
    entry .Lpoint_y, 0x000d, .Lpoint_null
    at_name "y"
    at_fund_type 0x0007
    at_location_member 4
    entry_end .Lpoint_y
    null_entry .Lpoint_null

# struct flags: two bit-fields of one unsigned int
    entry .Lflags, 0x0013, .Lbase
    at_name "flags"
    at_byte_size 4
    entry_end .Lflags
    entry .Lflags_a, 0x000d, .Lflags_b
    at_name "a"
    at_fund_type 0x0009
    at_byte_size 4
    at_bit_offset 29
    at_bit_size 3
    at_location_member 0
    entry_end .Lflags_a
    entry .Lflags_b, 0x000d, .Lflags_null
    at_name "b"
    at_fund_type 0x0009
    at_byte_size 4
    at_bit_offset 24
    at_bit_size 5
    at_location_member 0
    entry_end .Lflags_b
    null_entry .Lflags_null

# class base, with its static member declared inside
    entry .Lbase, 0x0002, .Lderived
    at_name "base"
    at_byte_size 4
    entry_end .Lbase
    entry .Lbase_tag, 0x000d, .Lbase_count
    at_name "tag"
    at_fund_type 0x0007
    at_location_member 0
    entry_end .Lbase_tag
    entry .Lbase_count, 0x000c, .Lbase_null
    at_name "count"
    at_fund_type 0x0007
    at_member .Lbase
    entry_end .Lbase_count
    null_entry .Lbase_null

# class derived : public base, with a nested structure and a member function declared inside
    entry .Lderived, 0x0002, .Lpoint_t
    at_name "derived"
    at_byte_size 8
    entry_end .Lderived
    entry .Lderived_base, 0x001c, .Lderived_extra
    at_user_def_type .Lbase
    at_location_member 0
    entry_end .Lderived_base
    entry .Lderived_extra, 0x000d, .Lnode
    at_name "extra"
    at_fund_type 0x0004
    at_location_member 4
    entry_end .Lderived_extra
    entry .Lnode, 0x0013, .Lderived_get
    at_name "node"
    at_byte_size 4
    at_member .Lderived
    entry_end .Lnode
    entry .Lnode_next, 0x000d, .Lnode_null
    at_name "next"
    .2byte 0x0083
    .2byte 2f - 1f
1:  .byte 1
    .4byte .Lnode - .Ldebug_start
2:
    at_location_member 0
    entry_end .Lnode_next
    null_entry .Lnode_null
    entry .Lderived_get, 0x0006, .Lderived_null
    at_name "get"
    at_fund_type 0x0007
    at_member .Lderived
    entry_end .Lderived_get
    null_entry .Lderived_null

# typedef struct point point_t (backward), later_t (forward), alias_t (of a typedef)
    entry .Lpoint_t, 0x0016, .Llater_t
    at_name "point_t"
    at_user_def_type .Lpoint
    entry_end .Lpoint_t
    entry .Llater_t, 0x0016, .Lalias_t
    at_name "later_t"
    at_user_def_type .Llater
    entry_end .Llater_t
    entry .Lalias_t, 0x0016, .Lpadding
    at_name "alias_t"
    at_user_def_type .Lpoint_t
    entry_end .Lalias_t

# Eight bytes of padding between two siblings.
.Lpadding:
    .4byte 8
    .2byte 0x0000
    .2byte 0x0000

# struct point *, const int &
    entry .Lpoint_ptr, 0x000f, .Lint_ref
    at_user_def_type .Lpoint
    entry_end .Lpoint_ptr
    entry .Lint_ref, 0x0010, .Ltable_type
    .2byte 0x0063
    .2byte 2f - 1f
1:  .byte 3
    .2byte 0x0007
2:
    entry_end .Lint_ref

# int [4][3]: two subscripts of format 0, then the element type (format 8)
    entry .Ltable_type, 0x0001, .Lvla_type
    at_ordering 1
    .2byte 0x00a3
    .2byte 2f - 1f
1:  .byte 0
    .2byte 0x0007
    .4byte 0
    .4byte 3
    .byte 0
    .2byte 0x0007
    .4byte 0
    .4byte 2
    .byte 8
    at_fund_type 0x0007
2:
    entry_end .Ltable_type

# struct point [n]: the upper bound a location (format 1), the element a user type
    entry .Lvla_type, 0x0001, .Lnumber
    at_ordering 1
    .2byte 0x00a3
    .2byte 2f - 1f
1:  .byte 1
    .2byte 0x0007
    .4byte 0
    .2byte 12
    .byte 0x02
    .4byte 29
    .byte 0x04
    .4byte 8
    .byte 0x07
    .byte 0x06
    .byte 8
    at_user_def_type .Lpoint
2:
    entry_end .Lvla_type

# union number
    entry .Lnumber, 0x0017, .Lcallback
    at_name "number"
    at_byte_size 4
    entry_end .Lnumber
    entry .Lnumber_i, 0x000d, .Lnumber_f
    at_name "i"
    at_fund_type 0x0007
    at_location_member 0
    entry_end .Lnumber_i
    entry .Lnumber_f, 0x000d, .Lnumber_null
    at_name "f"
    at_fund_type 0x000e
    at_location_member 0
    entry_end .Lnumber_f
    null_entry .Lnumber_null

# int (*)(int arg, ...)
    entry .Lcallback, 0x0015, .Lmember_ptr
    at_fund_type 0x0007
    entry_end .Lcallback
    entry .Lcallback_arg, 0x0005, .Lcallback_rest
    at_name "arg"
    at_fund_type 0x0007
    entry_end .Lcallback_arg
    entry .Lcallback_rest, 0x0018, .Lcallback_null
    entry_end .Lcallback_rest
    null_entry .Lcallback_null

# struct point derived::*
    entry .Lmember_ptr, 0x001f, .Lkinds
    at_user_def_type .Lpoint
    at_containing_type .Lderived
    entry_end .Lmember_ptr

# One member of each fundamental type, the producer codes of the user range among them.
    entry .Lkinds, 0x0013, .Lcounter
    at_name "kinds"
    at_byte_size 80
    entry_end .Lkinds
    .irp code, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000a, 0x000b, 0x000c, 0x000d, 0x000e, 0x000f, 0x0010, 0x0011, 0x0015, 0x8008, 0x8208, 0x9604, 0xa004, 0x9001
    entry .Lkind_\code, 0x000d, .Lkind_next_\code
    at_name "k_\code"
    at_fund_type \code
    entry_end .Lkind_\code
.Lkind_next_\code:
    .endr
    null_entry .Lkinds_null

# int counter
    entry .Lcounter, 0x0007, .Ltable
    at_name "counter"
    at_fund_type 0x0007
    at_location_addr counter
    entry_end .Lcounter
    entry .Ltable, 0x0007, .Lcount_def
    at_name "table"
    at_user_def_type .Ltable_type
    at_location_addr table
    entry_end .Ltable
# int base::count = 2, its declaration before it
    entry .Lcount_def, 0x0007, .Lorigin
    at_name "count"
    at_fund_type 0x0007
    at_member .Lbase
    at_specification .Lbase_count
    at_location_addr base_count
    entry_end .Lcount_def
# struct point **origin; const char *message; volatile unsigned status_reg;
# const struct point anchor
    entry .Lorigin, 0x0007, .Lmessage
    at_name "origin"
    .2byte 0x0083
    .2byte 2f - 1f
1:  .byte 1, 1
    .4byte .Lpoint - .Ldebug_start
2:
    at_location_addr origin
    entry_end .Lorigin
    entry .Lmessage, 0x0007, .Lstatus_reg
    at_name "message"
    .2byte 0x0063
    .2byte 2f - 1f
1:  .byte 1, 3
    .2byte 0x0001
2:
    at_location_addr message
    entry_end .Lmessage
    entry .Lstatus_reg, 0x0007, .Lanchor
    at_name "status_reg"
    .2byte 0x0063
    .2byte 2f - 1f
1:  .byte 4
    .2byte 0x0009
2:
    at_location_addr status_reg
    entry_end .Lstatus_reg
    entry .Lanchor, 0x0007, .Lanswer
    at_name "anchor"
    .2byte 0x0083
    .2byte 2f - 1f
1:  .byte 3
    .4byte .Lpoint - .Ldebug_start
2:
    at_location_addr anchor
    entry_end .Lanchor
# Constants: a data2, a data8 and a four-byte block; kinds of the file's own.
    entry .Lanswer, 0x000c, .Lbig
    at_name "answer"
    .2byte 0x01c5
    .2byte 42
    at_fund_type 0x0004
    entry_end .Lanswer
    entry .Lbig, 0x000c, .Lword
    at_name "big"
    .2byte 0x01c7
    .8byte 0x123456789
    at_fund_type 0x8008
    entry_end .Lbig
    entry .Lword, 0x000c, .Lget
    at_name "word"
    .2byte 0x01c3
    .2byte 4
    .byte 0x11, 0x22, 0x33, 0x44
    at_fund_type 0x0009
    entry_end .Lword

# int derived::get()
    entry .Lget, 0x0006, .Lsquare
    at_name "get"
    at_fund_type 0x0007
    at_member .Lderived
    at_low_pc derived_get
    at_high_pc .Lcode_get_end
    entry_end .Lget

# static int square(int v)
    entry .Lsquare, 0x0014, .Lmain
    at_name "square"
    at_fund_type 0x0007
    at_low_pc square
    at_high_pc .Lcode_square_end
    entry_end .Lsquare
    entry .Lsquare_v, 0x0005, .Lsquare_r
    at_name "v"
    at_fund_type 0x0007
    at_location_reg 4
    entry_end .Lsquare_v
    entry .Lsquare_r, 0x000c, .Lsquare_null
    at_name "r"
    at_fund_type 0x0007
    at_location_frame 0
    entry_end .Lsquare_r
    null_entry .Lsquare_null

# int main(void): a block, a label, a label without address, twice inlined
    entry .Lmain, 0x0006, .Ltwice
    at_name "main"
    at_fund_type 0x0007
    at_low_pc main
    at_high_pc .Lcode_main_end
    entry_end .Lmain
    entry .Lmain_i, 0x000c, .Lmain_points
    at_name "i"
    at_fund_type 0x0007
    at_location_reg 16
    entry_end .Lmain_i
    entry .Lmain_points, 0x000c, .Lmain_block
    at_name "points"
    at_user_def_type .Lvla_type
    at_location_frame 8
    entry_end .Lmain_points
    entry .Lmain_block, 0x000b, .Lmain_done
    at_low_pc dwarf1_demo_line_23
    at_high_pc dwarf1_demo_line_26
    entry_end .Lmain_block
    entry .Lmain_j, 0x000c, .Lmain_block_null
    at_name "j"
    at_fund_type 0x0007
    at_location_frame 16
    entry_end .Lmain_j
    null_entry .Lmain_block_null
    entry .Lmain_done, 0x000a, .Lmain_nowhere
    at_name "done"
    at_low_pc dwarf1_demo_line_28
    entry_end .Lmain_done
    entry .Lmain_nowhere, 0x000a, .Lmain_twice
    at_name "nowhere"
    entry_end .Lmain_nowhere
    entry .Lmain_twice, 0x001d, .Lmain_null
    at_specification .Ltwice
    at_low_pc dwarf1_demo_line_26
    at_high_pc dwarf1_demo_line_28
    entry_end .Lmain_twice
    null_entry .Lmain_null

# int twice(int n)
    entry .Ltwice, 0x0006, .Llater
    at_name "twice"
    at_fund_type 0x0007
    at_low_pc twice
    at_high_pc .Lcode_twice_end
    entry_end .Ltwice
    entry .Ltwice_n, 0x0005, .Ltwice_null
    at_name "n"
    at_fund_type 0x0007
    at_location_reg 4
    entry_end .Ltwice_n
    null_entry .Ltwice_null

# struct later, which later_t names before it
    entry .Llater, 0x0013, .Lignored_0x0003
    at_name "later"
    at_byte_size 4
    entry_end .Llater
    entry .Llater_v, 0x000d, .Llater_null
    at_name "v"
    at_fund_type 0x0007
    at_location_member 0
    entry_end .Llater_v
    null_entry .Llater_null

# The tags the reader keeps as ignored entries; the function template has a child.
    .irp tag, 0x0003, 0x0008, 0x0009, 0x000e, 0x0012, 0x0019, 0x001a, 0x001b, 0x001e, 0x0020, 0x0021, 0x0022, 0x8003
    entry .Lignored_\tag, \tag, .Lignored_next_\tag
    at_name "ignored_\tag"
    entry_end .Lignored_\tag
.Lignored_next_\tag:
    .endr
    entry .Ltemplate, 0x8002, .Lcu_null
    at_name "templated"
    entry_end .Ltemplate
    entry .Ltemplate_t, 0x0005, .Ltemplate_null
    at_name "t"
    at_fund_type 0x0007
    entry_end .Ltemplate_t
    null_entry .Ltemplate_null
    null_entry .Lcu_null
.Lcu_next:

.ifndef .Lgnu_producer
    .include "dwarf1_extra.inc"
.else
.ifdef .Lsecond_unit
    .include "dwarf1_extra.inc"
.endif
.endif
