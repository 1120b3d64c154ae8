#pragma once

// The library context: the complete state of one simulated hardware thread of a Korva core (its
// register files, program counter and status, read pipeline, memory-interface counters and event
// queue) together with the disassembler and encoder states of the library front end. Every
// simulator operation takes it first; no simulator state lives anywhere else. The record is
// allocated zero-filled in one piece, so every field is plain data and zero is its fresh value.

#include "korvasim/disasm/korva_dis_context.h"
#include "korvasim/sim/event_queue.h"
#include "korvasim/vantle_codec.h"

#include <cstddef>
#include <cstdint>

// printf-like message callbacks of the host: the context, the format and its arguments.
using PelnoxMessageFn = void (*)(KORVAMARLSTONECONTEXT* pKorva, const char* format, ...);
// The third host callback; the front end sets it and nothing calls it.
using PelnoxUserFn = void (*)(KORVAMARLSTONECONTEXT* pKorva);

// One entry of the read pipeline.
struct PelnoxRdEntry {
    std::uint32_t ulAddrLanes; // byte address and lane bits
    std::uint32_t ulValue0;
    std::uint32_t ulValue1;
    std::uint32_t ulDest; // destination code; 16: no further formatting
    std::uint32_t ulRaw0;
    std::uint32_t ulRaw1;
};

constexpr std::uint32_t kPelnoxRdPipeEntries = 7;
constexpr std::size_t kPelnoxCatchAreaBytes = 208;
constexpr std::size_t kPelnoxEventStoreBytes = 16384;

// The four reciprocal and reciprocal square-root operations of the floating-point executor,
// reached through the master context; nothing in this system fills the table.
struct PelnoxRecipOps;

struct KORVAMARLSTONECONTEXT {
    // Configuration and run state.
    std::uint32_t ulCoreConfig; // core family code: 0, 1, 2 or 4
    std::int32_t lHaltState;    // 0 running, 1 trap pending, -1 PC load waiting, 3, 15, 18 ...
    std::uint32_t ulFlags;      // TXSTATUS bits 0..4: C, V, N, Z, split-flag mode
    double dCycles;
    double dIdleCycles; // nothing advances it

    // Register files.
    std::uint32_t aulCT[32]; // TXSTATUS (CT.2) is kept split in the status fields below
    std::uint32_t aulD0[32];
    std::uint32_t aulD1[32];
    std::uint32_t aulA0[16];
    std::uint32_t aulA1[16];
    std::uint32_t aulFXEven[8]; // FX.n for even n is word n/2 here, for odd n of aulFXOdd
    std::uint32_t aulFXOdd[8];
    std::uint32_t aulPR0[8]; // DSP pointers, increments and accumulators of data unit 0
    std::uint32_t aulPI0[4];
    std::uint32_t aulLA0[8]; // low 32 bits of the accumulators
    std::uint32_t aulMA0[8]; // their high 8 bits
    std::uint32_t aulPR1[8]; // the same for data unit 1
    std::uint32_t aulPI1[4];
    std::uint32_t aulLA1[8];
    std::uint32_t aulMA1[8];
    std::uint32_t aulLinkAddr[4]; // linked load and store state, by thread
    std::uint32_t aulLinkValid[4];
    std::uint32_t aulLinkState[4];
    std::uint32_t aulLinkWide[4];
    std::uint32_t aulACF[8];
    std::uint32_t aulTR[8]; // trigger unit
    std::uint32_t aulTX[16];
    std::uint32_t aulTT[5];  // trace unit
    std::uint32_t ulRdCount; // filled entries of aRdPipe, at most 7, contiguous from the first
    PelnoxRdEntry aRdPipe[kPelnoxRdPipeEntries]; // oldest first
    std::uint32_t ulRdMode;                      // reported in CT.28 bits 24..27
    std::uint32_t aulDR0[16];                    // DSP RAM pointers of D0 and D1
    std::uint32_t aulDR1[16];

    // Thread status and program counter.
    std::uint32_t ulPC;
    std::uint32_t ulPCX;
    std::uint32_t ulInstPC;
    std::uint32_t ulNextPC; // all ones until a step computes it, and between steps
    std::uint32_t ulNextPC2;
    std::uint32_t ulPCWritten; // 0 PC unchanged, 2 written as a register; 1 and 3 by the step
    std::uint32_t ulThread;
    std::uint32_t ulIntLevel; // TXSTATUS bit 16
    std::uint32_t ulStep;     // TXSTATUS bits 8..10
    std::uint32_t ulPriv;     // privilege stack; bit 0 is TXSTATUS bit 17
    std::uint32_t ulStat23;
    std::uint32_t ulStat22;
    std::uint32_t ulStat20;     // TXSTATUS bits 20..21
    std::uint32_t ulTrapReason; // TXSTATUS bits 18..19
    std::uint32_t ulHaltReason; // 1 stopped, 2 single-step halt
    std::uint32_t ulLock0Held;
    std::uint32_t ulLock1Held;
    std::uint32_t ulLock0Owner;
    std::uint32_t ulLock1Owner;
    std::uint32_t ulRepeat; // while non-zero the instruction at ulInstPC runs again
    std::uint32_t ulTimerCount;
    std::uint32_t ulMemOut;   // memory requests issued and not completed
    std::uint32_t ulRdOut;    // reads for the read pipeline issued and not completed
    std::uint32_t ulCoproOut; // co-processor writes issued and not completed

    // Host interface and queue.
    PelnoxUserFn pfnUser;
    PelnoxMessageFn pfnLog; // null drops the message
    PelnoxMessageFn pfnError;
    PelnoxEventQueue* pEventQueue;
    PelnoxEvent evRequest;          // control request prepared by the pre-step
    PelnoxEvent evReply;            // expected reply of the last posted control request
    KORVAMARLSTONECONTEXT* pMaster; // always the context itself here
    std::uint32_t ulThreads;
    std::uint32_t aulCatch[kPelnoxCatchAreaBytes / 4];
    alignas(PelnoxEventQueue) unsigned char eventStore[kPelnoxEventStoreBytes];
    const PelnoxRecipOps* pRecipOps;
    korvadisasm::KORVADISCONTEXT disasm;
    PyrnEncState encoder;
};
