// The Korva stepping rules over a register file of the hardware-loop control registers (CT.2,
// CT.5 to CT.10), whose reads can fail one by one and are recorded; the step plans and the
// breakpoint check over tables of requests.

#include "debug/threads/korva/korva_step_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace korva_step;

namespace {

// TXSTATUS and the loops, by control register number.
constexpr std::uint32_t kTxStatus = 2;
// Start, end and count are consecutive for a loop, with loop 1 in 5 to 7 and loop 2 in 8 to 10.
constexpr std::uint32_t kTxL1Start = 5;
constexpr std::uint32_t kTxL1End = 6;
constexpr std::uint32_t kTxL1Count = 7;
constexpr std::uint32_t kTxL2Start = 8;
constexpr std::uint32_t kTxL2End = 9;
constexpr std::uint32_t kTxL2Count = 10;

TargetAddress At(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

// Stands in for the thread's registers and keeps the order of the reads, so a test can check which
// registers a rule looked at as well as its answer.
struct LoopRegisters {
    std::map<std::uint32_t, std::uint32_t> values;
    std::set<std::uint32_t> failing;
    // Holds failed reads too, in the order they were made.
    std::vector<std::uint32_t> reads;

    RegisterReader Reader() {
        // Captures this, so the LoopRegisters object must outlive the reader and must not be moved
        // while it is in use.
        return [this](std::uint32_t number, std::uint32_t& value) {
            reads.push_back(number);
            // A number without a value fails like one listed as failing, and value is left
            // untouched in both cases.
            if (failing.count(number) != 0 || values.count(number) == 0) {
                return false;
            }
            value = values.at(number);
            return true;
        };
    }
};

TEST(KorvaStepRules, HardwareLoopTarget) {
    // The state the cases start from: both loops are running, with different ends, and the status
    // is non-zero outside bit 16.
    const std::map<std::uint32_t, std::uint32_t> active = {
        {kTxStatus, 0x00000100}, {kTxL1Start, 0x1000}, {kTxL1End, 0x1040}, {kTxL1Count, 5},
        {kTxL2Start, 0x2000},    {kTxL2End, 0x2080},   {kTxL2Count, 3},
    };
    struct Case {
        const char* name;
        bool fullDsp;
        // Laid over the active state, so a row names just what differs from it.
        std::map<std::uint32_t, std::uint32_t> changes;
        std::set<std::uint32_t> failing;
        std::uint64_t address;
        bool result;
        std::uint64_t target;
        // The exact sequence. At 0x2080 it is the status (2), then end, count and start of loop 2
        // (9, 10, 8). With a count of 0, or a failed read within loop 2, the rule moves on to loop
        // 1 (6, 7, 5). A status of 0x00010000 ends it after the first read, and a reduced DSP
        // causes no read.
        std::vector<std::uint32_t> reads;
    } cases[] = {
        {"end of loop 2", true, {}, {}, 0x2080, true, 0x2000, {2, 9, 10, 8}},
        {"loop 2 finished, loop 1 examined",
         true,
         {{kTxL2Count, 0}, {kTxL1End, 0x2080}},
         {},
         0x2080,
         true,
         0x1000,
         {2, 9, 10, 6, 7, 5}},
        {"end of loop 1", true, {}, {}, 0x1040, true, 0x1000, {2, 9, 6, 7, 5}},
        {"both loops end there: loop 2",
         true,
         {{kTxL1End, 0x2080}},
         {},
         0x2080,
         true,
         0x2000,
         {2, 9, 10, 8}},
        {"inside a loop", true, {}, {}, 0x1044, false, 0, {2, 9, 6}},
        {"only the bit 16 status", true, {{kTxStatus, 0x00010000}}, {}, 0x2080, false, 0, {2}},
        {"status bits beside bit 16",
         true,
         {{kTxStatus, 0x80010000}},
         {},
         0x2080,
         true,
         0x2000,
         {2, 9, 10, 8}},
        {"reduced DSP", false, {}, {}, 0x2080, false, 0, {}},
        {"status unreadable", true, {}, {kTxStatus}, 0x2080, false, 0, {2}},
        {"loop 2 end unreadable",
         true,
         {{kTxL1End, 0x2080}},
         {kTxL2End},
         0x2080,
         true,
         0x1000,
         {2, 9, 6, 7, 5}},
        {"loop 2 count unreadable",
         true,
         {{kTxL1End, 0x2080}},
         {kTxL2Count},
         0x2080,
         true,
         0x1000,
         {2, 9, 10, 6, 7, 5}},
        {"loop 2 start unreadable",
         true,
         {{kTxL1End, 0x2080}},
         {kTxL2Start},
         0x2080,
         true,
         0x1000,
         {2, 9, 10, 8, 6, 7, 5}},
        {"loop 1 start unreadable", true, {}, {kTxL1Start}, 0x1040, false, 0, {2, 9, 6, 7, 5}},
    };
    for (const Case& c : cases) {
        LoopRegisters registers;
        // Copied afresh for each case, so changes from one row do not reach the next.
        registers.values = active;
        for (const auto& change : c.changes) {
            registers.values[change.first] = change.second;
        }
        registers.failing = c.failing;
        // A marker that no loop starts at. When the rule answers false, the target must still hold
        // it.
        TargetAddress target = At(0xDEAD);
        EXPECT_EQ(GetHardwareLoopTarget(c.fullDsp, registers.Reader(), At(c.address), target),
                  c.result)
            << c.name;
        EXPECT_EQ(target.value, c.result ? c.target : 0xDEAD) << c.name;
        if (c.result) {
            EXPECT_EQ(target.kind, TargetAddress::kind_32) << c.name;
        }
        EXPECT_EQ(registers.reads, c.reads) << c.name;
    }
}

TEST(KorvaStepRules, StepPlans) {
    constexpr std::uint32_t f = kTransferFlag;
    // Just the first candidate of the first group is ever expected, 0x3000. With an empty first
    // group no target is given, even though the second group has one.
    const StepTargetGroups groups = {{At(0x3000), At(0x3004)}, {At(0x4000)}};
    struct Case {
        std::uint32_t kind;
        std::uint32_t flow;
        StepTargetGroups groups;
        bool inOsSet;
        bool result;
        // Starts as true in the loop, so the rows expecting false show that the plan cleared it:
        // the unplanned kinds and the short transfers stepped over.
        bool outFlag;
        // 0xAA means not written, as for kinds 10, 11 and 25. Where the flag is derived from the
        // size, flows 2, 4 and 8 give 1, while 0 and 6 give 0.
        std::uint8_t requestFlag;
        // 0xDEAD means not written. A true result does not imply a target, so a caller has to
        // allow for a plan that names none.
        std::uint64_t target;
    } cases[] = {
        // Kinds not planned: the out flag is cleared, nothing else changes.
        {9, f | 4, groups, false, false, false, 0xAA, 0xDEAD},
        {16, f | 4, groups, false, false, false, 0xAA, 0xDEAD},
        {17, f | 4, groups, false, false, false, 0xAA, 0xDEAD},
        {26, f | 4, groups, false, false, false, 0xAA, 0xDEAD},
        // A short transfer stepped over is the engine's.
        {12, f | 2, groups, false, true, false, 0xAA, 0xDEAD},
        {15, f | 2, groups, false, true, false, 0xAA, 0xDEAD},
        {19, f | 2, groups, false, true, false, 0, 0xDEAD},
        {23, f | 2, groups, false, true, false, 0, 0xDEAD},
        // Without the transfer flag the size still sets the request's flag.
        {19, 2, groups, false, true, true, 1, 0xDEAD},
        {19, 8, groups, false, true, true, 1, 0xDEAD},
        {19, 6, groups, false, true, true, 0, 0xDEAD},
        {12, 4, groups, false, true, true, 1, 0xDEAD},
        {18, 2, groups, false, true, true, 1, 0xDEAD},
        {22, 0, groups, false, true, true, 0, 0xDEAD},
        // A transfer goes to the first candidate.
        {12, f | 4, groups, false, true, true, 1, 0x3000},
        {18, f | 8, groups, false, true, true, 1, 0x3000},
        {10, f | 2, groups, false, true, true, 0xAA, 0x3000},
        {25, f, groups, false, true, true, 0xAA, 0x3000},
        // Unless it is in the OS address set, or there is none.
        {10, f | 4, groups, true, true, true, 0xAA, 0xDEAD},
        {10, f | 4, {}, false, true, true, 0xAA, 0xDEAD},
        {10, f | 4, {{}, {At(0x4000)}}, false, true, true, 0xAA, 0xDEAD},
        {11, 4, groups, false, true, true, 0xAA, 0xDEAD},
    };
    for (const Case& c : cases) {
        std::uint8_t requestFlag = 0xAA;
        TargetAddress target = At(0xDEAD);
        bool outFlag = true;
        std::vector<std::uint64_t> asked;
        // Gives the row's answer for whatever address it is asked about. With true the plan still
        // succeeds, but the candidate is not taken.
        const OsAddressTest osSet = [&](const TargetAddress& a) {
            asked.push_back(a.value);
            return c.inOsSet;
        };
        EXPECT_EQ(PlanStepTargets(c.flow, c.groups, c.kind, requestFlag, target, outFlag, osSet),
                  c.result)
            << c.kind << " " << std::hex << c.flow;
        EXPECT_EQ(outFlag, c.outFlag) << c.kind << " " << std::hex << c.flow;
        // Cast to int because a std::uint8_t would be printed as a character when the check fails.
        EXPECT_EQ(int(requestFlag), int(c.requestFlag)) << c.kind << " " << std::hex << c.flow;
        EXPECT_EQ(target.value, c.target) << c.kind << " " << std::hex << c.flow;
    }
    // A thread without OS information has no address set to ask.
    std::uint8_t requestFlag = 0;
    TargetAddress target;
    bool outFlag = true;
    EXPECT_TRUE(PlanStepTargets(f | 4, groups, 10, requestFlag, target, outFlag, OsAddressTest()));
    EXPECT_EQ(target, At(0x3000));
}

TEST(KorvaStepRules, StepRunAddresses) {
    // The flow words: the call idiom and CALLR (flow control, call), the return idiom (return),
    // a branch, a branch whose target the registers do not give, an undecoded word, and a word
    // that is no flow control.
    constexpr std::uint32_t kCall = 0x20002, kReturn = 0x20004, kBranch = 0x20001;
    // kUnresolved and kUndecoded share the bit 0x8000. Rows with that bit give no run address and
    // do not ask for a traced target.
    constexpr std::uint32_t kUnresolved = 0x28001, kUndecoded = 0x80008000, kPlain = 0;
    // kNext is the address after the stepped instruction, also the return address of a call;
    // kTraced is what the target callback reports. They differ, so a result shows which one was
    // used.
    constexpr std::uint64_t kNext = 0x1014, kTraced = 0x1040;
    struct Case {
        const char* name;
        std::uint32_t kind;
        std::uint32_t flow;
        // Without software stepping, a run address is expected just for a call stepped over by
        // kind 12 or 15; otherwise the answer is false, meaning a single step.
        bool software;
        bool traceable;
        bool result;
        std::uint64_t runTo;
        // Whether the callback was asked. In the row with no decode at the target it is asked and
        // fails, so the result is false although traced is true.
        bool traced;
    } cases[] = {
        {"step over a call: its return address", 12, kCall, false, true, true, kNext, false},
        {"source step over a call", 15, kCall, false, true, true, kNext, false},
        {"software step over a call", 12, kCall, true, true, true, kNext, false},
        {"step into a call: single step", 10, kCall, false, true, false, 0, false},
        {"software step into a call: its target", 10, kCall, true, true, true, kTraced, true},
        {"step over a branch: single step", 12, kBranch, false, true, false, 0, false},
        {"step over a return: single step", 12, kReturn, false, true, false, 0, false},
        {"software step over a return: its target", 12, kReturn, true, true, true, kTraced, true},
        {"software step of a branch", 10, kBranch, true, true, true, kTraced, true},
        {"software step, no decode at the target", 10, kBranch, true, false, false, 0, true},
        {"software step of another instruction", 10, kPlain, true, true, true, kNext, false},
        {"software step, unresolved target", 10, kUnresolved, true, true, false, 0, false},
        {"step over an unresolved call", 12, kUnresolved | kCall, false, true, false, 0, false},
        {"software step, undecoded word", 10, kUndecoded, true, true, false, 0, false},
        {"step out of a call: single step", 19, kCall, true, true, false, 0, false},
        {"forced step: single step", 11, kBranch, true, true, false, 0, false},
        {"source step: single step", 13, kBranch, true, true, false, 0, false},
    };
    for (const Case& c : cases) {
        bool traced = false;
        const TracedTarget target = [&](TargetAddress& to) {
            // Noted before the outcome is known, so a failing trace counts as asked. The target is
            // then left alone.
            traced = true;
            if (c.traceable) {
                to = At(kTraced);
            }
            return c.traceable;
        };
        TargetAddress runTo;
        EXPECT_EQ(StepRunAddress(c.kind, c.flow, c.software, At(kNext), target, runTo), c.result)
            << c.name;
        // On a false answer the address must still be the default one it was constructed with.
        EXPECT_EQ(runTo, c.result ? At(c.runTo) : TargetAddress()) << c.name;
        EXPECT_EQ(traced, c.traced) << c.name;
    }
}

TEST(KorvaStepRules, BreakpointSupport) {
    struct Case {
        const char* name;
        bool base;
        // The members are the flag that turns the kind check on, the kind field and the type.
        BreakpointRequestSettings settings;
        bool kindSupported;
        bool result;
        // Starts as 7 in the loop. Just a kind that is not served changes it, to 1; a refusal by
        // the base or for type 1 leaves it alone.
        std::uint32_t reason;
        // The kind is asked about last. A refusal by the base, a missing flag or type 1 settles
        // the answer earlier, and without the flag the answer is true even for a kind that is not
        // served.
        bool askedKind;
    } cases[] = {
        {"refused by the base", false, {true, 3, 2}, true, false, 7, false},
        {"without the second flag", true, {false, 3, 1}, false, true, 7, false},
        {"type 1", true, {true, 3, 1}, true, false, 7, false},
        {"served kind", true, {true, 3, 2}, true, true, 7, true},
        {"kind not served", true, {true, 3, 2}, false, false, 1, true},
    };
    for (const Case& c : cases) {
        std::uint32_t reason = 7;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
        const BreakpointKindTest kinds = [&](std::uint32_t kindField, std::uint32_t type) {
            asked.push_back({kindField, type});
            return c.kindSupported;
        };
        EXPECT_EQ(CheckBreakpointSupported(c.base, c.settings, kinds, reason), c.result) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
        EXPECT_EQ(asked.size(), c.askedKind ? 1u : 0u) << c.name;
        // Guards the index below, as the list is empty when the kind was not asked about.
        if (c.askedKind) {
            // The kind field comes first and the type second. Both are plain numbers, so swapped
            // arguments would compile and show up just here.
            EXPECT_EQ(asked[0], std::make_pair(c.settings.kindField, c.settings.type)) << c.name;
        }
    }
}

} // namespace
