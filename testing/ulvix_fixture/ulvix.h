/* The kernel types of the Ulvix-2-shaped program: a scheduler whose live tasks form a doubly
   linked list (bit 0 of the head's backward link marks the list changed since a debugger read
   it), task control blocks linked through taskLink, and the saved register context of one of
   three generations, chosen by KRN_CTX_GENERATION:
   0  a flat context: the general registers, four hi/lo pairs (accumulator 0 and the three DSP
      accumulators), DSPControl, sr and a floating-point block;
   1  the general registers under "gp", the DSP registers under "dsp";
   2  the general registers under "gp" with a link to a chain of extension contexts, each headed
      by a struct linkctx with its tag; the DSP registers live in the one tagged "DSP".
   Built with ULVIX_RUV, the program is shaped as the first Ulvix instead, whose tasks save a
   Korva core's registers: each task points at the Ruv context its switch saved (the header of
   a QLV1 core's layout, no extension blocks) and at its floating-point context when it has
   one. */
#ifndef ULVIX_SHAPED_H
#define ULVIX_SHAPED_H

#ifndef KRN_CTX_GENERATION
#define KRN_CTX_GENERATION 1
#endif

/* A register as the core holds it: 32 bits on o32, 64 on n64. */
typedef unsigned long KRN_REG_T;

typedef struct DQ_tag {
    struct {
        struct DQ_tag* fwd;
        struct DQ_tag* back;
    } DQ_link;
} DQ_T;

struct linkctx {
    unsigned int id;
    struct linkctx* next;
};

#define KRN_GENERAL_REGISTERS                                                                      \
    KRN_REG_T zero, at, v[2], a[4], t[8], s[8], t2[2], k[2], gp, sp, fp, ra, epc

#if KRN_CTX_GENERATION == 0
typedef struct KRN_ctx_tag {
    KRN_GENERAL_REGISTERS;
    KRN_REG_T hi[4], lo[4];
    KRN_REG_T DSPControl;
    KRN_REG_T sr;
    struct {
        KRN_REG_T regs[32];
    } fpa;
} KRN_CTX_T;
#else
typedef struct {
    KRN_GENERAL_REGISTERS;
    KRN_REG_T hi, lo, status;
#if KRN_CTX_GENERATION == 2
    struct linkctx* link;
#endif
} KRN_GPCTX_T;
typedef struct KRN_ctx_tag {
    KRN_GPCTX_T gp;
#if KRN_CTX_GENERATION == 1
    struct {
        KRN_REG_T hi[3], lo[3], dspc;
    } dsp;
#endif
} KRN_CTX_T;
#endif

/* An extension context of the third generation: its header, then what it saves. */
typedef struct {
    struct linkctx header;
    KRN_REG_T hi[3], lo[3], dspc;
} KRN_DSPCTX_T;

/* The Ruv context header of a QLV1 core: flags and save mask, the saved pc, the data register
   pairs, four control registers and the address register pairs (128 bytes). */
typedef struct {
    unsigned short flags;
    unsigned short saveMask;
    unsigned int pc;
    unsigned int d[8][2];
    unsigned int txrpt, txbpobits, txmode, txdivtime;
    unsigned int a[5][2];
} RUV_CTX_T;
/* The floating-point context a save mask with bit 4 announces. */
typedef struct {
    unsigned int flags;
    unsigned int state;
    unsigned int fx[8];
} RUV_FPU_CTX_T;

struct KRN_task_tag {
    unsigned int priority;
    unsigned int flags;
    DQ_T taskLink;
#ifdef ULVIX_RUV
    RUV_CTX_T* savedRuvContextp;
    RUV_FPU_CTX_T* fpuContext;
#else
    KRN_CTX_T* savedContext;
#endif
    const char* name;
    KRN_REG_T marker;
};
typedef struct KRN_task_tag KRN_TASK_T;

typedef struct KRN_schedule_tag {
    DQ_T liveTasks;
    KRN_TASK_T* current;
    KRN_TASK_T* deferred;
    unsigned int taskCount;
} KRN_SCHEDULE_T;

/* What a debugger link would carry; the kernel keeps one. */
typedef struct KRN_debuglink_tag {
    unsigned int version;
    KRN_SCHEDULE_T* schedule;
} KRN_DEBUGLINK_T;

extern KRN_SCHEDULE_T* _KRN_schedule;
extern KRN_TASK_T* _KRN_current;

void KRN_reset(void);
void KRN_startTask(KRN_TASK_T* task, KRN_CTX_T* context, const char* name, void (*entry)(void),
                   KRN_REG_T* stackTop, KRN_REG_T marker);

#endif
