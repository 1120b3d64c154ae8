/*
 * Drives breakpoint objects against modelled target memory and checks which hits halt, how they
 * count, which addresses they cover, what they write to the target and what they log. The tests
 * mostly share a fixture that supplies a thread, its context and the memory; the breakpoint under
 * test is either a software one or a recording subclass that notes the order in which the base
 * class calls its virtual operations. Tests often change a live breakpoint through GetRequestRef,
 * which alters its state between hits without configuring it again. The last test uses a whole
 * target bench instead, because log texts and messages leave through the target's notifier and
 * logger.
 */
#include "debug/breakpoints/breakpoint.h"

#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/tests/support/breakpoint_thread.h"
#include "debug/tests/support/download_target.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using xq_test::breakpoint_thread;
using xq_test::CodeRequest;
using xq_test::model_comms;

class BreakpointTest : public ::testing::Test {
protected:
    // The manager is put into the context before the thread is built, since the thread is given
    // that context on construction.
    BreakpointTest() {
        context.breakpointManager = std::make_shared<BreakpointManager>();
        thread = std::make_unique<breakpoint_thread>(comms, context);
    }

    // A software breakpoint at 0x1000 that is configured but not planted.
    std::unique_ptr<CBreakpointSoft> Unplanted(const CBreakpointRequest& request) {
        // The first flag decides whether the break opcode is planted during construction, the case
        // that passes true being the one that checks IsActive straight away. The breakpoint is
        // built on the fixture's thread, so it has to be destroyed before the fixture is; locals
        // in a test body meet this.
        return std::make_unique<CBreakpointSoft>(
            *thread, request, thread->SoftwareBreakOpcode(request.address, 0), false, false);
    }

    // Declaration order matters here: members are destroyed in reverse, so the thread goes before
    // the context and memory it was built from.
    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    TargetThreadContext context;
    std::unique_ptr<breakpoint_thread> thread;
};

// One breakpoint lives through all hits of a row, so count and the armed state carry over from hit
// to hit. Only the condition's value is swapped in between.
TEST_F(BreakpointTest, HitConditionsFilterAndCountHits) {
    struct Case {
        const char* name;
        std::int32_t condition;
        std::int32_t trigger;
        // The condition's value at each hit ('1' or '0'), and per hit whether it halts and the
        // count afterwards.
        std::string values;
        // These strings and the counts need one entry per character of values, because the loop
        // indexes all three with the same hit number.
        std::string halts;
        std::vector<int> counts;
    };
    // Code 3 counts every hit but halts only if the condition holds once the trigger is reached:
    // with trigger 2 and values 1,0,1 the count goes 1, 2, then halt and 0. Code 5 instead
    // restarts the count when the condition is false at the trigger, so values 0,0,1,1 give 1, 0,
    // 1, halt. Code 7 skips hits with a false condition altogether: 0,1,0,1 gives 0, 1, 1, halt.
    // Code 4 starts counting only after the arming hit, which itself leaves the count at 0.
    const Case cases[] = {
        {"always", 0, 1, "00", "11", {0, 0}},
        {"condition only", 1, 1, "0101", "0101", {1, 0, 1, 0}},
        {"count 3", 2, 3, "0000", "0010", {1, 2, 0, 1}},
        {"count and condition", 3, 2, "1011", "0010", {1, 2, 0, 1}},
        {"armed by the condition", 4, 2, "01000", "00010", {0, 0, 1, 0, 0}},
        {"count restarts without the condition", 5, 2, "0011", "0001", {1, 0, 1, 0}},
        {"count or condition", 6, 3, "01000", "01001", {1, 0, 1, 2, 0}},
        {"false condition neither counts nor halts", 7, 2, "0101", "0001", {0, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        CBreakpointRequest request = CodeRequest(0x1000, c.condition, c.trigger);
        // A valid expression has to be present when the breakpoint is configured, or the enabled
        // check below could not pass for the codes that use one; the per-hit value replaces it
        // later.
        request.condition_expression = "1";
        auto breakpoint = Unplanted(request);
        ASSERT_TRUE(breakpoint->IsEnabled()) << c.name;
        for (std::size_t hit = 0; hit < c.values.size(); ++hit) {
            // Writing through the reference changes just the expression. Reconfiguring the
            // breakpoint instead would disturb the count being checked.
            breakpoint->GetRequestRef().condition_expression = std::string(1, c.values[hit]);
            EXPECT_EQ(breakpoint->OnEncountered(*thread), c.halts[hit] == '1')
                << c.name << " hit " << hit + 1;
            EXPECT_EQ(breakpoint->GetRequestRef().count, c.counts[hit])
                << c.name << " hit " << hit + 1;
        }
    }
}

TEST_F(BreakpointTest, ConditionFourReinsertsWhenArmedAndWhenFiring) {
    // A planted breakpoint is reprogrammed (suppressed and planted again) when condition 4 arms
    // and when it fires; it stays planted throughout.
    CBreakpointRequest request = CodeRequest(0x1000, 4, 2);
    request.condition_expression = "1";
    // Passing true plants the opcode at once, unlike the fixture's helper, so that the reinsertion
    // has something to remove and write back.
    CBreakpointSoft breakpoint(*thread, request, thread->SoftwareBreakOpcode(request.address, 0),
                               true, false);
    ASSERT_TRUE(breakpoint.IsActive());
    // With the condition constantly true and trigger 2 the cycle is three hits long: hit 1 arms
    // with count 0, hit 2 counts 1, hit 3 reaches 2, halts, clears the count and disarms. Hit 4
    // arms again, and hit 7 is the arming hit of the third cycle.
    const std::string halts = "0010010";
    const std::vector<int> counts = {0, 1, 0, 0, 1, 0, 0};
    const std::string armed = "1101101";
    for (std::size_t hit = 0; hit < halts.size(); ++hit) {
        EXPECT_EQ(breakpoint.OnEncountered(*thread), halts[hit] == '1') << "hit " << hit + 1;
        EXPECT_EQ(breakpoint.GetRequestRef().count, counts[hit]) << "hit " << hit + 1;
        EXPECT_EQ(breakpoint.GetRequestRef().armed, armed[hit] == '1') << "hit " << hit + 1;
        EXPECT_TRUE(breakpoint.IsActive()) << "hit " << hit + 1;
        // The flag alone would not show that the opcode was really written back after the
        // suppression, so the memory is compared as well.
        EXPECT_EQ(comms->GetBytes(0x1000, 4), breakpoint_thread::kBreakOpcode);
    }
}

// Hardware can take over counting only where the hits before the trigger need no work by the
// debugger. Evaluating a condition or logging at each hit rules it out, as does being part of a
// multiple breakpoint.
TEST_F(BreakpointTest, CanCountInHardwareByConditionAndLog) {
    struct Case {
        std::int32_t condition;
        bool armed, log, logSecond, part;
        bool counts;
    };
    // Codes 2, 3 and 5 qualify because the condition, if there is one, matters only once the count
    // is reached. Codes 1, 6 and 7 need its value at each hit, and code 4 needs it until armed, so
    // it qualifies only with armed set. A log with log_second true is written at halts only and
    // does no harm, while log_second false asks for a text at every hit and disqualifies the
    // breakpoint.
    const Case cases[] = {
        {0, false, false, true, false, false}, {1, false, false, true, false, false},
        {2, false, false, true, false, true},  {3, false, false, true, false, true},
        {4, false, false, true, false, false}, {4, true, false, true, false, true},
        {5, false, false, true, false, true},  {6, false, false, true, false, false},
        {7, false, false, true, false, false}, {2, false, true, true, false, true},
        {2, false, true, false, false, false}, {3, false, false, true, true, false},
        {5, false, true, false, false, false}, {4, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        auto breakpoint = Unplanted(CodeRequest(0x1000, c.condition, 2));
        // These fields are set after construction, so the answer must come from the current
        // request and not from something worked out during configuration.
        breakpoint->GetRequestRef().armed = c.armed;
        breakpoint->GetRequestRef().log = c.log;
        breakpoint->GetRequestRef().log_second = c.logSecond;
        if (c.part) {
            breakpoint->SetPartOfMultiple();
        }
        EXPECT_EQ(breakpoint->CanCountInHardware(), c.counts)
            << "condition " << c.condition << " armed " << c.armed << " log " << c.log << "/"
            << c.logSecond << " part " << c.part;
    }
}

// The mask is the access size minus one, the low address bits to ignore, for watch types 2 and 3.
TEST_F(BreakpointTest, AccessSizeMaskByTypeSizeAndFamily) {
    struct Case {
        std::uint32_t processorType;
        std::int32_t type;
        bool range;
        std::uint32_t size;
        std::uint64_t mask;
    };
    // Size 4 gives mask 3 and size 8 gives 7. Size 0 stands for the processor's word, which yields
    // 3 normally and 7 for processor type 0x1000. A size that is not a power of two, such as 3,
    // gives 0 because it has no usable mask. Code breakpoints, ranges and type 4 also give 0,
    // whatever their size.
    const Case cases[] = {
        {0, 1, false, 4, 0},      {0, 2, false, 1, 0},      {0, 2, false, 2, 1},
        {0, 3, false, 4, 3},      {0, 3, false, 8, 7},      {0, 3, false, 0, 3},
        {0x1000, 3, false, 0, 7}, {0x1000, 2, false, 4, 3}, {0, 3, false, 3, 0},
        {0, 3, true, 4, 0},       {0, 4, false, 4, 0},
    };
    for (const Case& c : cases) {
        // The word size depends on the processor type, so each row needs a thread of its own; it
        // shares the fixture's memory and context.
        breakpoint_thread typed(comms, context, -1, nullptr, c.processorType);
        CBreakpointRequest request(c.type);
        request.location_expression = "0x1000";
        request.access_size = c.size;
        request.is_range = c.range;
        CBreakpointSoft breakpoint(typed, request, typed.SoftwareBreakOpcode(request.address, 0),
                                   false, false);
        EXPECT_EQ(breakpoint.AccessSizeMask(), c.mask)
            << "type " << c.type << " size " << c.size << " processor " << c.processorType;
    }
}

TEST_F(BreakpointTest, ConditionFourArmsOnlyOnce) {
    CBreakpointRequest request = CodeRequest(0x1000, 4, 1);
    request.condition_expression = "1";
    auto breakpoint = Unplanted(request);
    EXPECT_FALSE(breakpoint->OnEncountered(*thread));
    EXPECT_TRUE(breakpoint->GetRequestRef().armed);
    // Once armed, the condition is no longer consulted: with trigger 1 the next hit reaches the
    // count and halts although the expression is now false. Firing also disarms, so a further
    // cycle would need the condition to hold again.
    breakpoint->GetRequestRef().condition_expression = "0";
    EXPECT_TRUE(breakpoint->OnEncountered(*thread));
    EXPECT_FALSE(breakpoint->GetRequestRef().armed);
}

TEST_F(BreakpointTest, FloatingConditionsHoldByTheirSixtyFourBitNumber) {
    // A floating value holds when its 64-bit number is not 0; one with no such number (beyond
    // the range) is not zero either.
    const std::pair<const char*, bool> cases[] = {
        {"0.5", false}, {"-0.9", false}, {"1.5", true},   {"-2.0", true},
        {"1e19", true}, {"1e30", true},  {"-1e30", true}, {"(double)0", false},
    };
    for (const auto& c : cases) {
        CBreakpointRequest request = CodeRequest(0x1000, 1, 1);
        request.condition_expression = c.first;
        auto breakpoint = Unplanted(request);
        EXPECT_EQ(breakpoint->OnEncountered(*thread), c.second) << c.first;
    }
}

// An expression that can't be evaluated halts the target, so a mistyped condition shows itself
// instead of silently disabling the breakpoint.
TEST_F(BreakpointTest, FailingConditionCountsAsTrue) {
    CBreakpointRequest request = CodeRequest(0x1000, 1, 1);
    request.condition_expression = "no such thing";
    auto breakpoint = Unplanted(request);
    EXPECT_TRUE(breakpoint->OnEncountered(*thread));
}

TEST_F(BreakpointTest, DisabledBreakpointNeitherCountsNorHalts) {
    // With code 2 and trigger 1 an enabled breakpoint would halt at this very first hit, so the
    // false result below comes from enabled alone.
    CBreakpointRequest request = CodeRequest(0x1000, 2, 1);
    request.enabled = false;
    auto breakpoint = Unplanted(request);
    EXPECT_FALSE(breakpoint->OnEncountered(*thread));
    EXPECT_EQ(breakpoint->GetRequestRef().count, 0);
}

TEST_F(BreakpointTest, TriggerCallbackDecidesTheHalt) {
    CBreakpointRequest request = CodeRequest(0x1000);
    request.trigger_callback = true;
    request.trigger_start = false;
    request.origin = 3;
    auto breakpoint = Unplanted(request);
    // A trigger callback keeps the breakpoint halting even for an origin that never halts.
    EXPECT_TRUE(breakpoint->GetRequestRef().halt_execution);
    // The callback's answer becomes the result of the hit: a false answer keeps the target from
    // staying halted although halt_execution is set. The callback must be asked exactly once per
    // hit and be given the id of the thread that hit.
    thread->triggerAnswer = false;
    EXPECT_FALSE(breakpoint->OnEncountered(*thread));
    ASSERT_EQ(thread->triggers.size(), 1u);
    EXPECT_EQ(thread->triggers[0].first, thread->id());
    EXPECT_TRUE(thread->triggers[0].second);
}

TEST_F(BreakpointTest, ConditionCodeFromTheSetterArguments) {
    struct Case {
        bool expression, count, first, second;
        std::int32_t code;
    };
    // The last two flags matter only when both an expression and a count are given, as the first
    // row shows: both flags are true and the code is still 0. With both given, the flags pick the
    // combination: both true gives 7, only the second 3, neither 6, and only the first gives 1, a
    // code that does not use the count.
    const Case cases[] = {
        {false, false, true, true, 0},  {false, true, false, false, 2},
        {true, false, false, false, 1}, {true, true, true, true, 7},
        {true, true, true, false, 1},   {true, true, false, true, 3},
        {true, true, false, false, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CBreakpoint::ConditionCode(c.expression, c.count, c.first, c.second), c.code);
    }
}

TEST_F(BreakpointTest, MatchesByOriginMechanismAndType) {
    struct Case {
        std::int32_t type;
        std::int32_t origin;
        std::int32_t mechanism;
        bool callback, start;
        int askOrigin, askMechanism, askType;
        bool matches;
    };
    // An asked value of 0 matches anything. Asked type 6 takes in the watch type 2 but not code
    // type 1. Types 7 and 8 select by trigger callback instead of by the breakpoint's own type: 7
    // wants trigger_start true and 8 wants it false. A watch of type 3 whose mechanism is 0 still
    // answers to mechanism 2.
    const Case cases[] = {
        {1, 1, 1, false, true, 0, 0, 0, true},  {1, 1, 1, false, true, 2, 0, 0, false},
        {1, 2, 1, false, true, 2, 1, 0, true},  {1, 1, 1, false, true, 0, 2, 0, false},
        {3, 1, 0, false, true, 0, 2, 0, true},  {2, 1, 1, false, true, 0, 0, 6, true},
        {1, 1, 1, false, true, 0, 0, 6, false}, {1, 1, 1, true, true, 0, 0, 7, true},
        {1, 1, 1, true, true, 0, 0, 8, false},  {1, 1, 1, true, false, 0, 0, 8, true},
        {4, 1, 1, false, true, 0, 0, 4, true},  {4, 1, 1, false, true, 0, 0, 3, false},
    };
    for (const Case& c : cases) {
        CBreakpointRequest request = CodeRequest(0x1000);
        request.type = c.type;
        request.origin = c.origin;
        request.mechanism = c.mechanism;
        request.trigger_callback = c.callback;
        request.trigger_start = c.start;
        auto breakpoint = Unplanted(request);
        EXPECT_EQ(breakpoint->Matches(c.askOrigin, c.askMechanism, c.askType), c.matches)
            << c.type << " " << c.origin << " " << c.mechanism << " asked " << c.askOrigin << " "
            << c.askMechanism << " " << c.askType;
    }
}

TEST_F(BreakpointTest, DisableClearsInvalidAndEnableActivates) {
    CBreakpointRequest request = CodeRequest(0x1000);
    // This location can't be used as an address, so configuration marks the request invalid, and
    // an invalid breakpoint does not count as enabled.
    request.location_expression = "-1";
    auto breakpoint = Unplanted(request);
    EXPECT_TRUE(breakpoint->GetRequestRef().invalid);
    EXPECT_FALSE(breakpoint->IsEnabled());
    // The location has to be corrected before Disable, because Disable configures the breakpoint
    // again from its current request and would otherwise meet the bad address once more.
    breakpoint->GetRequestRef().location_expression = "0x1000";
    EXPECT_TRUE(breakpoint->Disable(*thread));
    EXPECT_FALSE(breakpoint->GetRequestRef().invalid);
    EXPECT_FALSE(breakpoint->IsActive());
    EXPECT_TRUE(breakpoint->Enable(*thread));
    EXPECT_TRUE(breakpoint->IsActive());
    EXPECT_EQ(comms->GetBytes(0x1000, 4), breakpoint_thread::kBreakOpcode);
    // A count is planted by hand so that the 0 after Reset proves it was cleared and not merely
    // never raised.
    breakpoint->GetRequestRef().count = 5;
    EXPECT_TRUE(breakpoint->Reset(*thread));
    EXPECT_EQ(breakpoint->GetRequest(true).count, 0);
    EXPECT_TRUE(breakpoint->Suppress(*thread));
    // Suppressing writes back the bytes that stood there before the opcode, which are zeros in
    // this untouched memory.
    EXPECT_EQ(comms->GetBytes(0x1000, 4), std::vector<std::uint8_t>(4, 0));
}

// The covered bits of [0x1000, 0x100f] as a 16-character text of '0' and '1'.
std::string Covered(CGenericBreakpoint& breakpoint, CGenericThread& thread) {
    return xq_test::CoveredAddresses(breakpoint, thread, TargetAddress(0x1000, 1),
                                     TargetAddress(0x100f, 1));
}

// None of these breakpoints is planted, so coverage follows from the enabled request alone and
// does not depend on the target's memory.
TEST_F(BreakpointTest, AffectedDataFollowsTypeSizeAndRange) {
    struct Case {
        const char* name;
        std::uint32_t processorType;
        std::int32_t type;
        std::uint32_t accessSize;
        const char* location;
        const char* rangeEnd;
        bool rangeFlag;
        const char* covered;
    };
    // A watch is aligned down to its access size: two bytes at 0x1003 cover 0x1002 and 0x1003.
    // Range ends are inclusive and may come in either order, so 0x100a to 0x1004 covers bits 4 to
    // 10. Setting the range flag inverts the result, leaving bits 0 to 3 and 11 to 15 for the same
    // range.
    const Case cases[] = {
        {"code", 0, 1, 0, "0x1004", "", false, "0000100000000000"},
        {"watch data of the word on a family-3 core", 0x1000, 3, 0, "0x1000", "", false,
         "1111111100000000"},
        {"watch data of the word elsewhere", 0, 3, 0, "0x1000", "", false, "1111000000000000"},
        {"watch access of two bytes", 0, 2, 2, "0x1003", "", false, "0011000000000000"},
        {"range", 0, 1, 0, "0x100a", "0x1004", false, "0000111111100000"},
        {"outside a range", 0, 1, 0, "0x1004", "0x100a", true, "1111000000011111"},
        {"watch range", 0, 4, 0, "0x1002", "", false, "0011111100000000"},
        {"outside a watch range", 0, 4, 0, "0x1002", "", true, "1100000011111111"},
    };
    for (const Case& c : cases) {
        breakpoint_thread typed(comms, context, -1, nullptr, c.processorType);
        CBreakpointRequest request(c.type);
        request.location_expression = c.location;
        request.access_size = c.accessSize;
        // A watch range takes its end from the data expression, whereas a code range uses is_range
        // with its own end field. The row's rangeEnd is therefore ignored for this type.
        if (c.type == breakpoint_types::kWatchRange) {
            request.data_expression = "0x1007";
            request.range_flag = c.rangeFlag;
        } else if (*c.rangeEnd != '\0') {
            request.is_range = true;
            request.range_end_address = c.rangeEnd;
            request.range_flag = c.rangeFlag;
        }
        CBreakpointSoft breakpoint(typed, request, typed.SoftwareBreakOpcode(request.address, 0),
                                   false, false);
        ASSERT_TRUE(breakpoint.IsEnabled()) << c.name;
        EXPECT_EQ(Covered(breakpoint, typed), c.covered) << c.name;
    }
}

TEST_F(BreakpointTest, AffectedDataWithoutBitmapStopsAtTheFirst) {
    auto breakpoint = Unplanted(CodeRequest(0x1000));
    // With a null bitmap the call only answers whether anything in the inclusive span is affected.
    // The span from 0xff0 contains 0x1000; the one from 0x1001 starts just after it.
    EXPECT_TRUE(breakpoint->GetAffectedData(*thread, TargetAddress(0xff0, 1),
                                            TargetAddress(0x1010, 1), false, nullptr));
    EXPECT_FALSE(breakpoint->GetAffectedData(*thread, TargetAddress(0x1001, 1),
                                             TargetAddress(0x1010, 1), false, nullptr));
    breakpoint->Disable(*thread);
    EXPECT_FALSE(breakpoint->GetAffectedData(*thread, TargetAddress(0xff0, 1),
                                             TargetAddress(0x1010, 1), true, nullptr));
}

// A kind of breakpoint that records the calls the base class makes of its own operations.
class RecordingBreakpoint : public CBreakpoint {
public:
    // Configure is called from this constructor's body and not from the base class, since during
    // base construction a virtual call would not reach the overrides here. By then the fields
    // below hold their initial values, so the first install succeeds.
    RecordingBreakpoint(CGenericThread& thread, const CBreakpointRequest& request,
                        bool hardwareCounter)
        : CBreakpoint(&thread), hardwareCounter_(hardwareCounter) {
        Configure(thread, request, true);
    }
    // The removal has to happen here: once the base destructor runs, RemoveFromTarget no longer
    // dispatches to this class.
    ~RecordingBreakpoint() override { SuppressIfActive(); }

    bool WasHit(CGenericThread&, int) override { return false; }
    bool Configure(CGenericThread& thread, const CBreakpointRequest& request,
                   bool activate) override {
        // The call is recorded before the request is replaced, so that Configure comes ahead of
        // the Remove and Install calls that the replacement causes.
        calls.push_back("Configure");
        return ReplaceRequest(thread, request, activate);
    }
    CGenericBreakpoint* Clone(CGenericThread&, bool, bool) override { return nullptr; }
    bool InstallOnTarget(CGenericThread&) override {
        calls.push_back("Install");
        return installs;
    }
    bool RemoveFromTarget(CGenericThread&, bool final) override {
        calls.push_back(final ? "Remove final" : "Remove");
        return removes;
    }
    bool HasHardwareCounter() override { return hardwareCounter_; }
    int ReadHardwareHits(CGenericThread&) override {
        calls.push_back("ReadHardwareHits");
        return hardwareHits;
    }
    // Returns the calls as one text and empties the record, so that each check sees only what
    // happened since the previous one.
    std::string Calls() {
        std::string text;
        for (const std::string& call : calls) {
            text += (text.empty() ? "" : ", ") + call;
        }
        calls.clear();
        return text;
    }

    std::vector<std::string> calls;
    // These switches set the result of the next install or removal, which lets a test make either
    // fail at a chosen moment.
    bool installs = true;
    bool removes = true;
    int hardwareHits = 0;

private:
    bool hardwareCounter_;
};

TEST_F(BreakpointTest, OperationsCallTheKindsOperationsInOrder) {
    struct Case {
        const char* name;
        bool hardwareCounter;
        std::function<bool(RecordingBreakpoint&, CGenericThread&)> operation;
        bool result;
        const char* calls;
    };
    // Replacing the request of an active breakpoint removes it before installing it again, which
    // is why enabling an active one still touches the target while activating it does nothing. A
    // second suppress succeeds without another removal. In the count row the first hit only
    // reaches 1 of 2, so nothing is reprogrammed. In the last row the hardware's 4 hits are added
    // to the software's 3 only when asked for, hence a single read.
    const Case cases[] = {
        {"disable", false, [](auto& b, auto& t) { return b.Disable(t); }, true,
         "Configure, Remove"},
        {"reset", false, [](auto& b, auto& t) { return b.Reset(t); }, true,
         "Configure, Remove, Install"},
        {"enable an active one", false, [](auto& b, auto& t) { return b.Enable(t); }, true,
         "Configure, Remove, Install"},
        {"release", false, [](auto& b, auto& t) { return b.Release(t); }, true, "Remove final"},
        {"suppress twice", false, [](auto& b, auto& t) { return b.Suppress(t) && b.Suppress(t); },
         true, "Remove"},
        {"activate an active one", false, [](auto& b, auto& t) { return b.Activate(t); }, true, ""},
        {"reapply", false,
         [](auto& b, auto&) {
             b.Reapply();
             return true;
         },
         true, "Configure, Remove, Install"},
        // A breakpoint with a hardware counter is reprogrammed when it fires (its counter
        // restarts); the counter's hits are read when the request is copied with them.
        {"hardware counter fired", true, [](auto& b, auto& t) { return b.OnEncountered(t); }, true,
         "Configure, Remove, Install"},
        {"software count not reached", false,
         [](auto& b, auto& t) {
             b.GetRequestRef().breakpoint_condition = 2;
             b.GetRequestRef().trigger = 2;
             return b.OnEncountered(t);
         },
         false, ""},
        {"hits with the hardware's", true,
         [](auto& b, auto&) {
             b.hardwareHits = 4;
             b.GetRequestRef().count = 3;
             return b.GetRequest(true).count == 7 && b.GetRequest(false).count == 3;
         },
         true, "ReadHardwareHits"},
    };
    for (const Case& c : cases) {
        RecordingBreakpoint breakpoint(*thread, CodeRequest(0x1000), c.hardwareCounter);
        // Reading the calls here also discards those made by construction, which would otherwise
        // appear in front of the operation's own.
        EXPECT_EQ(breakpoint.Calls(), "Configure, Install") << c.name;
        EXPECT_TRUE(breakpoint.IsActive()) << c.name;
        EXPECT_EQ(c.operation(breakpoint, *thread), c.result) << c.name;
        EXPECT_EQ(breakpoint.Calls(), c.calls) << c.name;
    }
}

TEST_F(BreakpointTest, FailuresToInsertAndRemoveLeaveTheBreakpointInvalid) {
    RecordingBreakpoint breakpoint(*thread, CodeRequest(0x1000), false);
    breakpoint.removes = false;
    EXPECT_FALSE(breakpoint.Suppress(*thread));
    // A failed removal must leave the breakpoint active, because its opcode may still be in the
    // target's memory.
    EXPECT_TRUE(breakpoint.IsActive());
    EXPECT_TRUE(breakpoint.GetRequestRef().invalid);
    EXPECT_EQ(breakpoint.GetLastError(), "Failed to suppress breakpoint at '0x00001000'.");
    // Disable removes the breakpoint too, so removal has to work again before it can succeed and
    // clear the error text.
    breakpoint.removes = true;
    // Disable clears invalid; Enable then fails to insert.
    EXPECT_TRUE(breakpoint.Disable(*thread));
    EXPECT_FALSE(breakpoint.GetRequestRef().invalid);
    EXPECT_EQ(breakpoint.GetLastError(), "");
    // Disable has left nothing installed, so this failure ends in the opposite state to the one
    // above: inactive, yet invalid as well.
    breakpoint.installs = false;
    EXPECT_FALSE(breakpoint.Enable(*thread));
    EXPECT_FALSE(breakpoint.IsActive());
    EXPECT_TRUE(breakpoint.GetRequestRef().invalid);
    EXPECT_FALSE(breakpoint.IsEnabled());
    EXPECT_EQ(breakpoint.GetLastError(), "Failed to activate breakpoint at '0x00001000'.");
}

// The texts a target's notification callback is given for its breakpoint loggers (code 1).
class HitTextSink : public TargetNotifier::OutputSink {
public:
    void Output(const STPID&, std::uint32_t kind, const std::string& text) override {
        // The lock lets Output and Take run on different threads without corrupting the list.
        std::lock_guard<std::mutex> lock(mutex_);
        if (kind == 1) {
            texts_.push_back(text);
        }
    }
    // Swapping hands over the collected texts and leaves the sink empty under one lock, so no text
    // is lost or returned twice.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> taken;
        taken.swap(texts_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

TEST(BreakpointHitActionsTest, LogTextsMessagesAndConditionErrorsReachTheTarget) {
    // On a thread of a target: what each hit logs through the target's notification callback
    // and its logger, with whether the target stays halted and the count after the hit.
    const std::string reconfigure = "The requested breakpoint at '0x1000' has an invalid ";
    struct Case {
        const char* name;
        bool enabled;
        std::int32_t condition;
        const char* expression;
        std::int32_t logWhen; // 0 none, 1 when halting, 2 every hit
        const char* log;
        bool messageBox;
        bool halts;
        std::vector<std::string> texts;
        std::vector<std::string> messages;
    };
    // The log expression is a format followed by its arguments, and a newline is added: 6 * 7
    // through %d arrives as "n=42" and a line end. A disabled breakpoint still logs when asked to
    // at every hit, but not when asked at halts only. A broken condition or a broken log reports
    // its error and leaves the target halted.
    const Case cases[] = {
        {"log at a halt", true, 0, "", 1, "\"n=%d\", 6 * 7", false, true, {"n=42\n"}, {}},
        {"no log without a halt", true, 1, "0", 1, "\"n=%d\", 1", false, false, {}, {}},
        {"log at every hit", true, 1, "0", 2, "\"n=%d\", 2", false, false, {"n=2\n"}, {}},
        {"a disabled breakpoint logs at every hit",
         false,
         2,
         "",
         2,
         "\"n=%x\", 255",
         false,
         false,
         {"n=ff\n"},
         {}},
        {"a disabled breakpoint logs nothing at halts only",
         false,
         0,
         "",
         1,
         "\"n\"",
         false,
         false,
         {},
         {}},
        {"broken condition",
         true,
         1,
         "no_such_name",
         0,
         "",
         false,
         true,
         {"Error: " + reconfigure +
          "condition expression 'no_such_name'.\nUnknown symbol "
          "encountered.\n"},
         {}},
        {"broken log",
         true,
         0,
         "",
         1,
         "\"%d\", no_such_name",
         false,
         true,
         {reconfigure + "Log expression '\"%d\", no_such_name'.\nUnknown symbol encountered\n"},
         {}},
        {"message",
         true,
         0,
         "",
         0,
         "",
         true,
         true,
         {},
         {"Code breakpoint at '0x1000' has been encountered."}},
    };
    for (const Case& c : cases) {
        xq_test::download_bench bench;
        TargetNotifier notifier;
        HitTextSink sink;
        // The target keeps a plain pointer to a local notifier, which is destroyed before the
        // bench. The pointer is therefore cleared at the end of each round, and the loop uses
        // EXPECT checks, since a failing ASSERT would return before that.
        bench.target.SetNotifier(&notifier);
        notifier.SetOutputSink(&sink);
        bench.thread.breakOpcode = breakpoint_thread::kBreakOpcode;
        CBreakpointRequest request = CodeRequest(0x1000, c.condition, 1);
        request.location_expression = "0x1000";
        request.enabled = c.enabled;
        request.condition_expression = c.expression;
        // The three log modes become two fields: 0 turns logging off, 1 sets both fields for halts
        // only, and 2 leaves log_second false for every hit.
        request.log = c.logWhen != 0;
        request.log_second = c.logWhen == 1;
        request.log_expression = c.log;
        request.message_box = c.messageBox;
        CBreakpointSoft breakpoint(bench.thread, request,
                                   bench.thread.SoftwareBreakOpcode(request.address, 0), false,
                                   false);
        // Anything logged while the breakpoint was being set up is dropped, so the messages
        // collected below belong to the hit.
        bench.logger.lines.clear();
        EXPECT_EQ(breakpoint.OnEncountered(bench.thread), c.halts) << c.name;
        // A hit that does not halt an enabled breakpoint is counted.
        EXPECT_EQ(breakpoint.GetRequestRef().count, c.enabled && !c.halts ? 1 : 0) << c.name;
        EXPECT_EQ(sink.Take(), c.texts) << c.name;
        std::vector<std::string> messages;
        for (const auto& line : bench.logger.lines) {
            if (line.first == 20) {
                messages.push_back(line.second);
            }
        }
        EXPECT_EQ(messages, c.messages) << c.name;
        bench.target.SetNotifier(nullptr);
    }
}

} // namespace
