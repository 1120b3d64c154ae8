# A DWARF version 1 ".debug" section written entry by entry, assembled big-endian and
# little-endian. Each entry is its length, its tag and its attributes (name = number * 16 +
# form); the first attribute is the sibling reference (0x0012). Labels name the entries, so that
# dwarf1_entries.expected can name them too. Forms: 1 address, 2 reference, 3 block2, 4 block4,
# 5 data2, 6 data4, 7 data8, 8 string.

        .section .debug,"",@progbits
.Ldebug:

# The unit: its children follow it, its sibling is the end.
unit:   .4byte unit_end - unit
        .2byte 0x0011                   # source_file
        .2byte 0x0012
        .4byte finish - .Ldebug
        .2byte 0x0038                   # name
        .asciz "unit.c"
        .2byte 0x0111                   # low_pc
        .4byte 0x00400000
        .2byte 0x0121                   # high_pc
        .4byte 0x00400100
        .2byte 0x0136                   # language (data4)
        .4byte 0x00000001
        .2byte 0x0106                   # stmt_list (data4)
        .4byte 0x00000000
        .2byte 0x01b8                   # comp_dir
        .asciz "/src"
        .2byte 0x0258                   # producer
        .asciz ""
unit_end:

# A global variable: external, with a location block, a fundamental type and a long constant.
counter: .4byte counter_end - counter
        .2byte 0x0007                   # global_variable
        .2byte 0x0012
        .4byte local - .Ldebug
        .2byte 0x0038
        .asciz "counter"
        .2byte 0x0023                   # location (block2)
        .2byte 3
        .byte 0x03, 0x01, 0x02
        .2byte 0x0055                   # fund_type (data2)
        .2byte 0x0007
        .2byte 0x01c7                   # const_value (data8)
        .8byte 0x0123456789abcdef
counter_end:

# A local variable: the same kind, not external; a block4 constant.
local:  .4byte local_end - local
        .2byte 0x000c                   # local_variable
        .2byte 0x0012
        .4byte function - .Ldebug
        .2byte 0x0038
        .asciz "i"
        .2byte 0x01c4                   # const_value (block4)
        .4byte 2
        .byte 0xaa, 0xbb
        .2byte 0x0072                   # user_def_type (reference)
        .4byte structure - .Ldebug
local_end:

# A function with a producer's address-space attribute, then a producer's address attribute
# whose number has no code (reported once, its value still skipped), then its name.
function: .4byte function_end - function
        .2byte 0x0006                   # global_function
        .2byte 0x0012
        .4byte structure - .Ldebug
        .2byte 0x2005                   # address_space (data2)
        .2byte 0x0003
        .2byte 0x8041                   # producer address attribute
        .4byte 0x00400040
        .2byte 0x0038
        .asciz "main"
        .2byte 0x0121                   # high_pc only
        .4byte 0x00400080
function_end:

# A structure, and a padding entry before its member.
structure: .4byte structure_end - structure
        .2byte 0x0013                   # structure_type
        .2byte 0x0012
        .4byte padding - .Ldebug
        .2byte 0x00b6                   # byte_size (data4)
        .4byte 8
structure_end:
padding: .4byte padding_end - padding
        .2byte 0x0000                   # padding
        .2byte 0x0000
padding_end:
member: .4byte member_end - member
        .2byte 0x000d                   # member
        .2byte 0x0012
        .4byte strings - .Ldebug
        .2byte 0x0038
        .asciz "x"
        .2byte 0x0055
        .2byte 0x0008
member_end:

# Tags without a kind, and a producer's template tag.
strings: .4byte strings_end - strings
        .2byte 0x0012                   # string_type
        .2byte 0x0012
        .4byte odd_tag - .Ldebug
strings_end:
odd_tag: .4byte odd_tag_end - odd_tag
        .2byte 0x4000
        .2byte 0x0012
        .4byte template - .Ldebug
odd_tag_end:
template: .4byte template_end - template
        .2byte 0x8002                   # function_template
        .2byte 0x0012
        .4byte unknown - .Ldebug
        .2byte 0x0038
        .asciz "max"
template_end:

# An attribute whose number has no code and whose pair is not accepted: reported twice, and its
# value (4 bytes) is not skipped but read as two padding names (0x0000), which are not reported.
unknown: .4byte unknown_end - unknown
        .2byte 0x000a                   # label
        .2byte 0x0012
        .4byte null - .Ldebug
        .2byte 0x2006
        .4byte 0x00000000
unknown_end:

# A null entry ends the unit's children.
null:   .4byte 4

# Last: a block4 whose length passes the section.
bad_block: .4byte bad_block_end - bad_block
        .2byte 0x000b                   # lexical_block
        .2byte 0x0012
        .4byte finish - .Ldebug
        .2byte 0x01c4
        .4byte 0x00001000
        .byte 1, 2
bad_block_end:
finish:
