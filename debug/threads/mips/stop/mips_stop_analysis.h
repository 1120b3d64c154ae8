#pragma once

// What a MIPS stop means and how it is described: the stop reason from the debug status words,
// and the stop texts (debug-mode kinds, exception causes, Linux signals).

#include "debug/threads/mips/stop/mips_stop_host.h"

#include <cstdint>
#include <string>

namespace mips_stop {

// Stop reasons the MIPS rules give.
constexpr std::uint32_t kStopSingleStep = 6;
constexpr std::uint32_t kStopBreakpoint = 9;
constexpr std::uint32_t kStopSoftBreak = 10;
constexpr std::uint32_t kStopHardBreak = 11;
constexpr std::uint32_t kStopTrace = 12;
constexpr std::uint32_t kStopOtherThreadContext = 15;
constexpr std::uint32_t kStopException = 18;

// The reason the base decoding gives to a status class other than 0.
constexpr std::uint32_t kStopUndecoded = 13;

// Stop-state kinds: a breakpoint stop that still waits for its breakpoint, and a plain stop.
constexpr std::uint32_t kStopStateBreakpointPending = 7;
constexpr std::uint32_t kStopStatePlain = 6;

// The thread's side of a stop analysis.
struct MipsStopFacts {
    // The reason the base decoding gives to the status words.
    std::uint32_t baseReason = 0;
    bool hasMt = false;
    // The thread is a thread context other than TC 0.
    bool isThreadContext = false;
    // The kind of the thread's stop state.
    std::uint32_t stopStateKind = 0;
};

struct MipsStopAnalysis {
    std::uint32_t reason = 0;
    // The thread takes its default ISA mode from the second status word.
    bool setIsaFromStatus = false;
    // The thread stores a copy of its stop state with kind kStopStatePlain.
    bool demoteStopState = false;
};

// The stop reason of the status words. Only general debug statuses of class 1 are looked at;
// every other status keeps the base decoding. The host is asked whether the thread is current
// only for a thread context of an MT core.
MipsStopAnalysis AnalyseStop(const MipsStatusWords& words, const MipsStopFacts& facts,
                             CMipsStopHost& host);

// The text of a Cause register value's exception code; "unknown exception" for codes without one.
std::string MipsExceptionName(std::uint64_t cause);

// The cause and kind texts of the status words. The kind is emptied first; the cause is only
// replaced, so a cause that cannot be worked out keeps the caller's text. The Cause register is
// read only for a general status that none of the fixed details explains.
void GetStopCauseText(const MipsStatusWords& words, std::string& cause, std::string& kind,
                      CMipsStopHost& host);

} // namespace mips_stop
