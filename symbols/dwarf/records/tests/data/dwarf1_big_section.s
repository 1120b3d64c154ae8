# A big-endian DWARF version 1 ".debug" section of exactly 64 KiB whose first entry is 256 bytes
# long: read in little-endian order that length is 0x10000, no larger than the section, so only
# the file's byte order tells how to read it. A unit, a function inside it, and padding to the
# end.

        .section .debug,"",@progbits
.Ldebug:
unit:   .4byte 0x100
        .2byte 0x0011                   # source_file
        .2byte 0x0012
        .4byte padding - .Ldebug        # sibling
        .2byte 0x0038                   # name
        .asciz "big.c"
        .2byte 0x0111                   # low_pc
        .4byte 0x00400000
        .space 0x100 - (. - unit)
function: .4byte function_end - function
        .2byte 0x0006                   # global_function
        .2byte 0x0012
        .4byte padding - .Ldebug
        .2byte 0x0038
        .asciz "f"
function_end:
padding: .4byte 0x10000 - (padding - .Ldebug)
        .2byte 0x0000
        .space 0x10000 - (. - .Ldebug)
