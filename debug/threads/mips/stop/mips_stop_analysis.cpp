/*
 * Turns the two status words of a stop into a reason code and into display text. AnalyseStop and
 * GetStopCauseText are independent readings of the same words: the first picks one reason by
 * testing detail bits in priority order, the second looks for an exact detail value before it
 * tests bits. The host is consulted only where the words do not settle the matter, for the current
 * thread, a signal name or the Cause register.
 */
#include "debug/threads/mips/stop/mips_stop_analysis.h"

namespace mips_stop {
namespace {

constexpr std::uint16_t kStatusGeneral = 0;
constexpr std::uint16_t kStatusDebug = 1;
constexpr std::uint16_t kStatusLinuxSignal = 12;

constexpr std::uint16_t kDetailBreakpoint = 0x100;
constexpr std::uint16_t kDetailTrace = 0x80;
constexpr std::uint16_t kDetailSoftBreak = 0x4000;
constexpr std::uint16_t kDetailHardBreak = 0x8000;
// Bits 0 (compressed code) and 3 (single step) say nothing about the reason of the stop.
constexpr std::uint16_t kDetailExceptionBits = 0xFFF6;

struct MipsExceptionRow {
    std::uint32_t code;
    const char* text;
};

const MipsExceptionRow kMipsExceptionRows[] = {
    {0, "interrupt"},
    {1, "TLB modification exception"},
    {2, "TLB load or fetch exception"},
    {3, "TLB store exception"},
    {4, "address error (load or fetch"},
    {5, "address error (store)"},
    {6, "bus error (fetch)"},
    {7, "error error (load or store)"},
    {8, "syscall"},
    {9, "breakpoint"},
    {10, "reserved instruction"},
    {11, "co-processor unavailable"},
    {12, "arithmetic overflow"},
    {13, "trap"},
    {15, "floating point exception"},
    {18, "precise coprocessor 2 exception"},
    {19, "TLB read inhibit exception"},
    {20, "TLB execution inhibit exception"},
    {22, "MDMX usable exception"},
    {23, "watch hi / lo"},
    {24, "machine check"},
    {25, "Thread allocation, deallocation and scheduling exception"},
    {26, "DSP state disabled exception"},
    {30, "cache error"},
};

const char* const kUnknownMipsException = "unknown exception";
const char* const kGeneralStopKind = "GENERAL";
const char* const kLinuxSignalStopKind = "Linux Signal";

struct MipsGeneralDetailRow {
    std::uint16_t detail;
    const char* text;
};

const MipsGeneralDetailRow kMipsGeneralDetails[] = {
    {0, "STOPPED"},      {1, "RUNNING..."},   {252, "TRACED"},
    {253, "BREAKPOINT"}, {254, "SOFT-RESET"}, {255, "HARD-RESET"},
};

} // namespace

MipsStopAnalysis AnalyseStop(const MipsStatusWords& words, const MipsStopFacts& facts,
                             CMipsStopHost& host) {
    MipsStopAnalysis analysis;
    analysis.reason = facts.baseReason;
    // A reason that was already decoded is passed through, and so is a status of another class. In
    // both cases setIsaFromStatus is left at its initial value.
    if (facts.baseReason != kStopUndecoded || words.first != kStatusDebug) {
        return analysis;
    }
    const std::uint16_t s = words.second;
    // Several bits may be set at once, so the order of this chain is the priority. With 0x4100
    // both the breakpoint and the soft break bit are set, and the breakpoint wins.
    if (s & kDetailBreakpoint) {
        analysis.reason = kStopBreakpoint;
        analysis.demoteStopState = facts.stopStateKind == kStopStateBreakpointPending;
    } else if (facts.hasMt && facts.isThreadContext && !host.IsCurrentThread()) {
        analysis.reason = kStopOtherThreadContext;
    } else if (s & kDetailTrace) {
        analysis.reason = kStopTrace;
    } else if (s & kDetailSoftBreak) {
        analysis.reason = kStopSoftBreak;
    } else if (s & kDetailHardBreak) {
        analysis.reason = kStopHardBreak;
    } else if (s & kDetailExceptionBits) {
        analysis.reason = kStopException;
    } else {
        // Reached when no bit outside 0 and 3 is set: 0x0009 masked with 0xFFF6 is 0, so it is a
        // single step.
        analysis.reason = kStopSingleStep;
    }
    analysis.setIsaFromStatus = true;
    return analysis;
}

std::string MipsExceptionName(std::uint64_t cause) {
    // The exception code is in bits 2 to 6 of Cause, and the mask drops whatever lies above.
    // 0x80000024 shifted by 2 and masked gives 9, "breakpoint".
    const std::uint32_t code = static_cast<std::uint32_t>(cause >> 2) & 0x1F;
    for (const MipsExceptionRow& row : kMipsExceptionRows) {
        if (row.code == code) {
            return row.text;
        }
    }
    return kUnknownMipsException;
}

void GetStopCauseText(const MipsStatusWords& words, std::string& cause, std::string& kind,
                      CMipsStopHost& host) {
    // kind is emptied on every path, but cause is not: it keeps the caller's text for other status
    // classes and when the Cause register cannot be read.
    kind.clear();
    if (words.first == kStatusLinuxSignal) {
        kind = kLinuxSignalStopKind;
        cause = host.SignalName(words.second);
        return;
    }
    if (words.first != kStatusGeneral && words.first != kStatusDebug) {
        return;
    }
    kind = kGeneralStopKind;
    const std::uint16_t s = words.second;
    for (const MipsGeneralDetailRow& row : kMipsGeneralDetails) {
        // The whole word has to match here: 253 gives "BREAKPOINT", while 0x4001 matches no row
        // and falls through to the bit tests as "Soft Break".
        if (row.detail == s) {
            cause = row.text;
            return;
        }
    }
    if (s & kDetailSoftBreak) {
        cause = "Soft Break";
    } else if (s & kDetailHardBreak) {
        cause = "HARD-BREAK";
    } else {
        std::uint64_t value = 0;
        if (host.ReadRegisterValue(kRegisterCause, value)) {
            cause = MipsExceptionName(value);
        }
    }
}

} // namespace mips_stop
