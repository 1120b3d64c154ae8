/*
 * Pins down what CGenericThread answers when a processor model overrides nothing, using small
 * model threads joined to a recording comms object. Each test calls operations on a thread,
 * compares results and out arguments with fixed expectations, and three of the four also check
 * that the comms object's call list stayed empty. Out arguments mostly start at values other than
 * the expected ones, so a default that forgets to write them is caught. The last test adds a
 * second model with two overrides to show how the base combines their answers when it accepts or
 * refuses a breakpoint request.
 */
#include "debug/threads/generic_thread.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/test_target.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using xq_test::model_comms;
using xq_test::model_thread;

// A model that replaces only the pending-stop poll, to see that the base asks it.
class polling_thread : public model_thread {
public:
    using model_thread::model_thread;
    // Returns a nonzero value so that GetPendingStop can be seen to poll and still hand back
    // zeros: the 5 must not turn up in its out arguments.
    std::int32_t PollPendingStop() override {
        ++polls;
        return 5;
    }
    int polls = 0;
};

// Sets the type alone and leaves the other fields as the constructor made them, so the table rows
// using it differ from a default request in one respect.
CBreakpointRequest OfType(std::uint32_t type) {
    CBreakpointRequest request;
    request.type = type;
    return request;
}

// GoogleTest builds a new fixture for each test, so the poll count, the recorded calls and the
// register list start fresh and no test depends on another having run.
class ThreadDefaults : public ::testing::Test {
protected:
    // Must stay declared above thread, whose initialiser uses it; members are initialised in
    // declaration order. Tests keep this handle to inspect the calls afterwards.
    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    polling_thread thread{comms};
    const TargetAddress address{0x80001000, 1};
};

// Covers the defaults in two passes: a table for operations with a checkable answer, then plain
// calls for operations judged only by the absence of target traffic.
TEST_F(ThreadDefaults, AnswersWithoutAskingTheTarget) {
    struct Case {
        const char* operation;
        // Takes the base reference, so every row goes through CGenericThread's own interface, and
        // overrides are reached by virtual dispatch as they would be for a real caller.
        std::function<std::int64_t(CGenericThread&, const TargetAddress&)> ask;
        std::int64_t expected;
    };
    // Every answer is squeezed into one integer: booleans become 0 or 1, containers and strings
    // their size, pointers whether they are non-null. Rows that echo an argument use distinctive
    // inputs, such as 9 for the memory type and the odd 0x1235 for the address, so an altered
    // value would show.
    const Case cases[] = {
        {"ReportsBreakpointStops", [](auto& t, auto&) { return t.ReportsBreakpointStops(); }, 0},
        {"SupportsBreakAfterExecution",
         [](auto& t, auto&) { return t.SupportsBreakAfterExecution(); }, 0},
        {"SharesBreakpointHits", [](auto& t, auto&) { return t.SharesBreakpointHits(1, 1); }, 0},
        {"GetHardwareBreakpointCount",
         [](auto& t, auto&) { return t.GetHardwareBreakpointCount(1); }, 0},
        {"OnStopComplete", [](auto& t, auto&) { return t.OnStopComplete(); }, 1},
        {"ChecksAddressRanges", [](auto& t, auto&) { return t.ChecksAddressRanges(); }, 1},
        {"IsRegisterAccessible", [](auto& t, auto&) { return t.IsRegisterAccessible(40); }, 1},
        {"KeepsStopHistory", [](auto& t, auto&) { return t.KeepsStopHistory(); }, 1},
        {"HasPostStopCheck", [](auto& t, auto&) { return t.HasPostStopCheck(); }, 0},
        {"SupportsStatusCallback", [](auto& t, auto&) { return t.SupportsStatusCallback(); }, 1},
        {"GetInstructionCodecId", [](auto& t, auto&) { return t.GetInstructionCodecId(); }, 0},
        {"GetInstructionCodecRevision",
         [](auto& t, auto&) { return t.GetInstructionCodecRevision(); }, 0},
        {"TranslateMemoryType", [](auto& t, auto& a) { return t.TranslateMemoryType(9, a); }, 9},
        {"IsDeferredBreakpointFlag",
         [](auto& t, auto&) { return t.IsDeferredBreakpointFlag(0xffffffff); }, 0},
        {"CanWriteSoftwareBreakpoint",
         [](auto& t, auto& a) { return t.CanWriteSoftwareBreakpoint(a); }, 1},
        {"UsesRemoteBreakpoints", [](auto& t, auto&) { return t.UsesRemoteBreakpoints(); }, 0},
        {"SupportsPlainCodeBreakpoints",
         [](auto& t, auto&) { return t.SupportsPlainCodeBreakpoints(); }, 1},
        {"HasTraceStream", [](auto& t, auto&) { return t.HasTraceStream(); }, 0},
        {"GetTargetInfoWord", [](auto& t, auto&) { return t.GetTargetInfoWord(); }, 0},
        {"GetProcessorId", [](auto& t, auto&) { return t.GetProcessorId(); }, 0},
        {"AdjustAddressForIsa", [](auto& t, auto& a) { return t.AdjustAddressForIsa(a, 0x1235); },
         0x1235},
        {"GetRemoteBreakpointKind", [](auto& t, auto&) { return t.GetRemoteBreakpointKind(); }, 0},
        {"GetComplexChoices", [](auto& t, auto&) { return t.GetComplexChoices(2); }, 0},
        {"GetTriggeredMask", [](auto& t, auto&) { return t.GetTriggeredMask(2); }, 0},
        {"GetTraceEntryCount", [](auto& t, auto&) { return t.GetTraceEntryCount(4); }, 0},
        {"GetTraceModeBits", [](auto& t, auto&) { return t.GetTraceModeBits(); }, 3},
        {"GetTraceOption", [](auto& t, auto&) { return t.GetTraceOption(); }, 0},
        {"ReadTraceConfigurationWord",
         [](auto& t, auto&) { return t.ReadTraceConfigurationWord(); }, 0},
        {"GetTraceWordSize", [](auto& t, auto&) { return t.GetTraceWordSize(); }, 1},
        {"HasFpu", [](auto& t, auto&) { return t.HasFpu(); }, 0},
        {"HasDsp", [](auto& t, auto&) { return t.HasDsp(2); }, 0},
        {"IsInDelaySlot", [](auto& t, auto& a) { return t.IsInDelaySlot(a, a); }, 0},
        {"IsStepFlagSet", [](auto& t, auto&) { return t.IsStepFlagSet(0xffffffff); }, 0},
        {"IsStepFlagClear", [](auto& t, auto&) { return t.IsStepFlagClear(0); }, 0},
        {"PrefersSingleStep", [](auto& t, auto&) { return t.PrefersSingleStep(); }, 1},
        {"GetInstanceName", [](auto& t, auto&) { return std::int64_t(t.GetInstanceName().size()); },
         0},
        {"ConfigureTrace",
         [](auto& t, auto&) { return std::int64_t(t.ConfigureTrace("on", true).size()); }, 0},
        {"GetTraceCaptureHeader",
         [](auto& t, auto&) { return std::int64_t(t.GetTraceCaptureHeader(true).size()); }, 0},
        {"ReadTrace", [](auto& t, auto&) { return std::int64_t(t.ReadTrace(8, 0, true).size()); },
         0},
        {"ReadPerformanceCounterRegs",
         [](auto& t, auto&) { return std::int64_t(t.ReadPerformanceCounterRegs().size()); }, 0},
        {"SupportsBreakpointKind", [](auto& t, auto&) { return t.SupportsBreakpointKind(1, 1, 2); },
         0},
        {"GetDataBreakpointSupport",
         [](auto& t, auto&) { return t.GetDataBreakpointSupport(CBreakpointRequest()); }, 0},
        {"AcceptsBreakpointType 1",
         [](auto& t, auto&) { return t.AcceptsBreakpointType(CBreakpointRequest()); }, 1},
        {"AcceptsBreakpointType 2",
         [](auto& t, auto&) { return t.AcceptsBreakpointType(OfType(2)); }, 0},
        {"AcceptsBreakpointType 3",
         [](auto& t, auto&) { return t.AcceptsBreakpointType(OfType(3)); }, 0},
        {"AcceptsBreakpointType 4",
         [](auto& t, auto&) { return t.AcceptsBreakpointType(OfType(4)); }, 1},
        {"GetAlternateBreakpointAddress",
         [](auto& t, auto& a) {
             TargetAddress alternate;
             return t.GetAlternateBreakpointAddress(a, alternate, true);
         },
         0},
        {"CollectStepBreakpoints",
         [](auto& t, auto& a) {
             // Adding the list size to the result lets a single expected 0 cover both. If the call
             // returned 0 but appended one address, the row would yield 1 and fail.
             std::vector<TargetAddress> found;
             return t.CollectStepBreakpoints(a, CBreakpointRequest(), found) + found.size();
         },
         0},
        {"AccessSeesBreakpoints plain memory",
         [](auto& t, auto& a) {
             // This row and the next are mirror images: 0 followed by sevens gives 1, while 3
             // followed by zeros gives 0. Together they show that the first of the four values
             // decides and the other three do not.
             return t.AccessSeesBreakpoints({0, 7, 7, 7}, a, 1, 2);
         },
         1},
        {"AccessSeesBreakpoints other memory",
         [](auto& t, auto& a) {
             return t.AccessSeesBreakpoints({3, 0, 0, 0}, a, 1, 2);
         },
         0},
        {"GetBreakpointChoices",
         [](auto& t, auto&) { return std::int64_t(t.GetBreakpointChoices(1, 2, 3).size()); }, 0},
        {"GetBreakpointChoicesForType",
         [](auto& t, auto&) { return std::int64_t(t.GetBreakpointChoicesForType(1).size()); }, 0},
        {"FormatTypedValue",
         [](auto& t, auto&) {
             // The text length is added to the result, so the row also fails if the call writes
             // text while reporting 0.
             std::string text;
             return t.FormatTypedValue(1, integer_variant(std::uint32_t{5}), 0, 4, text, 0) +
                    std::int64_t(text.size());
         },
         0},
        {"GetStepResult",
         [](auto& t, auto&) {
             return t.GetStepResult(CGenericThread::StepRecord(), ThreadStopState(), 3);
         },
         0},
        {"GetSemihostingFunctions",
         [](auto& t, auto&) { return std::int64_t(t.GetSemihostingFunctions().size()); }, 0},
        {"GetCacheInfo", [](auto& t, auto&) { return std::int64_t(t.GetCacheInfo().size()); }, 0},
        {"ApplyBootMode", [](auto& t, auto&) { return std::int64_t(t.ApplyBootMode(0x1000000)); },
         0},
        {"FileServerFunctions",
         [](auto& t, auto&) { return std::int64_t(t.FileServerFunctions().size()); }, 0},
        {"IsSemihostingBreakInstruction",
         [](auto& t, auto& a) {
             return std::int64_t(t.IsSemihostingBreakInstruction(a, {0x70, 0x00, 0x00, 0x7F}));
         },
         0},
        {"GetMipsTrigger",
         [](auto& t, auto&) { return std::int64_t(t.GetMipsTrigger(1, 2) != nullptr); }, 0},
        {"GetTcbRevSupport", [](auto& t, auto&) { return t.GetTcbRevSupport() != nullptr; }, 0},
    };
    for (const Case& c : cases) {
        // All rows share this one assertion, so the operation name is streamed to tell which of
        // them failed.
        EXPECT_EQ(c.ask(thread, address), c.expected) << c.operation;
    }
    // Kept out of the table because a pair does not fit the integer column. The extra parentheses
    // stop the preprocessor from splitting the macro arguments at the commas inside the pair.
    EXPECT_EQ(thread.GetTriggerHit(), (std::pair<std::uint32_t, std::int32_t>(0, -1)));

    // Nothing the base answers or does by default reaches the target.
    thread.SetIsaMode(1);
    thread.CheckBreakpointAtPC();
    thread.OnAfterStop();
    thread.ClearHardwareTriggers();
    thread.OnTargetConnected();
    thread.SetupStackArea();
    thread.ResetDebugState();
    thread.OnHaltStatus(6);
    thread.OnOSThreadsChanged();
    thread.StartTrace(true);
    thread.StopTrace(true);
    thread.WriteTraceControl(1);
    thread.WriteTraceControlFlagged(1, true);
    thread.SuspendHardwareBreakpoints();
    thread.ResumeHardwareBreakpoints();
    thread.ResetTriggerState();
    thread.WritePerformanceCounterRegs({1, 2});
    thread.RestorePerformanceCounterRegs();
    thread.PrepareResume(CGenericThread::ResumeRecord());
    // The list has been collecting since the test began, so this covers the table rows as well as
    // the calls just above. The streamed front() is evaluated only when the expectation fails,
    // which means the list has an element.
    EXPECT_TRUE(comms->calls.empty()) << comms->calls.front();
}

// Callers may read out arguments even after a false result, so the defaults have to write them and
// not just return.
TEST_F(ThreadDefaults, OutArgumentsSayThatNothingWasDone) {
    std::uint32_t code = 7;
    std::uint32_t flag = 7;
    EXPECT_FALSE(thread.GetPendingStop(code, flag));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(flag, 0u);
    // Exactly one poll: the base consults the override once, even though its 5 does not change the
    // outcome.
    EXPECT_EQ(thread.polls, 1);

    // Starts true so that the false expected below can only come from the call.
    bool handled = true;
    std::uint32_t status = 0;
    std::uint8_t buffer[4] = {};
    EXPECT_FALSE(thread.ReadMemoryUnaligned(true, address, 4, buffer, handled, 0, status));
    EXPECT_FALSE(handled);

    std::uint32_t base = 7;
    std::uint32_t stride = 7;
    EXPECT_FALSE(thread.GetRegisterBankLayout(base, stride));
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(stride, 0u);

    CGenericThread::IsaRequest isa{3, 4};
    thread.SetIsaModeForAddress(isa, address);
    EXPECT_EQ(isa.isa, 0u);
    EXPECT_EQ(isa.option, 0u);

    integer_variant value(std::uint32_t{9});
    EXPECT_FALSE(thread.ReadTypedValue(1, 2, value));
    EXPECT_EQ(value.to_uint64(), 0u);

    std::uint32_t width = 0;
    std::uint64_t maximum = 0;
    std::uint64_t mask = 0;
    bool supported = false;
    // Unlike the other calls in this test, this one succeeds. It reports a 32-bit width together
    // with a maximum and mask that have all 64 bits set, so the two limits are not narrowed to the
    // width.
    EXPECT_TRUE(thread.GetBreakpointValueLimits(1, width, maximum, mask, supported));
    EXPECT_EQ(width, 32u);
    EXPECT_EQ(maximum, ~std::uint64_t{0});
    EXPECT_EQ(mask, ~std::uint64_t{0});
    EXPECT_TRUE(supported);
}

TEST_F(ThreadDefaults, OnlyOneBootModeAndNoCacheReads) {
    const auto modes = thread.GetBootModes();
    // A fatal assertion, because the lines below index modes[0] and must not run on an empty list.
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].name, "None");
    EXPECT_EQ(modes[0].value, 0u);
    EXPECT_EQ(modes[0].flag, 0u);

    // A const object without an initialiser compiles only while CacheSelector has default member
    // initialisers or a user-provided constructor.
    const CGenericThread::CacheSelector selector;
    std::vector<std::uint8_t> bytes;
    std::uint8_t line[16];
    const std::function<void()> reads[] = {
        [&] { thread.ReadCache(selector, bytes); },
        [&] { thread.ReadCacheInto(selector, line, sizeof line); }};
    for (const auto& read : reads) {
        // Caught by hand instead of with EXPECT_THROW so that the message can be compared too. A
        // read that returns normally records a failure and the loop still tries the other one.
        try {
            read();
            ADD_FAILURE() << "a cache read succeeded";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "ReadCache only supported on MIPS targets.");
        }
    }
    EXPECT_TRUE(comms->calls.empty());
}

TEST_F(ThreadDefaults, RegistersAreNamedFromTheRegisterList) {
    ThreadRegisterEntry pc;
    pc.number = 37;
    pc.name = "pc";
    // Leaves pc as the sole entry, so that sp is certain to miss.
    thread.registerList().Clear();
    thread.registerList().Add(pc);

    struct Case {
        const char* name;
        std::uint32_t number;
        std::uint8_t flags;
    };
    // One leading $ is accepted and reported as flags 1, so $pc finds register 37. A second $ is
    // not skipped, so $$pc misses. A miss gives number 0xffff with flags 0, even when the name
    // began with $.
    const Case cases[] = {{"pc", 37, 0},     {"$pc", 37, 1},   {"$$pc", 0xffff, 0},
                          {"sp", 0xffff, 0}, {"$", 0xffff, 0}, {"", 0xffff, 0}};
    for (const Case& c : cases) {
        const RegisterSpecification found = thread.LookupRegisterByName(c.name);
        EXPECT_EQ(found.number, c.number) << c.name;
        EXPECT_EQ(found.flags, c.flags) << c.name;
        // The instance is all ones for hits and misses alike, so the number is what tells them
        // apart.
        EXPECT_EQ(found.instance, 0xffffffffu) << c.name;
    }
    // The first argument is matched against the entry's number, not its position: the list holds
    // one entry, yet 37 finds it.
    EXPECT_EQ(thread.GetRegisterNameByIndex(37, 0, 0), "pc");
    EXPECT_EQ(thread.GetRegisterNameByIndex(38, 0, 0), "");

    RegisterSpecification partner;
    bool flag = true;
    // With no partner to offer, the call returns false but still fills partner with the number,
    // flags and instance it was given, and clears the flag.
    EXPECT_FALSE(thread.GetRegisterPartner(37, 2, 5, partner, flag));
    EXPECT_EQ(partner.number, 37u);
    EXPECT_EQ(partner.flags, 2u);
    EXPECT_EQ(partner.instance, 5u);
    EXPECT_FALSE(flag);
}

// A model that can break after execution for software breakpoints of mode 2 only.
class after_execution_thread : public model_thread {
public:
    using model_thread::model_thread;
    bool SupportsBreakAfterExecution() override { return true; }
    // Looks at the second argument alone. The base passes the request's mechanism there, which is
    // why the rows below with mode 2 and mode 1 differ on this model.
    bool SupportsBreakpointKind(std::uint32_t, std::uint32_t mode, std::uint32_t) override {
        return mode == 2;
    }
};

TEST_F(ThreadDefaults, BreakAfterExecutionIsRefusedWhereTheProcessorLacksIt) {
    xq_test::recording_logger logger;
    thread.logger = &logger;
    // Shares the fixture's comms object, so the check at the end of the test covers both threads.
    after_execution_thread capable(comms);
    capable.logger = &logger;

    // Refusal needs a request for break after execution plus a model that cannot do it for that
    // mechanism. The warn column affects only the log, never the verdict, as the two refused rows
    // on the ordinary thread show.
    const struct {
        const char* name;
        CGenericThread* thread;
        bool afterExecution;
        std::uint32_t mode;
        bool warn;
        bool accepted;
    } cases[] = {
        {"an ordinary request", &thread, false, 1, true, true},
        {"refused, with a warning", &thread, true, 2, true, false},
        {"refused quietly", &thread, true, 2, false, false},
        {"a kind the model can break after", &capable, true, 2, true, true},
        {"a kind the model cannot break after", &capable, true, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops lines left by the previous case, which would otherwise break the count below.
        logger.lines.clear();
        CBreakpointRequest request;
        request.break_after_execution = c.afterExecution;
        request.mechanism = c.mode;
        request.creation_kind = 2;
        request.location_expression = "main.c:12";
        // Starts as the opposite of the expected outcome, so the call must write it in both
        // directions: an accepted request has to turn true into false, a refused one false into
        // true.
        bool rejected = c.accepted;
        EXPECT_EQ(c.thread->CheckBreakpointRequest(request, rejected, 0, c.warn), c.accepted);
        EXPECT_EQ(rejected, !c.accepted);
        // One line is expected only for a refusal with warnings on; acceptance and quiet refusal
        // must both log nothing.
        if (!c.accepted && c.warn) {
            ASSERT_EQ(logger.lines.size(), 1u);
            EXPECT_EQ(logger.lines[0].first, zel::log_level::warning);
            EXPECT_EQ(logger.lines[0].second,
                      "Failed to define a hardware implemented breakpoint at 'main.c:12' as this "
                      "processor's support does not include 'Break After Execution' logic.");
        } else {
            EXPECT_TRUE(logger.lines.empty());
        }
    }
    EXPECT_TRUE(comms->calls.empty());
}

} // namespace
