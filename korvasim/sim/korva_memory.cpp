/*
 * Turns loads, stores and co-processor writes into events for the queue, and sets the trap state
 * when an access is refused. Each request path tests an outstanding count against its limit,
 * raises it, fills the queue's write slot through RequestSlot and hands it over with PostRequest.
 * The counts in the context are only raised here, so they grow until something else completes the
 * requests. Reporting and trapping are separate calls: PelnoxReportIllegal only logs,
 * PelnoxRaiseIllegal only changes the thread's state.
 */
#include "korvasim/sim/korva_memory.h"

#include "korvasim/sim/korva_context_setup.h"

namespace {

constexpr const char* kMemWriteFull = "MemWrite: Called when memory i/f is full\n";
constexpr const char* kCoproWriteFull = "MemWrite: Called when co-pro i/f is full\n";
constexpr const char* kReadPipeFull = "IssueReadAddress issued when read pipe is full.\n";
constexpr const char* kReadMemoryFull = "IssueReadAddress issued when memory i/f full\n";
constexpr const char* kReadPipeNotEmpty = "IssueReadAddress loads with pipeline not empty\n";
constexpr const char* kEmptyReadPipe = "Attempt to read from empty read pipeline at PC = 0x%08x\n";
constexpr const char* kDCacheReadPipeFull = "DCacheReadOp issued when read pipe is full\n";
constexpr const char* kDCacheReadMemoryFull = "DCacheReadOp issued when memory i/f full\n";
constexpr const char* kIllegalInvalid =
    "Illegal instruction: Thrd %1u: PC 0x%08X: Inst 0x%08X. Invalid instruction.\n";
constexpr const char* kIllegalPrivilege =
    "Illegal instruction: Thrd %1u: PC 0x%08X: Inst 0x%08X. Insufficient privilege to execute.\n";

// Outstanding memory requests beyond which the interface is full.
constexpr std::uint32_t kMemoryInterfaceLimit = 30;
// The limits are compared with > before the count is raised, so a count equal to the limit still
// passes: with 5 pipeline reads outstanding a sixth goes through quietly, and the next one finds 6
// and is reported.
constexpr std::uint32_t kCoproInterfaceLimit = 7;
constexpr std::uint32_t kReadPipeLimit = 5;

// Destination of a memory write.
constexpr std::uint8_t kMemoryWriteDest = 16;
// Filler of the data words of a read request.
constexpr std::uint32_t kReadFill0 = 0xFFFFFEEB;
constexpr std::uint32_t kReadFill1 = 0xFFFFBEEF;

bool OlderCoreFamily(const KORVAMARLSTONECONTEXT* pKorva) {
    // Codes 1 and 2 are the older families; 0 and 4 both have the low two bits clear.
    return (pKorva->ulCoreConfig & 3) != 0;
}

// Clears every byte whose bit is set in the byte-disable mask (bits 0..3 word 0, 4..7 word 1).
void ClearDisabledLanes(std::uint32_t mask, std::uint32_t& data0, std::uint32_t& data1) {
    // Mask 0xFE keeps byte 0 of word 0 and zeroes the other seven bytes.
    for (unsigned i = 0; i < 8; ++i) {
        if (mask & (1u << i)) {
            (i < 4 ? data0 : data1) &= ~(0xFFu << (8 * (i & 3)));
        }
    }
}

// Fills the queue's write slot with the fields every request shares and returns it; the caller
// completes it and posts it.
PelnoxEvent& RequestSlot(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t kind, std::uint32_t addr,
                         std::uint32_t data0, std::uint32_t data1, std::uint32_t lanes,
                         std::uint32_t unit, std::uint32_t dest, std::uint32_t flags) {
    PelnoxEvent& e = *PelnoxWriteSlot(pKorva->pEventQueue);
    e.ulEvThread = pKorva->ulThread;
    e.ulEvKind = kind;
    e.ulEvAddr = addr;
    e.ulEvData0 = data0;
    e.ulEvData1 = data1;
    e.ulEvLanes = lanes;
    e.bEvStatus = 0xFF;
    // Only the current level of the privilege stack goes with the request; the saved levels lie in
    // the bits above it.
    e.bEvPriv = static_cast<std::uint8_t>(pKorva->ulPriv & 1);
    e.bEvUnit = static_cast<std::uint8_t>(unit);
    e.bEvDest = static_cast<std::uint8_t>(dest);
    e.bEvFlags = static_cast<std::uint8_t>(flags);
    return e;
}

void PostRequest(KORVAMARLSTONECONTEXT* pKorva, PelnoxEvent& e) {
    PelnoxWrEvent(pKorva, pKorva->pEventQueue, &e);
}

// Lane word of a read: the low address bits, and for a load of at most 32 bits the half of the
// doubleword that is not wanted.
std::uint32_t ReadLanes(std::uint32_t addr, bool narrow) {
    // Bits 8..11 mark the low word as unwanted and bits 12..15 the high word. A narrow read at
    // 0x1004 gives 0x0F04, one at 0x1000 gives 0xF000.
    std::uint32_t lanes = addr & 7;
    if (narrow) {
        lanes |= (addr & 4) ? 0x0F00 : 0xF000;
    }
    return lanes;
}

} // namespace

std::uint32_t MemWrite(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulAddr, std::uint32_t ulMask,
                       std::uint32_t ulData0, std::uint32_t ulData1) {
    // A full interface is only reported; the write is still counted and posted.
    if (pKorva->ulMemOut > kMemoryInterfaceLimit) {
        PelnoxErrorMessage(pKorva, kMemWriteFull);
    }
    ++pKorva->ulMemOut;
    std::uint32_t mask = ulMask & 0xFF;
    // Each set address bit swaps neighbouring lanes of growing width and moves the mask with the
    // data. Writing byte 0xAB at an address ending in 3 with mask 0xFE gives data 0xABAB and mask
    // 0xFD after this step, then 0xABABABAB and 0xF7 after the next, which leaves just byte 3
    // enabled.
    if (ulAddr & 1) {
        ulData0 = (ulData0 & 0xFFFF00FF) | ((ulData0 & 0xFF) << 8);
        mask = (mask & 0xFC) | ((mask & 1) << 1) | ((mask >> 1) & 1);
    }
    if (ulAddr & 2) {
        ulData0 = (ulData0 & 0xFFFF) | (ulData0 << 16);
        mask = (mask & 0xF0) | ((mask & 3) << 2) | ((mask >> 2) & 3);
    }
    if (ulAddr & 4) {
        // The caller's high word is replaced here, so a write that uses both words needs an
        // address with bit 2 clear.
        ulData1 = ulData0;
        mask = ((mask << 4) | (mask >> 4)) & 0xFF;
    }
    ClearDisabledLanes(mask, ulData0, ulData1);
    PelnoxEvent& e = RequestSlot(pKorva, kEvWrite, ulAddr & ~7u, ulData0, ulData1, mask,
                                 kPelnoxReadPortUnit, kMemoryWriteDest, 0);
    PostRequest(pKorva, e);
    return 1;
}

std::uint32_t CoproWrite(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulCopro,
                         std::uint32_t ulData0, std::uint32_t ulData1) {
    if (pKorva->ulCoproOut > kCoproInterfaceLimit) {
        PelnoxErrorMessage(pKorva, kCoproWriteFull);
    }
    ++pKorva->ulCoproOut;
    // The all-ones address and the port number in the destination field set this event apart from
    // a data write, which carries kMemoryWriteDest. It is counted in ulCoproOut alone.
    PelnoxEvent& e = RequestSlot(pKorva, kEvWrite, 0xFFFFFFFF, ulData0, ulData1, 0,
                                 kPelnoxReadPortUnit, ulCopro, 0);
    PostRequest(pKorva, e);
    return 1;
}

std::uint32_t IssueReadAddress(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulAddr,
                               std::uint32_t ulUnit, std::uint32_t ulDest) {
    const bool readPort = ulUnit == kPelnoxReadPortUnit;
    // A prefetch of the newer families does not take a pipeline place.
    const bool prefetch = readPort && ulDest == kPelnoxReadPortPrefetch && !OlderCoreFamily(pKorva);
    // This check and the next log and set the trap state but do not leave the function, so the
    // read is still counted and posted.
    if (!prefetch && readPort && pKorva->ulRdOut > kReadPipeLimit) {
        PelnoxLogMessage(pKorva, kReadPipeFull);
        PelnoxRaiseIllegal(pKorva, kPelnoxIllegalInvalid);
    }
    if (pKorva->ulMemOut > kMemoryInterfaceLimit) {
        PelnoxLogMessage(pKorva, kReadMemoryFull);
        PelnoxRaiseIllegal(pKorva, kPelnoxIllegalInvalid);
    }
    // A read-port read counts in both ulRdOut and ulMemOut, a prefetch of the newer families in
    // ulMemOut alone. The refusal below returns before ulMemOut is raised, so a refused load
    // leaves the counts as they were.
    if (readPort) {
        if (!prefetch) {
            ++pKorva->ulRdOut;
        }
    } else if (OlderCoreFamily(pKorva) && pKorva->ulRdOut != 0) {
        PelnoxLogMessage(pKorva, kReadPipeNotEmpty);
        PelnoxRaiseIllegal(pKorva, kPelnoxIllegalInvalid);
        return 0;
    }
    ++pKorva->ulMemOut;
    // Size code 3 is a pair and needs the whole doubleword, as does a read for the pipeline; sizes
    // 0 to 2 need one half.
    const bool narrow = !readPort && ((ulDest >> 5) & 3) <= 2;
    PelnoxEvent& e = RequestSlot(pKorva, kEvRead, ulAddr & ~7u, kReadFill0, kReadFill1,
                                 ReadLanes(ulAddr, narrow), ulUnit, ulDest, 0);
    // A load into the PC unit holds the thread until the data comes.
    if (ulUnit == 5 && pKorva->lHaltState == 0) {
        pKorva->lHaltState = -1;
    }
    PostRequest(pKorva, e);
    return 1;
}

std::uint32_t GetReadData(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t* pulWord0,
                          std::uint32_t* pulWord1) {
    *pulWord0 = 0;
    *pulWord1 = 0;
    // Bit 31 of CT.28 decides whether an empty read is tolerated; the words were zeroed first so
    // that both outcomes leave them defined.
    if (PelnoxReadCT(pKorva, 28) & 0x80000000) {
        return 1;
    }
    PelnoxLogMessage(pKorva, kEmptyReadPipe, pKorva->ulPC);
    PelnoxRaiseIllegal(pKorva, kPelnoxIllegalInvalid);
    return 0;
}

void PelnoxReportIllegal(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                         std::uint32_t ulReason) {
    PelnoxLogMessage(pKorva,
                     ulReason == kPelnoxIllegalPrivilege ? kIllegalPrivilege : kIllegalInvalid,
                     pKorva->ulThread, pKorva->ulPC, ulInst);
}

// Reason 13 gives trap reason 2 and other values give 1. The caller carries on until it returns by
// itself; PelnoxCatchInst later turns halt state 1 into 15.
void PelnoxRaiseIllegal(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulReason) {
    pKorva->lHaltState = 1;
    pKorva->ulStat20 = 0;
    pKorva->ulTrapReason = ulReason == kPelnoxIllegalPrivilege ? 2 : 1;
}

std::uint32_t DCacheWriteOp(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulAddr,
                            std::uint32_t ulLow, std::uint32_t ulHigh, std::uint32_t ulKind,
                            std::uint32_t ulSizeCode) {
    if (OlderCoreFamily(pKorva)) {
        return 1;
    }
    if (pKorva->ulMemOut > kMemoryInterfaceLimit) {
        PelnoxErrorMessage(pKorva, kMemWriteFull);
    }
    ++pKorva->ulMemOut;
    static constexpr std::uint32_t kSizeLanes[] = {0xFE, 0xFC, 0xF0};
    // The masks keep one, two or four bytes; a size code above 2 gives mask 0, so all eight are
    // written.
    std::uint32_t m = ulSizeCode <= 2 ? kSizeLanes[ulSizeCode] : 0;
    if (ulAddr & 1) {
        ulLow = (ulLow & 0xFFFF00FF) | ((ulLow & 0xFF) << 8);
        // Bit 0 is clear in each of the table's masks and in mask 0, so leaving bit 1 clear has
        // the same effect as moving bit 0 there: 0xFE becomes 0xFD.
        m = ((m >> 1) & 1) | (m & 0xFC);
    }
    if (ulAddr & 2) {
        ulLow = (ulLow & 0xFFFF) | (ulLow << 16);
        m = ((m >> 2) & 3) | ((m << 2) & 0xC) | (m & 0xF0);
    }
    if (ulAddr & 4) {
        m = ((m << 4) | (m >> 4)) & 0xFF;
        ulHigh = ulLow;
    }
    // Kind 1 carries no data: all lanes are disabled and both words are zero, yet the event is
    // still posted with its address.
    if (ulKind == 1) {
        m = 0xFF;
        ulLow = 0;
        ulHigh = 0;
    } else {
        ClearDisabledLanes(m, ulLow, ulHigh);
    }
    PelnoxEvent& e = RequestSlot(pKorva, kEvWrite, ulAddr & ~7u, ulLow, ulHigh, m,
                                 kPelnoxReadPortUnit, kMemoryWriteDest, ulKind);
    PostRequest(pKorva, e);
    return 1;
}

std::uint32_t DCacheReadOp(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulAddr,
                           std::uint32_t ulKind, std::uint32_t ulSizeCode, std::uint32_t ulUnit,
                           std::uint32_t ulDest) {
    // The older families report success with nothing counted or posted.
    if (OlderCoreFamily(pKorva)) {
        return 1;
    }
    const bool prefetch = ulUnit == kPelnoxReadPortUnit && ulDest == kPelnoxReadPortPrefetch;
    if (!prefetch && pKorva->ulRdOut > kReadPipeLimit) {
        PelnoxErrorMessage(pKorva, kDCacheReadPipeFull);
    }
    if (pKorva->ulMemOut > kMemoryInterfaceLimit) {
        PelnoxErrorMessage(pKorva, kDCacheReadMemoryFull);
    }
    ++pKorva->ulMemOut;
    // The destination byte has the layout IssueReadAddress expects: size code 2 and register 3
    // give 2 * 32 + 3 = 0x43. The kind travels in the flags byte.
    PelnoxEvent& e = RequestSlot(pKorva, kEvRead, ulAddr & ~7u, kReadFill0, kReadFill1,
                                 ReadLanes(ulAddr, ulSizeCode <= 2), ulUnit,
                                 (ulSizeCode * 32 + ulDest) & 0xFF, ulKind);
    PostRequest(pKorva, e);
    return 1;
}
