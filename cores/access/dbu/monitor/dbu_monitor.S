/*
 * The DBU debug monitor: the program a halted MIPS64 release-6 thread runs in debug mode out of
 * its DMXSEG. The host writes a command into the command block and sets its ready bit; the
 * monitor sets busy, carries the command out, writes the response code (and the DExcCode of an
 * exception that re-entered debug mode) into the low byte and clears ready.
 *
 * The image travels through the DMXSEG as 32-bit words and has to run on cores of either byte
 * order, so it holds nothing but instruction words and .word data, and every value the host
 * sees is written as 32-bit words, the low word of a doubleword at the lower address. Byte and
 * halfword lanes of the host's words are found through s2 (0 on a little-endian core, 3 on a
 * big-endian one).
 *
 * Nothing here refers to an absolute address but the fixed segment registers (drseg): the code
 * finds its DMXSEG through PC-relative instructions, and the command dispatcher takes the DMXSEG
 * base as an argument, so the image serves commands wherever it is loaded.
 *
 * Registers while a command runs:
 *   s0 DMXSEG base      s1 command word      s2 byte-lane mask    s3 element count
 *   s4 address/index    s5 element size      s6 type              s7 element buffer
 *   gp what the caller does next (ACTION_*)   fp link of dbu_monitor_serve
 *   t8 link of the register accessors         t9 link of run_instruction_buffer
 * Handlers are entered by branches and end at `succeed` or `reject`; helpers are called with
 * balc and keep to the registers their comment names.
 *
 * Response 3 ("unknown type") answers every request the monitor cannot carry out as posted: a
 * type it does not serve with that command, a register the type does not have, a size code
 * above 4, more data than the buffer holds, a malformed register list or compressed stream.
 */

        .set    mips64r6
        .set    virt
        .set    msa
        .set    eva
        .set    hardfloat
        .set    noat
        .set    reorder

/* Header and host-shared constants. */
#define MONITOR_ID              0x4E4F4D44
#define MONITOR_VERSION         0x0B010200
#define INSTRUCTION_GUARD       0x46554249
#define DATA_GUARD_LOW          0x47465542
#define DATA_GUARD_HIGH         0x44524155

/* DMXSEG offsets. 0x008-0x1F7 is the save area; the host keeps it across a reload. */
#define COMPRESSION_MARKER      0x008
#define SCRATCH                 0x010
#define ENTRY_LEVEL             0x018
#define GPR_SLOTS               0x020   /* r0..r31, one doubleword each */
#define PC_SLOT                 0x120   /* DEPC at entry; DEPC again at DERET */
#define FLAGS_SLOT              0x128   /* what has to be put back (FLAG_*) */
#define STATUS_SLOT             0x130
#define CONFIG5_SLOT            0x138
#define TLB_SLOTS               0x140   /* EntryHi, EntryLo0, EntryLo1, PageMask, Index,
                                           GuestCtl1, MemoryMapID of a TLB command */
#define STOP_MASK               0x1F8
#define GUARD                   0x1FC
#define VECTOR                  0x200
#define COMMAND                 0xFC0
#define ADDRESS                 0xFC4
#define COUNT                   0xFCC
#define IMMEDIATE               0xFD0
#define CODE_FLAG               0xFD4
#define CACHE_LINE_SIZE         0xFD4
#define CACHE_OPERATION         0xFD8
#define CACHE_FLAGS             0xFDC
#define PROBE_RESULT            0xFDC
#define INSTRUCTION_BUFFER      0xFE0   /* just past the command block */
#define DERET_AT                0x29E8
#define DATA                    0x2D00
#define DATA_GUARD              0x3D00
#define IMAGE_END               0x3D08

/* Most the data buffer can hold (the larger of its two sizes) and the immediate data. */
#define DATA_LIMIT              16384
#define IMMEDIATE_LIMIT         16

/* Command codes, types and response codes of the command word. */
#define CMD_READ                1
#define CMD_WRITE               2
#define CMD_READ_IMMEDIATE      3
#define CMD_WRITE_IMMEDIATE     4
#define CMD_RESUME              5
#define CMD_CACHE               6
#define CMD_TLB_PROBE           7
#define CMD_FREEZE              8
#define CMD_READ_MANY           9
#define CMD_WRITE_MANY          10

#define TYPE_GPR                1
#define TYPE_PC                 2
#define TYPE_TLB                4
#define TYPE_CP0                10
#define TYPE_CP1                12
#define TYPE_CP1C               13
#define TYPE_FLOAT              18
#define TYPE_DOUBLE             19
#define TYPE_MEMORY             25
#define TYPE_MSA_W              39
#define TYPE_MSA_CONTROL        40
#define TYPE_GUEST_TLB          98
#define TYPE_GUEST_CP0          99

#define RESPONSE_SUCCESS        0
#define RESPONSE_REENTRY        1
#define RESPONSE_UNKNOWN_COMMAND 2
#define RESPONSE_UNKNOWN_TYPE   3

/* What dbu_monitor_serve asks its caller to do once the response is written. */
#define ACTION_NOTHING_POSTED   -1
#define ACTION_NONE             0
#define ACTION_FREEZE           1
#define ACTION_RESUME           2

/* FLAGS_SLOT bits. */
#define FLAG_COUNT_DM           1       /* Debug.CountDM was cleared at entry */
#define FLAG_UNITS              2       /* Status and Config5 changed for FPU or MSA access */
#define FLAG_ROOT_TLB           4       /* root TLB registers saved in TLB_SLOTS */
#define FLAG_GUEST_TLB          8       /* guest TLB registers saved in TLB_SLOTS */
#define FLAG_MMID               16      /* ... MemoryMapID among them */
#define FLAG_GUESTCTL1          32      /* ... GuestCtl1 among them */

/* Register access descriptors (see access_table). */
#define ACCESS_SELECT           1       /* index = register + 32 * select */
#define ACCESS_FPU              2       /* needs Status.CU1 */
#define ACCESS_MSA              4       /* needs Config5.MSAEn */

/* The debug segment: the thread's VC control word 1, which stops the thread when 0. */
#define DRSEG_UPPER             0xFF30
#define VC_CONTROL1             0x0000

/* CP0 bits. */
#define STATUS_CU1_UPPER        0x2000  /* bit 29 */
#define CONFIG5_MSAEN_UPPER     0x0800  /* bit 27 */
#define DEBUG_COUNTDM_BIT       25
#define DEBUG_DEXCCODE_BIT      10
#define CONFIG3_VZ_BIT          23

/* A doubleword the host sees, as two words (low word first). */
        .macro  load64 rd, offset, base, temp
        lwu     \rd, \offset(\base)
        lwu     \temp, \offset + 4(\base)
        dsll32  \temp, \temp, 0
        or      \rd, \rd, \temp
        .endm

        .macro  store64 rs, offset, base, temp
        sw      \rs, \offset(\base)
        dsrl32  \temp, \rs, 0
        sw      \temp, \offset + 4(\base)
        .endm

/* Root or guest CP0 moves. */
        .macro  cp0_read guest, rt, rd, sel
        .if     \guest
        dmfgc0  \rt, $\rd, \sel
        .else
        dmfc0   \rt, $\rd, \sel
        .endif
        .endm

        .macro  cp0_write guest, rt, rd, sel
        .if     \guest
        dmtgc0  \rt, $\rd, \sel
        .else
        dmtc0   \rt, $\rd, \sel
        .endif
        .endm

/* The same for 32-bit registers. */
        .macro  cp0_read32 guest, rt, rd, sel
        .if     \guest
        mfgc0   \rt, $\rd, \sel
        .else
        mfc0    \rt, $\rd, \sel
        .endif
        .endm

        .macro  cp0_write32 guest, rt, rd, sel
        .if     \guest
        mtgc0   \rt, $\rd, \sel
        .else
        mtc0    \rt, $\rd, \sel
        .endif
        .endm

        .text
        .globl  dbu_monitor_start
dbu_monitor_start:
        .word   MONITOR_ID
        .word   MONITOR_VERSION
        .org    STOP_MASK
        .word   0
        .word   INSTRUCTION_GUARD

/*
 * Debug exception vector. With the entry level 0 this is a fresh entry: save every GPR and
 * DEPC and serve commands. Otherwise an exception of a command brought the thread back: answer
 * the command with the DExcCode and serve the next one.
 */
        .org    VECTOR
        .globl  dbu_monitor_debug_vector
dbu_monitor_debug_vector:
        dmtc0   $1, $31, 0              /* DESAVE */
        lapc    $1, dbu_monitor_start
        sd      $2, SCRATCH($1)
        lw      $2, ENTRY_LEVEL($1)
        bnezc   $2, reentry
        sd      $0, FLAGS_SLOT($1)
        ld      $2, SCRATCH($1)
/*
 * The program's state into the save area: $1 holds the DMXSEG base, DESAVE the program's $1,
 * DEPC its PC, and FLAGS_SLOT is already what has to be put back.
 */
save_program:
        .irp    r, 2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        sd      $\r, GPR_SLOTS + 8 * \r($1)
        .endr
        dmfc0   $2, $31, 0
        sd      $2, GPR_SLOTS + 8($1)
        sd      $0, GPR_SLOTS($1)
        dmfc0   $2, $24, 0              /* DEPC */
        sd      $2, PC_SLOT($1)
        move    $s0, $1
        balc    byte_lanes
        beqzc   $s2, 1f
        balc    swap_saved_words
        /* From here on an exception is one of a command, and the save area is the host's. */
1:      li      $t0, 1
        sw      $t0, ENTRY_LEVEL($s0)
        sw      $0, ENTRY_LEVEL + 4($s0)
        balc    stop_count
        bc      monitor_wait

reentry:
        move    $s0, $1
        balc    byte_lanes
        balc    put_back_context
        mfc0    $t0, $23, 0             /* Debug */
        ext     $t1, $t0, DEBUG_DEXCCODE_BIT, 5
        lw      $s1, COMMAND($s0)
        bgezc   $s1, monitor_wait
        sll     $t1, $t1, 3
        ori     $t1, $t1, RESPONSE_REENTRY
        ins     $s1, $0, 0, 8
        ins     $s1, $0, 31, 1
        or      $s1, $s1, $t1
        sync
        sw      $s1, COMMAND($s0)
        sync
        /* fall through */

monitor_wait:
        lw      $t0, COMMAND($s0)
        bgezc   $t0, monitor_wait
        balc    stop_count
        move    $a0, $s0
        balc    dbu_monitor_serve
        li      $t0, ACTION_FREEZE
        beqc    $v0, $t0, freeze
        li      $t0, ACTION_RESUME
        beqc    $v0, $t0, resume
        bc      monitor_wait

/*
 * The thread stops itself; the host lets it go on by writing 1 to the same word. Meanwhile any
 * number of other VPs of the cluster may enter debug mode and fill the save area with their own
 * state, so while it waits this VP keeps its program's state in its own registers, as on its way
 * back to the program (the GPRs in place, the PC in DEPC, $1 in DESAVE), and saves it again as
 * on a fresh entry once it is let go. Of the flags only FLAG_COUNT_DM outlives a command; which
 * of the two waits the thread takes keeps it.
 */
freeze:
        load64  $t0, PC_SLOT, $s0, $t1
        dmtc0   $t0, $24, 0             /* DEPC */
        beqzc   $s2, 1f
        balc    swap_saved_words
1:      ld      $t0, GPR_SLOTS + 8($s0)
        dmtc0   $t0, $31, 0             /* DESAVE */
        ehb
        move    $1, $s0
        .irp    r, 2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        ld      $\r, GPR_SLOTS + 8 * \r($1)
        .endr
        ld      $1, FLAGS_SLOT($1)
        andi    $1, $1, FLAG_COUNT_DM
        bnezc   $1, 2f
        lui     $1, DRSEG_UPPER
        sync
        sw      $0, VC_CONTROL1($1)
        sync
        lapc    $1, dbu_monitor_start
        sd      $0, FLAGS_SLOT($1)
        bc      save_program
2:      lui     $1, DRSEG_UPPER
        sync
        sw      $0, VC_CONTROL1($1)
        sync
        lapc    $1, dbu_monitor_start
        sd      $2, SCRATCH($1)
        li      $2, FLAG_COUNT_DM
        sd      $2, FLAGS_SLOT($1)
        ld      $2, SCRATCH($1)
        bc      save_program

/*
 * Back to the program: CP0 as found, the saved registers in the core's own byte order, and the
 * last steps before DERET in resume_tail, where the host takes the thread over.
 */
resume:
        ld      $t0, FLAGS_SLOT($s0)
        andi    $t1, $t0, FLAG_COUNT_DM
        beqzc   $t1, 1f
        mfc0    $t1, $23, 0
        li      $t2, 1
        ins     $t1, $t2, DEBUG_COUNTDM_BIT, 1
        mtc0    $t1, $23, 0
1:      sd      $0, FLAGS_SLOT($s0)
        load64  $t0, PC_SLOT, $s0, $t1
        dmtc0   $t0, $24, 0
        sw      $0, ENTRY_LEVEL($s0)
        sw      $0, ENTRY_LEVEL + 4($s0)
        beqzc   $s2, 2f
        balc    swap_saved_words
2:      ld      $t0, GPR_SLOTS + 8($s0)
        dmtc0   $t0, $31, 0             /* DESAVE holds the program's $1 */
        ehb
        move    $1, $s0
        bc      resume_tail

/*
 * The command dispatcher: serves the command posted in the command block of the DMXSEG at a0.
 * Returns in v0 what the caller has to do next (ACTION_*); ACTION_NOTHING_POSTED when the
 * ready bit was clear. Uses every GPR but sp, k0 and k1.
 */
        .globl  dbu_monitor_serve
dbu_monitor_serve:
        move    $fp, $ra
        move    $s0, $a0
        lw      $s1, COMMAND($s0)
        bltzc   $s1, 1f
        li      $v0, ACTION_NOTHING_POSTED
        jrc     $fp
1:      lui     $t0, 0x4000             /* busy */
        or      $s1, $s1, $t0
        sw      $s1, COMMAND($s0)
        sync
        balc    byte_lanes
        li      $gp, ACTION_NONE
        ext     $s6, $s1, 8, 16
        ext     $t0, $s1, 24, 3
        li      $s5, 0                  /* size codes 5 to 7 leave no element size */
        sltiu   $t1, $t0, 5
        beqzc   $t1, 2f
        li      $s5, 1
        sllv    $s5, $s5, $t0
2:      load64  $s4, ADDRESS, $s0, $t1
        lwu     $s3, COUNT($s0)
        andi    $t0, $s1, 0xFF
        li      $t1, CMD_READ
        beqc    $t0, $t1, command_read
        li      $t1, CMD_WRITE
        beqc    $t0, $t1, command_write
        li      $t1, CMD_READ_IMMEDIATE
        beqc    $t0, $t1, command_read_immediate
        li      $t1, CMD_WRITE_IMMEDIATE
        beqc    $t0, $t1, command_write_immediate
        li      $t1, CMD_RESUME
        beqc    $t0, $t1, command_resume
        li      $t1, CMD_CACHE
        beqc    $t0, $t1, command_cache
        li      $t1, CMD_TLB_PROBE
        beqc    $t0, $t1, command_tlb_probe
        li      $t1, CMD_FREEZE
        beqc    $t0, $t1, command_freeze
        li      $t1, CMD_READ_MANY
        beqc    $t0, $t1, command_read_many
        li      $t1, CMD_WRITE_MANY
        beqc    $t0, $t1, command_write_many
        li      $v0, RESPONSE_UNKNOWN_COMMAND
        bc      finish
reject:
        li      $v0, RESPONSE_UNKNOWN_TYPE
        bc      finish
succeed:
        li      $v0, RESPONSE_SUCCESS
finish:
        ins     $s1, $0, 0, 8
        ins     $s1, $0, 31, 1          /* ready clear, busy kept */
        or      $s1, $s1, $v0
        sync
        sw      $s1, COMMAND($s0)
        sync
        move    $v0, $gp
        jrc     $fp

command_resume:
        li      $gp, ACTION_RESUME
        bc      succeed

command_freeze:
        li      $gp, ACTION_FREEZE
        bc      succeed

/* Read and write: memory, registers and TLB entries; elements in the data buffer. */
command_read:
        li      $t0, TYPE_TLB
        beqc    $s6, $t0, tlb_read_root
        li      $t0, TYPE_GUEST_TLB
        beqc    $s6, $t0, tlb_read_guest
        daddiu  $s7, $s0, DATA
        li      $a6, DATA_LIMIT
        bc      read_elements

command_read_immediate:
        daddiu  $s7, $s0, IMMEDIATE
        li      $a6, IMMEDIATE_LIMIT
        /* fall through */

/* Count elements of the command's size, at most a6 bytes, into s7. */
read_elements:
        beqzc   $s5, reject
        dmulu   $a5, $s3, $s5
        bltuc   $a6, $a5, reject
        li      $a4, 0
        li      $t0, TYPE_MEMORY
        bnec    $s6, $t0, read_registers
1:      bgeuc   $a4, $a5, succeed
        daddu   $a0, $s4, $a4
        balc    memory_load
        move    $a1, $a4
        balc    buffer_put
        daddu   $a4, $a4, $s5
        bc      1b

read_registers:
        li      $a6, 0                  /* register number offset */
1:      bgeuc   $a4, $a5, succeed
        daddu   $a0, $s4, $a6
        balc    register_get
        bnezc   $a7, reject
        move    $a1, $a4
        balc    buffer_put
        daddu   $a4, $a4, $s5
        daddiu  $a6, $a6, 1
        bc      1b

command_write:
        li      $t0, TYPE_TLB
        beqc    $s6, $t0, tlb_write_root
        li      $t0, TYPE_GUEST_TLB
        beqc    $s6, $t0, tlb_write_guest
        daddiu  $s7, $s0, DATA
        li      $t0, TYPE_MEMORY
        bnec    $s6, $t0, 1f
        lw      $t0, COMPRESSION_MARKER($s0)
        lw      $t1, COMPRESSION_MARKER + 4($s0)
        lwpc    $t2, compression_marker
        lwpc    $t3, compression_marker + 4
        bnec    $t0, $t2, 1f
        beqc    $t1, $t3, write_compressed
1:      li      $a6, DATA_LIMIT
        bc      write_elements

command_write_immediate:
        daddiu  $s7, $s0, IMMEDIATE
        li      $a6, IMMEDIATE_LIMIT
        /* fall through */

write_elements:
        beqzc   $s5, reject
        dmulu   $a5, $s3, $s5
        bltuc   $a6, $a5, reject
        li      $a4, 0
        li      $t0, TYPE_MEMORY
        bnec    $s6, $t0, write_registers
1:      bgeuc   $a4, $a5, 2f
        move    $a1, $a4
        balc    buffer_get
        daddu   $a0, $s4, $a4
        balc    memory_store
        daddu   $a4, $a4, $s5
        bc      1b
        /* Code (the flag word 0, or any immediate write) must reach the instruction stream. */
2:      li      $t0, IMMEDIATE
        daddu   $t0, $t0, $s0
        beqc    $s7, $t0, 3f
        lw      $t0, CODE_FLAG($s0)
        bnezc   $t0, succeed
3:      move    $a0, $s4
        move    $a1, $a5
        balc    sync_code
        bc      succeed

write_registers:
        li      $a6, 0
1:      bgeuc   $a4, $a5, succeed
        move    $a1, $a4
        balc    buffer_get
        daddu   $a0, $s4, $a6
        balc    register_put
        bnezc   $a7, reject
        daddu   $a4, $a4, $s5
        daddiu  $a6, $a6, 1
        bc      1b

/*
 * Register lists: entry k of the data buffer names a register with its two 5-bit fields
 * exchanged; read many replaces each entry with the register's value, write many takes the
 * value from the doubleword after the entry.
 */
command_read_many:
        li      $t0, DATA_LIMIT / 8
        bltuc   $t0, $s3, reject
        li      $t0, TYPE_MSA_W
        beqc    $s6, $t0, reject
        li      $a4, 0
1:      bgeuc   $a4, $s3, succeed
        dsll    $a5, $a4, 3
        daddu   $a5, $a5, $s0
        lwu     $a0, DATA($a5)
        lwu     $t0, DATA + 4($a5)
        bnezc   $t0, reject
        balc    list_index
        bnezc   $a7, reject
        balc    register_get
        bnezc   $a7, reject
        store64 $v0, DATA, $a5, $t0
        daddiu  $a4, $a4, 1
        bc      1b

command_write_many:
        li      $t0, DATA_LIMIT / 16
        bltuc   $t0, $s3, reject
        li      $t0, TYPE_MSA_W
        beqc    $s6, $t0, reject
        li      $a4, 0
1:      bgeuc   $a4, $s3, succeed
        dsll    $a5, $a4, 4
        daddu   $a5, $a5, $s0
        lwu     $a0, DATA($a5)
        lwu     $t0, DATA + 4($a5)
        bnezc   $t0, reject
        balc    list_index
        bnezc   $a7, reject
        load64  $v0, DATA + 8, $a5, $t0
        balc    register_put
        bnezc   $a7, reject
        daddiu  $a4, $a4, 1
        bc      1b

/* a0: a list entry, turned into the register index it names; a7 0, or 1 when it names none. */
list_index:
        li      $a7, 1
        sltiu   $t0, $a0, 1024
        beqzc   $t0, 1f
        ext     $t0, $a0, 5, 5
        andi    $t1, $a0, 31
        sll     $t1, $t1, 5
        or      $a0, $t0, $t1
        li      $a7, 0
1:      jrc     $ra

/*
 * Elements of the host's buffers (s7, offset a1, size s5), values in v0 (and v1 for 16 bytes):
 * bytes and halfwords are lanes of the host's words, larger elements whole words with the low
 * word first. Uses t0, t1.
 */
buffer_put:
        li      $t0, 1
        bnec    $s5, $t0, 1f
        xor     $t1, $a1, $s2
        daddu   $t1, $t1, $s7
        sb      $v0, 0($t1)
        jrc     $ra
1:      li      $t0, 2
        bnec    $s5, $t0, 2f
        andi    $t0, $s2, 2
        xor     $t1, $a1, $t0
        daddu   $t1, $t1, $s7
        sh      $v0, 0($t1)
        jrc     $ra
2:      daddu   $t1, $a1, $s7
        sw      $v0, 0($t1)
        li      $t0, 4
        beqc    $s5, $t0, 3f
        dsrl32  $t0, $v0, 0
        sw      $t0, 4($t1)
        li      $t0, 8
        beqc    $s5, $t0, 3f
        sw      $v1, 8($t1)
        dsrl32  $t0, $v1, 0
        sw      $t0, 12($t1)
3:      jrc     $ra

buffer_get:
        li      $t0, 1
        bnec    $s5, $t0, 1f
        xor     $t1, $a1, $s2
        daddu   $t1, $t1, $s7
        lbu     $v0, 0($t1)
        jrc     $ra
1:      li      $t0, 2
        bnec    $s5, $t0, 2f
        andi    $t0, $s2, 2
        xor     $t1, $a1, $t0
        daddu   $t1, $t1, $s7
        lhu     $v0, 0($t1)
        jrc     $ra
2:      daddu   $t1, $a1, $s7
        lwu     $v0, 0($t1)
        li      $t0, 4
        beqc    $s5, $t0, 3f
        lwu     $t0, 4($t1)
        dsll32  $t0, $t0, 0
        or      $v0, $v0, $t0
        li      $t0, 8
        beqc    $s5, $t0, 3f
        lwu     $v1, 8($t1)
        lwu     $t0, 12($t1)
        dsll32  $t0, $t0, 0
        or      $v1, $v1, $t0
3:      jrc     $ra

/* Target memory at a0, element size s5, value in v0 (v1). Uses t0. */
memory_load:
        li      $t0, 1
        bnec    $s5, $t0, 1f
        lbu     $v0, 0($a0)
        jrc     $ra
1:      li      $t0, 2
        bnec    $s5, $t0, 2f
        lhu     $v0, 0($a0)
        jrc     $ra
2:      li      $t0, 4
        bnec    $s5, $t0, 3f
        lwu     $v0, 0($a0)
        jrc     $ra
3:      ld      $v0, 0($a0)
        li      $t0, 8
        beqc    $s5, $t0, 4f
        ld      $v1, 8($a0)
4:      jrc     $ra

memory_store:
        li      $t0, 1
        bnec    $s5, $t0, 1f
        sb      $v0, 0($a0)
        jrc     $ra
1:      li      $t0, 2
        bnec    $s5, $t0, 2f
        sh      $v0, 0($a0)
        jrc     $ra
2:      li      $t0, 4
        bnec    $s5, $t0, 3f
        sw      $v0, 0($a0)
        jrc     $ra
3:      sd      $v0, 0($a0)
        li      $t0, 8
        beqc    $s5, $t0, 4f
        sd      $v1, 8($a0)
4:      jrc     $ra

/* Makes the instruction stream see a0..a0+a1 (SYNCI by the line step the core reports). */
sync_code:
        rdhwr   $t0, $1
        beqzc   $t0, 2f
        daddu   $a1, $a0, $a1
        dsubu   $t1, $0, $t0
        and     $a0, $a0, $t1
1:      synci   0($a0)
        daddu   $a0, $a0, $t0
        bltuc   $a0, $a1, 1b
2:      sync
        jrc     $ra

/* s2: 0 when the core is little-endian, 3 when big-endian. Uses t0, t1. */
byte_lanes:
        li      $t0, 1
        sw      $t0, SCRATCH($s0)
        lbu     $t0, SCRATCH($s0)
        xori    $t0, $t0, 1
        sll     $t1, $t0, 1
        or      $s2, $t0, $t1
        jrc     $ra

/* The saved GPRs and PC between the host's layout and the core's doublewords. Uses t0-t2. */
swap_saved_words:
        daddiu  $t0, $s0, GPR_SLOTS
        daddiu  $t1, $s0, PC_SLOT + 8
1:      ld      $t2, 0($t0)
        drotr32 $t2, $t2, 0
        sd      $t2, 0($t0)
        daddiu  $t0, $t0, 8
        bltuc   $t0, $t1, 1b
        jrc     $ra

/*
 * Stops Count in debug mode when the host's stop-count mask (valid bit 31) has this thread's
 * bit (core * 4 + VP, from GlobalNumber). Uses t0-t2.
 */
stop_count:
        lw      $t0, STOP_MASK($s0)
        bgezc   $t0, 1f
        mfc0    $t1, $3, 1              /* GlobalNumber */
        ext     $t2, $t1, 8, 8
        sll     $t2, $t2, 2
        andi    $t1, $t1, 0xF
        addu    $t2, $t2, $t1
        andi    $t2, $t2, 31
        srlv    $t0, $t0, $t2
        andi    $t0, $t0, 1
        beqzc   $t0, 1f
        mfc0    $t1, $23, 0             /* Debug */
        ext     $t2, $t1, DEBUG_COUNTDM_BIT, 1
        beqzc   $t2, 1f
        ins     $t1, $0, DEBUG_COUNTDM_BIT, 1
        mtc0    $t1, $23, 0
        ehb
        ld      $t0, FLAGS_SLOT($s0)
        ori     $t0, $t0, FLAG_COUNT_DM
        sd      $t0, FLAGS_SLOT($s0)
1:      jrc     $ra

/*
 * The register accessors: register a0 of type s6, value in v0 (v1: the upper half of a 16-byte
 * register). a7 is 0, or 1 when the type has no such register. GPRs and the PC (also as CP0
 * DEPC) live in the save area; the rest go through the instruction buffer with the type's
 * templates. Use a0-a3, t0-t3, t8, t9, and v0/v1.
 */
register_get:
        move    $t8, $ra
        balc    saved_register
        bnezc   $a1, 1f
        bnezc   $a7, 2f
        li      $a1, 0
        balc    access_instructions
        bnezc   $a7, 2f
        balc    units_on
        balc    run_instruction_buffer
        balc    units_off
        li      $a7, 0
        jrc     $t8
1:      load64  $v0, 0, $a1, $t0
        li      $a7, 0
2:      jrc     $t8

register_put:
        move    $t8, $ra
        balc    saved_register
        bnezc   $a1, 1f
        bnezc   $a7, 3f
        li      $a1, 1
        balc    access_instructions
        bnezc   $a7, 3f
        balc    units_on
        balc    run_instruction_buffer
        balc    units_off
        li      $a7, 0
        jrc     $t8
1:      li      $a7, 0
        li      $t0, TYPE_GPR
        bnec    $s6, $t0, 2f
        beqzc   $a0, 3f                 /* r0 stays 0 */
2:      store64 $v0, 0, $a1, $t0
3:      jrc     $t8

/*
 * a1: the save-area slot of register a0 of type s6, or 0 when it is not saved; then a7 is 1
 * for a register of a saved type that does not exist. Uses t0, t1.
 */
saved_register:
        li      $a1, 0
        li      $a7, 0
        li      $t0, TYPE_GPR
        bnec    $s6, $t0, 1f
        sltiu   $t1, $a0, 32
        beqzc   $t1, 3f
        dsll    $t1, $a0, 3
        daddu   $t1, $t1, $s0
        daddiu  $a1, $t1, GPR_SLOTS
        jrc     $ra
1:      li      $t0, TYPE_PC
        bnec    $s6, $t0, 2f
        bnezc   $a0, 3f
        daddiu  $a1, $s0, PC_SLOT
        jrc     $ra
2:      li      $t0, TYPE_CP0
        bnec    $s6, $t0, 4f
        li      $t0, 24                 /* DEPC: register 24, select 0 */
        bnec    $a0, $t0, 4f
        daddiu  $a1, $s0, PC_SLOT
        jrc     $ra
3:      li      $a7, 1
4:      jrc     $ra

/*
 * Builds the instructions that read (a1 0) or write (a1 1) register a0 of type s6 into the
 * instruction buffer's first two words from the type's entry of access_table. a2 is left
 * holding the entry's flags; a7 is 1 when the type or register does not exist. Uses t0-t3.
 */
access_instructions:
        lapc    $t0, access_table
1:      lw      $t1, 0($t0)
        beqzc   $t1, 4f
        beqc    $t1, $s6, 2f
        daddiu  $t0, $t0, 32
        bc      1b
2:      lwu     $t1, 4($t0)             /* number of registers */
        bgeuc   $a0, $t1, 4f
        lw      $a2, 8($t0)             /* flags */
        dsll    $t1, $a1, 3
        daddu   $t0, $t0, $t1           /* the read or the write pair */
        lw      $t1, 12($t0)
        lw      $t2, 16($t0)
        ext     $t3, $a2, 8, 5          /* read shift */
        beqzc   $a1, 3f
        ext     $t3, $a2, 16, 5         /* write shift */
3:      andi    $a3, $a0, 31
        andi    $t0, $a2, ACCESS_SELECT
        beqzc   $t0, 5f
        sllv    $t0, $a3, $t3           /* register; select in bits 2..0 */
        srl     $a3, $a0, 5
        or      $t0, $t0, $a3
        or      $t1, $t1, $t0
        bc      6f
5:      andi    $a3, $a0, 31
        sllv    $t0, $a3, $t3
        or      $t1, $t1, $t0
        beqzc   $t2, 6f
        or      $t2, $t2, $t0
6:      sw      $t1, INSTRUCTION_BUFFER($s0)
        sw      $t2, INSTRUCTION_BUFFER + 4($s0)
        li      $a7, 0
        jrc     $ra
4:      li      $a7, 1
        jrc     $ra

/* Runs the two instructions in the instruction buffer. Uses t0 and ra. */
run_instruction_buffer:
        move    $t9, $ra
        daddiu  $t0, $s0, INSTRUCTION_BUFFER
        synci   0($t0)
        sync
        .set    push
        .set    noreorder
        jalr.hb $t0
        nop
        .set    pop
        jrc     $t9

/* FPU and MSA access for the flags in a2: CU1 and MSAEn on, the old values kept. Uses t0-t2. */
units_on:
        andi    $t0, $a2, ACCESS_FPU | ACCESS_MSA
        beqzc   $t0, 1f
        mfc0    $t1, $12, 0             /* Status */
        sd      $t1, STATUS_SLOT($s0)
        mfc0    $t2, $16, 5             /* Config5 */
        sd      $t2, CONFIG5_SLOT($s0)
        ld      $t0, FLAGS_SLOT($s0)
        ori     $t0, $t0, FLAG_UNITS
        sd      $t0, FLAGS_SLOT($s0)
        lui     $t0, STATUS_CU1_UPPER
        or      $t1, $t1, $t0
        mtc0    $t1, $12, 0
        andi    $t0, $a2, ACCESS_MSA
        beqzc   $t0, 2f
        lui     $t0, CONFIG5_MSAEN_UPPER
        or      $t2, $t2, $t0
        mtc0    $t2, $16, 5
2:      ehb
1:      jrc     $ra

/* The flag goes first: a write that faults must not be tried again by the re-entry. */
units_off:
        ld      $t0, FLAGS_SLOT($s0)
        andi    $t1, $t0, FLAG_UNITS
        beqzc   $t1, 1f
        xori    $t0, $t0, FLAG_UNITS
        sd      $t0, FLAGS_SLOT($s0)
        ld      $t1, STATUS_SLOT($s0)
        mtc0    $t1, $12, 0
        ld      $t1, CONFIG5_SLOT($s0)
        mtc0    $t1, $16, 5
        ehb
1:      jrc     $ra

/* After a re-entry: CP0 state a command had changed goes back. Uses t0-t3, t8. */
put_back_context:
        move    $t8, $ra
        balc    units_off
        ld      $t0, FLAGS_SLOT($s0)
        andi    $t1, $t0, FLAG_ROOT_TLB
        beqzc   $t1, 1f
        balc    tlb_restore_root
1:      ld      $t0, FLAGS_SLOT($s0)
        andi    $t1, $t0, FLAG_GUEST_TLB
        beqzc   $t1, 2f
        balc    tlb_restore_guest
2:      jrc     $t8

compression_marker:
        .word   0xDEADF00D, 0xCAFEBEEF

/*
 * One entry of 8 words per register type served through the instruction buffer: type,
 * number of registers, flags (ACCESS_*, the register field's shift in the read instructions
 * in bits 12..8 and in the write instructions in bits 20..16), the two read instructions and
 * the two write instructions (0: none; both move the value through v0 and v1).
 */
        .balign 16
        .globl  dbu_monitor_access_table
dbu_monitor_access_table:
access_table:
        .word   TYPE_CP0, 256, ACCESS_SELECT | (11 << 8) | (11 << 16)
        dmfc0   $v0, $0, 0
        .word   0
        dmtc0   $v0, $0, 0
        .word   0, 0
        .word   TYPE_GUEST_CP0, 256, ACCESS_SELECT | (11 << 8) | (11 << 16)
        dmfgc0  $v0, $0, 0
        .word   0
        dmtgc0  $v0, $0, 0
        .word   0, 0
        .word   TYPE_CP1, 32, ACCESS_FPU | (11 << 8) | (11 << 16)
        dmfc1   $v0, $f0
        .word   0
        dmtc1   $v0, $f0
        .word   0, 0
        .word   TYPE_DOUBLE, 32, ACCESS_FPU | (11 << 8) | (11 << 16)
        dmfc1   $v0, $f0
        .word   0
        dmtc1   $v0, $f0
        .word   0, 0
        .word   TYPE_FLOAT, 32, ACCESS_FPU | (11 << 8) | (11 << 16)
        mfc1    $v0, $f0
        .word   0
        mtc1    $v0, $f0
        .word   0, 0
        .word   TYPE_CP1C, 32, ACCESS_FPU | (11 << 8) | (11 << 16)
        cfc1    $v0, $0
        .word   0
        ctc1    $v0, $0
        .word   0, 0
        .word   TYPE_MSA_W, 32, ACCESS_FPU | ACCESS_MSA | (11 << 8) | (6 << 16)
        copy_s.d $v0, $w0[0]
        copy_s.d $v1, $w0[1]
        insert.d $w0[0], $v0
        insert.d $w0[1], $v1
        .word   0
        .word   TYPE_MSA_CONTROL, 32, ACCESS_MSA | (11 << 8) | (6 << 16)
        cfcmsa  $v0, $0
        .word   0
        ctcmsa  $0, $v0
        .word   0, 0
        .word   0

/* CACHE and CACHEE at 0(a0); the operation goes into bits 20..16. */
        .globl  dbu_monitor_cache_templates
dbu_monitor_cache_templates:
cache_template:
        cache   0, 0($a0)
cachee_template:
        cachee  0, 0($a0)

        .org    COMMAND
        .fill   (INSTRUCTION_BUFFER - COMMAND) / 4, 4, 0

/* The first two words are written for each access; the third returns. */
        .globl  dbu_monitor_instruction_buffer
dbu_monitor_instruction_buffer:
        nop
        nop
        jrc     $ra
        nop

/*
 * Cache operations: count lines from the address, line size, operation and flags (bit 0..7:
 * EVA, CACHEE) in the parameter block.
 */
command_cache:
        lwu     $a5, COUNT($s0)
        lwu     $a6, CACHE_LINE_SIZE($s0)
        lwu     $t0, CACHE_OPERATION($s0)
        andi    $t0, $t0, 31
        lwu     $t1, CACHE_FLAGS($s0)
        andi    $t1, $t1, 0xFF
        lwpc    $t2, cache_template
        beqzc   $t1, 1f
        lwpc    $t2, cachee_template
1:      sll     $t0, $t0, 16
        or      $t2, $t2, $t0
        sw      $t2, INSTRUCTION_BUFFER($s0)
        sw      $0, INSTRUCTION_BUFFER + 4($s0)
        move    $a0, $s4
2:      beqzc   $a5, 3f
        balc    run_instruction_buffer
        daddu   $a0, $a0, $a6
        daddiu  $a5, $a5, -1
        bc      2b
3:      sync
        bc      succeed

/*
 * TLB commands, for the root TLB and (through the VZ guest registers) the guest TLB. The
 * address word holds the index, bit 31 whether MemoryMapID is used (a6); GuestCtl1 is used
 * when the core has the VZ extension (a7). The registers a command uses are saved in the
 * save area first, so that a re-entry can put them back.
 */
        .macro  tlb_commands guest, flag, name
tlb_save_\name:
        cp0_read \guest, $t0, 10, 0
        sd      $t0, TLB_SLOTS($s0)
        mfc0    $t1, $16, 3             /* Config3 */
        ext     $a7, $t1, CONFIG3_VZ_BIT, 1
        cp0_read \guest, $t0, 2, 0
        sd      $t0, TLB_SLOTS + 8($s0)
        cp0_read \guest, $t0, 3, 0
        sd      $t0, TLB_SLOTS + 16($s0)
        cp0_read32 \guest, $t0, 5, 0
        sd      $t0, TLB_SLOTS + 24($s0)
        cp0_read32 \guest, $t0, 0, 0
        sd      $t0, TLB_SLOTS + 32($s0)
        ld      $t1, FLAGS_SLOT($s0)
        ori     $t1, $t1, \flag
        beqzc   $a7, 2f
        mfc0    $t0, $10, 4             /* GuestCtl1 */
        sd      $t0, TLB_SLOTS + 40($s0)
        ori     $t1, $t1, FLAG_GUESTCTL1
2:      beqzc   $a6, 1f
        cp0_read32 \guest, $t0, 4, 5      /* MemoryMapID */
        sd      $t0, TLB_SLOTS + 48($s0)
        ori     $t1, $t1, FLAG_MMID
1:      sd      $t1, FLAGS_SLOT($s0)
        jrc     $ra

/* The flags go first, as in units_off. */
tlb_restore_\name:
        ld      $t2, FLAGS_SLOT($s0)
        ori     $t1, $t2, \flag | FLAG_MMID | FLAG_GUESTCTL1
        xori    $t1, $t1, \flag | FLAG_MMID | FLAG_GUESTCTL1
        sd      $t1, FLAGS_SLOT($s0)
        ld      $t0, TLB_SLOTS($s0)
        cp0_write \guest, $t0, 10, 0
        ld      $t0, TLB_SLOTS + 8($s0)
        cp0_write \guest, $t0, 2, 0
        ld      $t0, TLB_SLOTS + 16($s0)
        cp0_write \guest, $t0, 3, 0
        ld      $t0, TLB_SLOTS + 24($s0)
        cp0_write32 \guest, $t0, 5, 0
        ld      $t0, TLB_SLOTS + 32($s0)
        cp0_write32 \guest, $t0, 0, 0
        andi    $t0, $t2, FLAG_GUESTCTL1
        beqzc   $t0, 2f
        ld      $t0, TLB_SLOTS + 40($s0)
        mtc0    $t0, $10, 4
2:      andi    $t0, $t2, FLAG_MMID
        beqzc   $t0, 1f
        ld      $t0, TLB_SLOTS + 48($s0)
        cp0_write32 \guest, $t0, 4, 5
1:      ehb
        jrc     $ra

tlb_index_\name:
        ext     $a6, $s4, 31, 1
        ext     $a5, $s4, 0, 31
        bc      tlb_save_\name

tlb_read_\name:
        balc    tlb_index_\name
        cp0_write32 \guest, $a5, 0, 0
        ehb
        .if     \guest
        tlbgr
        .else
        tlbr
        .endif
        ehb
        cp0_read \guest, $t0, 10, 0
        store64 $t0, DATA, $s0, $t1
        cp0_read \guest, $t0, 2, 0
        store64 $t0, DATA + 8, $s0, $t1
        cp0_read \guest, $t0, 3, 0
        store64 $t0, DATA + 16, $s0, $t1
        cp0_read32 \guest, $t0, 5, 0
        store64 $t0, DATA + 24, $s0, $t1
        li      $t0, 0
        beqzc   $a7, 2f
        mfc0    $t0, $10, 4
2:      sw      $t0, DATA + 32($s0)
        li      $t0, 0
        beqzc   $a6, 1f
        cp0_read32 \guest, $t0, 4, 5
1:      sw      $t0, DATA + 36($s0)
        balc    tlb_restore_\name
        bc      succeed

tlb_write_\name:
        balc    tlb_index_\name
        load64  $t0, DATA, $s0, $t1
        cp0_write \guest, $t0, 10, 0
        load64  $t0, DATA + 8, $s0, $t1
        cp0_write \guest, $t0, 2, 0
        load64  $t0, DATA + 16, $s0, $t1
        cp0_write \guest, $t0, 3, 0
        load64  $t0, DATA + 24, $s0, $t1
        cp0_write32 \guest, $t0, 5, 0
        beqzc   $a7, 2f
        lw      $t0, DATA + 32($s0)
        mtc0    $t0, $10, 4
2:      beqzc   $a6, 1f
        lw      $t0, DATA + 36($s0)
        cp0_write32 \guest, $t0, 4, 5
1:      cp0_write32 \guest, $a5, 0, 0
        ehb
        .if     \guest
        tlbgwi
        .else
        tlbwi
        .endif
        ehb
        balc    tlb_restore_\name
        bc      succeed

/* Probe: EntryHi at DATA + 16; on a match EntryLo0, EntryLo1 and PageMask come back at DATA,
   DATA + 8 and DATA + 24 (EntryHi, GuestCtl1 and MemoryMapID in their places too). */
tlb_probe_\name:
        balc    tlb_index_\name
        load64  $t0, DATA + 16, $s0, $t1
        cp0_write \guest, $t0, 10, 0
        beqzc   $a7, 2f
        lw      $t0, DATA + 32($s0)
        mtc0    $t0, $10, 4
2:      beqzc   $a6, 1f
        lw      $t0, DATA + 36($s0)
        cp0_write32 \guest, $t0, 4, 5
1:      ehb
        .if     \guest
        tlbgp
        .else
        tlbp
        .endif
        ehb
        cp0_read32 \guest, $t0, 0, 0
        sw      $t0, PROBE_RESULT($s0)
        bltzc   $t0, 3f
        .if     \guest
        tlbgr
        .else
        tlbr
        .endif
        ehb
        cp0_read \guest, $t0, 2, 0
        store64 $t0, DATA, $s0, $t1
        cp0_read \guest, $t0, 3, 0
        store64 $t0, DATA + 8, $s0, $t1
        cp0_read \guest, $t0, 10, 0
        store64 $t0, DATA + 16, $s0, $t1
        cp0_read32 \guest, $t0, 5, 0
        store64 $t0, DATA + 24, $s0, $t1
        beqzc   $a7, 2f
        mfc0    $t0, $10, 4
        sw      $t0, DATA + 32($s0)
2:      beqzc   $a6, 3f
        cp0_read32 \guest, $t0, 4, 5
        sw      $t0, DATA + 36($s0)
3:      balc    tlb_restore_\name
        bc      succeed
        .endm

        tlb_commands 0, FLAG_ROOT_TLB, root
        tlb_commands 1, FLAG_GUEST_TLB, guest

command_tlb_probe:
        li      $t0, TYPE_TLB
        beqc    $s6, $t0, tlb_probe_root
        li      $t0, TYPE_GUEST_TLB
        beqc    $s6, $t0, tlb_probe_guest
        bc      reject

/*
 * A compressed write: s3 bytes of an LZF stream in the data buffer (bytes are lanes of the
 * host's words) decode to the address. References reach back into what this stream wrote. A
 * stream that runs short or reaches back before its start is rejected; what was decoded up to
 * there stays written.
 */
        .macro  next_byte rd
        xor     $t3, $a4, $s2
        daddu   $t3, $t3, $s7
        lbu     \rd, 0($t3)
        daddiu  $a4, $a4, 1
        .endm

write_compressed:
        li      $t0, DATA_LIMIT
        bltuc   $t0, $s3, reject
        li      $a4, 0                  /* stream position */
        move    $a5, $s4                /* output */
1:      bgeuc   $a4, $s3, 5f
        next_byte $t0
        sltiu   $t1, $t0, 32
        beqzc   $t1, 3f
        addiu   $t0, $t0, 1             /* a run of t0 literals */
        daddu   $t1, $a4, $t0
        bltuc   $s3, $t1, reject
2:      next_byte $t2
        sb      $t2, 0($a5)
        daddiu  $a5, $a5, 1
        addiu   $t0, $t0, -1
        bnezc   $t0, 2b
        bc      1b
3:      srl     $t1, $t0, 5             /* a reference */
        li      $t2, 7
        bnec    $t1, $t2, 4f
        bgeuc   $a4, $s3, reject
        next_byte $t2
        daddu   $t1, $t1, $t2
4:      daddiu  $t1, $t1, 2             /* length */
        bgeuc   $a4, $s3, reject
        next_byte $t2
        andi    $a6, $t0, 31
        sll     $a6, $a6, 8
        or      $a6, $a6, $t2
        daddiu  $a6, $a6, 1             /* distance */
        dsubu   $t2, $a5, $s4
        bltuc   $t2, $a6, reject
        dsubu   $t2, $a5, $a6
6:      lbu     $t0, 0($t2)
        sb      $t0, 0($a5)
        daddiu  $t2, $t2, 1
        daddiu  $a5, $a5, 1
        addiu   $t1, $t1, -1
        bnezc   $t1, 6b
        bc      1b
5:      lw      $t0, CODE_FLAG($s0)
        bnezc   $t0, succeed
        move    $a0, $s4
        dsubu   $a1, $a5, $s4
        balc    sync_code
        bc      succeed

/*
 * The last steps before DERET, at a fixed place: the host, which sees the thread's fetches
 * from the DMXSEG once it lets the thread go on from the self-throttle, waits for the fetch of
 * the DERET at DERET_AT. GPRs $2..$31 come back here; $1 from DESAVE.
 */
        .org    DERET_AT - 4 * 34
resume_tail:
        .irp    r, 2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        ld      $\r, GPR_SLOTS + 8 * \r($1)
        .endr
        lui     $1, DRSEG_UPPER
        sw      $0, VC_CONTROL1($1)
        sync
        dmfc0   $1, $31, 0
        .org    DERET_AT
        .globl  dbu_monitor_deret
dbu_monitor_deret:
        deret

        .org    DATA
        .fill   (DATA_GUARD - DATA) / 4, 4, 0
        .word   DATA_GUARD_LOW, DATA_GUARD_HIGH
        .globl  dbu_monitor_end
dbu_monitor_end:

/* Values the host shares with the image, for the build's checks and the generated header. */
        .globl  dbu_monitor_id, dbu_monitor_version, dbu_monitor_instruction_guard
        .globl  dbu_monitor_data_guard_low, dbu_monitor_data_guard_high
        .globl  dbu_monitor_gpr_slots, dbu_monitor_pc_slot
        .set    dbu_monitor_id, MONITOR_ID
        .set    dbu_monitor_version, MONITOR_VERSION
        .set    dbu_monitor_instruction_guard, INSTRUCTION_GUARD
        .set    dbu_monitor_data_guard_low, DATA_GUARD_LOW
        .set    dbu_monitor_data_guard_high, DATA_GUARD_HIGH
        .set    dbu_monitor_gpr_slots, GPR_SLOTS
        .set    dbu_monitor_pc_slot, PC_SLOT
