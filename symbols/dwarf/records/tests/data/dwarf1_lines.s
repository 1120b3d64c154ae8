# A DWARF version 1 ".line" section, assembled big-endian and little-endian: one unit's line
# table with three entries (one without a position), one without entries, and a last one whose
# length claims two entries where the section holds one.

        .section .line,"",@progbits
first:  .4byte first_end - first
        .4byte 0x00400000               # base address
        .4byte 7                        # line
        .2byte 3                        # position
        .4byte 0x10                     # address delta
        .4byte 8
        .2byte 0xffff                   # no position
        .4byte 0x18
        .4byte 12345
        .2byte 120
        .4byte 0x40
first_end:
empty:  .4byte 8
        .4byte 0x00400100
cut:    .4byte 8 + 2 * 10
        .4byte 0x00400200
        .4byte 99
        .2byte 0
        .4byte 4
