/*
 * Carries one instruction from the entry checks to the loop-back of ulPC, with the context as the
 * state its helpers share. PelnoxTricky refuses to run while an event waits in the queue or a
 * reply is still owed, then runs the pre-step, which can end the step with a posted request or an
 * early result. Otherwise StepPostFetch records the word before an executor can move ulPC, and
 * StepRepeatAndLoops adjusts ulPC only after a zero result. Every exit past the entry checks puts
 * kStepNoPC back into ulNextPC.
 */
#include "korvasim/sim/korva_step.h"

#include "korvasim/sim/event_queue.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_exec_memory.h"
#include "korvasim/sim/korva_prestep.h"
#include "korvasim/sim/korva_register_access.h"

namespace {

using u32 = std::uint32_t;

constexpr u32 kStepNoPC = 0xFFFFFFFFu;
constexpr u32 kStepTxPrivExt = 29;
constexpr u32 kStepSingleStepBit = 4;

// Fits the executor to the table's signature; its two extra results are dropped.
u32 StepAddSub(KORVAMARLSTONECONTEXT* pKorva, u32 ulInst) {
    u32 out0 = 0, out1 = 0;
    return PelnoxAddSub(pKorva, ulInst, &out0, &out1);
}

u32 StepCmpTst(KORVAMARLSTONECONTEXT* pKorva, u32 ulInst) {
    u32 out1 = 0, out2 = 0;
    return PelnoxDBCmpTst(pKorva, ulInst, &out1, &out2);
}

using StepExecutor = u32 (*)(KORVAMARLSTONECONTEXT*, u32);

// By instruction bits 31..28.
const StepExecutor kStepGroups[16] = {
    StepAddSub,  StepAddSub, PelnoxDBAndXOrDSP, PelnoxDBAndXOrDSP, PelnoxDBAndXOrDSP, PelnoxDBShift,
    PelnoxDBMul, StepCmpTst, PelnoxAUAddSub,    PelnoxDSP,         PelnoxMisc,        PelnoxStore,
    PelnoxLoad,  PelnoxCopy, PelnoxCpt2,        PelnoxFpuExec,
};

void StepPostFetch(KORVAMARLSTONECONTEXT* pKorva, u32 ulInst) {
    PelnoxEvent* slot = PelnoxWriteSlot(pKorva->pEventQueue);
    // Without a slot the notice is skipped and the step still goes on.
    if (!slot)
        return;
    slot->ulEvThread = pKorva->ulThread;
    slot->ulEvKind = kEvFetch;
    // The address is cut to 8 bytes and the rest goes into ulEvLanes: a ulPC of 0x100C is sent as
    // 0x1008 with lanes 4.
    slot->ulEvAddr = pKorva->ulPC & ~7u;
    slot->ulEvData0 = ulInst;
    slot->ulEvData1 = 0;
    slot->ulEvLanes = pKorva->ulPC & 7;
    slot->bEvStatus = 0xFF;
    slot->bEvPriv = static_cast<std::uint8_t>(pKorva->ulPriv & 1);
    slot->bEvUnit = 0;
    slot->bEvDest = 0;
    slot->bEvFlags = 0;
    PelnoxWrEvent(pKorva, pKorva->pEventQueue, slot);
}

// One hardware loop (start CT.start, end CT.start + 1, count CT.start + 2) at the instruction.
void StepLoopBack(KORVAMARLSTONECONTEXT* pKorva, u32 start) {
    u32* ct = pKorva->aulCT;
    // After a ulPCWritten of 2 or more the pass is counted but the written ulPC stands; after 1
    // the loop jumps back uncounted. Both callers check that the count is non-zero, so the
    // decrement cannot wrap.
    if (pKorva->ulPCWritten >= 2) {
        ct[start + 2] -= 1;
    } else if (pKorva->ulPCWritten == 0) {
        pKorva->ulPC = ct[start];
        ct[start + 2] -= 1;
    } else {
        pKorva->ulPC = ct[start];
    }
}

void StepRepeatAndLoops(KORVAMARLSTONECONTEXT* pKorva) {
    const u32* ct = pKorva->aulCT;
    const bool loops = !pKorva->ulIntLevel && pKorva->ulPCWritten != 3 && (ct[7] || ct[10]);
    if (!pKorva->ulRepeat && !loops)
        return;
    if (pKorva->ulRepeat) {
        // A pending repeat comes before both loops: the same address runs again and the loop
        // counts stay as they are until ulRepeat is 0.
        pKorva->ulRepeat -= 1;
        pKorva->ulPC = pKorva->ulInstPC;
    } else if (pKorva->ulInstPC == ct[9] && ct[10]) {
        StepLoopBack(pKorva, 8);
    } else if (pKorva->ulInstPC == ct[6] && ct[7]) {
        StepLoopBack(pKorva, 5);
    }
}

} // namespace

std::uint32_t PelnoxTricky(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    if (PelnoxQueueBusy(pKorva->pEventQueue))
        return kPelnoxStepBlocked;
    PelnoxEvent& request = pKorva->evRequest;
    if (pKorva->evReply.ulEvKind != 0 && pKorva->evReply.ulEvThread != request.ulEvThread)
        return kPelnoxStepBlocked;

    // The upper half carries the request number over from the last step; the lower half is the
    // thread.
    const u32 tag = (request.ulEvThread & 0xFFFF0000u) | (pKorva->ulThread & 0xFFFF);
    // Cleared so that a non-zero kind after the pre-step can only mean that it prepared a request.
    request = PelnoxEvent{};
    request.ulEvThread = tag;
    if (pKorva->ulNextPC == kStepNoPC)
        pKorva->ulNextPC = pKorva->ulPC + 4;
    // The instruction is the one at ulPC. A closed step leaves the two equal; the first step
    // after an initialisation would otherwise repeat or loop back from address 0.
    pKorva->ulInstPC = pKorva->ulPC;
    const u32 r = PelnoxTrickyInst(pKorva, ulInst);

    if (request.ulEvKind != 0) {
        request.ulEvThread += 0x10000;
        // The number skips 0 when it wraps: 0xFFFF0002 becomes 0x00000002 and then 0x00010002.
        if (request.ulEvThread < 0x10000)
            request.ulEvThread += 0x10000;
        const u32 kind = request.ulEvKind;
        const u32 sentTag = request.ulEvThread;
        PelnoxWrEvent(pKorva, pKorva->pEventQueue, &request);
        pKorva->evReply.ulEvKind = kind;
        // The complement can never equal the tag, so the entry check blocks until the reply's
        // thread or kind is changed.
        pKorva->evReply.ulEvThread = ~sentTag;
        request.ulEvKind = 0;
        request.ulEvThread = sentTag;
        pKorva->ulNextPC = kStepNoPC;
        return kPelnoxStepBlocked;
    }
    if (r != 0) {
        pKorva->ulNextPC = kStepNoPC;
        return r;
    }

    StepPostFetch(pKorva, ulInst);
    // Read before the executor runs, so an instruction that changes this bit takes effect from the
    // next step.
    const bool singleStep = PelnoxReadCT(pKorva, kStepTxPrivExt) & kStepSingleStepBit;
    u32 e = kStepGroups[ulInst >> 28](pKorva, ulInst);
    pKorva->dCycles += 1;
    if (e == 0)
        StepRepeatAndLoops(pKorva);
    // Cleared only after the loops have used it; a value left over would change the next step's
    // loop-back.
    pKorva->ulPCWritten = 0;
    pKorva->ulInstPC = pKorva->ulPC;
    if (singleStep) {
        PelnoxRegRequest stop{1, kPelnoxUnitCT, 0, 0};
        // The result of the stop replaces the executor's.
        e = PelnoxRegAccess(pKorva, &stop);
        pKorva->ulHaltReason = 2;
    }
    pKorva->ulNextPC = kStepNoPC;
    return e;
}
