#include "debug/threads/mips/stop/mips_stop_analysis.h"

#include "debug/threads/mips/stop/tests/support/mips_stop_host_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using mips_stop::MipsStatusWords;
using mips_stop_test::mips_stop_host_model;

bool StopLogHas(const mips_stop_host_model& host, const std::string& entry) {
    return std::find(host.log.begin(), host.log.end(), entry) != host.log.end();
}

TEST(MipsStopAnalysis, ReasonFollowsTheDebugStatusBits) {
    struct Case {
        MipsStatusWords words;
        // What the base decoding gives the words.
        std::uint32_t baseReason;
        bool hasMt;
        bool threadContext;
        bool current;
        std::uint32_t stopStateKind;
        std::uint32_t reason;
        bool setIsa;
        bool demote;
        bool asksCurrent;
    };
    const Case cases[] = {
        // Status classes the MIPS rules leave to the base decoding; the ISA is not touched.
        {{0, 0}, 6, false, false, true, 0, 6, false, false, false},
        {{0, 253}, 8, false, false, true, 0, 8, false, false, false},
        {{2, 0x4000}, 13, false, false, true, 0, 13, false, false, false},
        {{12, 11}, 13, false, false, true, 0, 13, false, false, false},
        // Class 1.
        {{1, 0x4000}, 13, false, false, true, 0, 10, true, false, false},
        {{1, 0x8000}, 13, false, false, true, 0, 11, true, false, false},
        {{1, 0x0080}, 13, false, false, true, 0, 12, true, false, false},
        {{1, 0x4080}, 13, false, false, true, 0, 12, true, false, false},
        {{1, 0xC000}, 13, false, false, true, 0, 10, true, false, false},
        {{1, 0x0009}, 13, false, false, true, 0, 6, true, false, false},
        {{1, 0x0001}, 13, false, false, true, 0, 6, true, false, false},
        {{1, 0x0000}, 13, false, false, true, 0, 6, true, false, false},
        {{1, 0x0002}, 13, false, false, true, 0, 18, true, false, false},
        {{1, 0x0010}, 13, false, false, true, 0, 18, true, false, false},
        {{1, 0x2000}, 13, false, false, true, 0, 18, true, false, false},
        // A breakpoint stop; a pending breakpoint stop state becomes a plain one.
        {{1, 0x0104}, 13, false, false, true, 7, 9, true, true, false},
        {{1, 0x0100}, 13, false, false, true, 6, 9, true, false, false},
        {{1, 0x0100}, 13, true, true, false, 7, 9, true, true, false},
        // Another thread context of an MT core stopped the core.
        {{1, 0x4000}, 13, true, true, false, 0, 15, true, false, true},
        {{1, 0x4000}, 13, true, true, true, 0, 10, true, false, true},
        {{1, 0x4000}, 13, true, false, false, 0, 10, true, false, false},
        {{1, 0x4000}, 13, false, true, false, 0, 10, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.words.first << "/0x" << std::hex << c.words.second
                                        << " mt " << c.hasMt << " tc " << c.threadContext);
        mips_stop_host_model host;
        host.current = c.current;
        mips_stop::MipsStopFacts facts;
        facts.baseReason = c.baseReason;
        facts.hasMt = c.hasMt;
        facts.isThreadContext = c.threadContext;
        facts.stopStateKind = c.stopStateKind;
        const mips_stop::MipsStopAnalysis analysis = mips_stop::AnalyseStop(c.words, facts, host);
        EXPECT_EQ(analysis.reason, c.reason);
        EXPECT_EQ(analysis.setIsaFromStatus, c.setIsa);
        EXPECT_EQ(analysis.demoteStopState, c.demote);
        EXPECT_EQ(StopLogHas(host, "current"), c.asksCurrent);
    }
}

TEST(MipsStopAnalysis, ExceptionNamesCoverEveryCauseCode) {
    // By exception code; codes without a name of their own are empty here.
    const char* const named[32] = {"interrupt",
                                   "TLB modification exception",
                                   "TLB load or fetch exception",
                                   "TLB store exception",
                                   "address error (load or fetch",
                                   "address error (store)",
                                   "bus error (fetch)",
                                   "error error (load or store)",
                                   "syscall",
                                   "breakpoint",
                                   "reserved instruction",
                                   "co-processor unavailable",
                                   "arithmetic overflow",
                                   "trap",
                                   "",
                                   "floating point exception",
                                   "",
                                   "",
                                   "precise coprocessor 2 exception",
                                   "TLB read inhibit exception",
                                   "TLB execution inhibit exception",
                                   "",
                                   "MDMX usable exception",
                                   "watch hi / lo",
                                   "machine check",
                                   "Thread allocation, deallocation and scheduling exception",
                                   "DSP state disabled exception",
                                   "",
                                   "",
                                   "",
                                   "cache error",
                                   ""};
    for (std::uint32_t code = 0; code < 32; ++code) {
        SCOPED_TRACE(code);
        const std::string expected = *named[code] ? named[code] : "unknown exception";
        // Only Cause.ExcCode counts: the branch-delay bit, pending interrupts and the upper half
        // of a 64-bit value change nothing.
        for (std::uint64_t other : {0ull, 0x80000000ull, 0x0000FF03ull, 0xFFFFFFFF00000000ull}) {
            EXPECT_EQ(mips_stop::MipsExceptionName((code << 2) | other), expected);
        }
    }
    EXPECT_EQ(mips_stop::MipsExceptionName(0x7C), "unknown exception");
    EXPECT_EQ(mips_stop::MipsExceptionName(0x24), "breakpoint");
}

TEST(MipsStopAnalysis, StopTextsByStatusClassAndDetail) {
    struct Case {
        MipsStatusWords words;
        bool causeReadable;
        std::uint64_t causeValue;
        const char* cause;
        const char* kind;
        bool readsCause;
    };
    const Case cases[] = {
        {{0, 0}, true, 0x24, "STOPPED", "GENERAL", false},
        {{1, 1}, true, 0x24, "RUNNING...", "GENERAL", false},
        {{0, 252}, true, 0x24, "TRACED", "GENERAL", false},
        {{1, 253}, true, 0x24, "BREAKPOINT", "GENERAL", false},
        {{0, 254}, true, 0x24, "SOFT-RESET", "GENERAL", false},
        {{1, 255}, true, 0x24, "HARD-RESET", "GENERAL", false},
        {{1, 0x4000}, true, 0x24, "Soft Break", "GENERAL", false},
        {{1, 0xC000}, true, 0x24, "Soft Break", "GENERAL", false},
        {{0, 0x8001}, true, 0x24, "HARD-BREAK", "GENERAL", false},
        // Other details are explained by the exception in Cause.
        {{1, 0x0002}, true, 0x24, "breakpoint", "GENERAL", true},
        {{1, 0x0100}, true, 0x7C, "unknown exception", "GENERAL", true},
        {{0, 2}, true, 0x28, "reserved instruction", "GENERAL", true},
        // An unreadable Cause leaves the caller's text.
        {{1, 0x0002}, false, 0, "before", "GENERAL", true},
        {{12, 11}, true, 0x24, "Invalid memory reference", "Linux Signal", false},
        {{12, 99}, true, 0x24, "Unknown signal", "Linux Signal", false},
        // Any other class: no kind, the cause as it was.
        {{2, 0}, true, 0x24, "before", "", false},
        {{13, 0x4000}, true, 0x24, "before", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.words.first << "/0x" << std::hex << c.words.second);
        mips_stop_host_model host;
        if (c.causeReadable) {
            host.registers[mips_stop::kRegisterCause] = c.causeValue;
        }
        std::string cause = "before";
        std::string kind = "stale";
        mips_stop::GetStopCauseText(c.words, cause, kind, host);
        EXPECT_EQ(cause, c.cause);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(StopLogHas(host, "r85"), c.readsCause);
    }
}

} // namespace
