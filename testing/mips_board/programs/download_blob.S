/* One MiB of varied initialised data for the program-load benchmark: words of a linear
   congruential sequence, so that no two neighbouring blocks are alike. */
    .data
    .globl download_blob
    .align 4
download_blob:
    .set blob_value, 0x12345678
    .rept 0x40000
    .word blob_value
    .set blob_value, (blob_value * 1103515245 + 12345) & 0xFFFFFFFF
    .endr
