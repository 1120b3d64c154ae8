/* Shared by the kernel-mode test programs: where results go and how a handler records an
   exception.

   Results are doublewords at RESULTS (kseg1, physical 0x100000):
     [0]  0x600D once the program ran to its end (then it executes SDBBP)
     [1]  0xBAD0 + n when an exception reached a vector the program did not expect (n: which)
     [2]  the address of the next record
     [3]  the next physical page pair a refill handler hands out
     [8..31]  values the program stores
   Records from RESULTS + 0x100, 80 bytes each:
     Cause, EPC, BadVAddr, Status, vector (4 XTLB refill, 2 general), EntryHi, Context,
     XContext, BadInstr, BadInstrP.
   Handlers use only $k0 and $k1. */

/* Assembler macros, laid out as assembler. */
/* clang-format off */

#define RESULTS 0xFFFFFFFFA0100000
#define RECORDS_OFFSET 0x100
#define RECORD_SIZE 80
#define DONE_MARK 0x600D

/* Appends a record for the exception being handled; `vector` says which vector. */
#define RECORD_EXCEPTION(vector)           \
    lui     $k0, 0xA010;                   \
    ld      $k1, 16($k0);                  \
    mfc0    $k0, $13;                      \
    sd      $k0, 0($k1);                   \
    dmfc0   $k0, $14;                      \
    sd      $k0, 8($k1);                   \
    dmfc0   $k0, $8;                       \
    sd      $k0, 16($k1);                  \
    mfc0    $k0, $12;                      \
    sd      $k0, 24($k1);                  \
    li      $k0, vector;                   \
    sd      $k0, 32($k1);                  \
    dmfc0   $k0, $10;                      \
    sd      $k0, 40($k1);                  \
    dmfc0   $k0, $4;                       \
    sd      $k0, 48($k1);                  \
    dmfc0   $k0, $20;                      \
    sd      $k0, 56($k1);                  \
    mfc0    $k0, $8, 1;                    \
    sd      $k0, 64($k1);                  \
    mfc0    $k0, $8, 2;                    \
    sd      $k0, 72($k1);                  \
    daddiu  $k1, $k1, RECORD_SIZE;         \
    lui     $k0, 0xA010;                   \
    sd      $k1, 16($k0)

/* Marks an unexpected vector and stops. */
#define UNEXPECTED(n)                      \
    lui     $k0, 0xA010;                   \
    li      $k1, 0xBAD0 + n;               \
    sd      $k1, 8($k0);                   \
    sdbbp

/* Sets up RESULTS ($s0 holds it from then on). */
#define INIT_RESULTS                       \
    dli     $s0, RESULTS;                  \
    daddiu  $t0, $s0, RECORDS_OFFSET;      \
    sd      $t0, 16($s0);                  \
    li      $t0, 0x180000;                 \
    sd      $t0, 24($s0)

#define FINISH                             \
    li      $t0, DONE_MARK;                \
    sd      $t0, 0($s0);                   \
    sdbbp
/* clang-format on */
