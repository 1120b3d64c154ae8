/*
 * Pins what the CGenericComms base does when a comms kind adds nothing of its own, using
 * counting_comms, which counts acquisitions and releases and can be told to fail. The first test
 * runs a table of operations and compares each result or exception as text. The session tests
 * follow a target through SelectTarget, ValidateSession and DeselectTarget, watching the session
 * state, the current target and the two counters. The rest cover passing notifications to the
 * owner, refreshing a status and draining a channel in fixed-size reads.
 */
#include "debug/comms/comms.h"

#include "debug/comms/xq_trace_writer.h"
#include "debug/tests/support/counting_comms.h"
#include "foundation/log/logger.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <boost/function.hpp>

#include <functional>
#include <typeinfo>

namespace {

// Built from text, and the same text comes back at the front of the target names expected in the
// notification test.
const VrellSerialNum kProbe("ZA-zez 00042");

// The middle argument of STPIDCore stays 0, so ThreadOf(1, 1) prints as "ZA-zez 00042 s0c1t1".
STPID ThreadOf(std::int32_t core, std::uint16_t n) {
    return STPID::ForThread(STPIDCore(kProbe, 0, core), n);
}

// What an operation did: its result, or the class and text of what it threw.
std::string Outcome(const std::function<std::string()>& operation) {
    // Scripting errors are caught first so that they keep their class name even if they are
    // runtime errors too. An exception of neither type escapes and fails the calling test.
    try {
        return operation();
    } catch (const Scripting::Error& e) {
        return e.ScriptClassName() + ": " + e.message();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
}

// Spelled out because std::to_string would turn a bool into "1" or "0".
std::string Bool(bool b) {
    return b ? "true" : "false";
}

TEST(CommsDefaults, EachOperationAnswersItsDefault) {
    xq_test::counting_comms comms;
    // Calls go through the base class, so the operations are looked up as CGenericComms declares
    // them, whatever counting_comms declares itself.
    CGenericComms& c = comms;
    const STPID t = ThreadOf(1, 0);
    // Shared by several rows as an output argument; its value is not compared afterwards.
    std::uint32_t word = 77;
    std::uint8_t buffer[4] = {};
    STPID active = t;
    Nail::TraceConfig trace{};
    zel::null_progress quiet;
    // Gives CollectXQTracePackets a writer to take; whatever it might be sent is dropped.
    struct NoWriter : XQTrace::Writer {
        void Seek(std::uint64_t) override {}
        void Write(const void*, std::size_t) override {}
    } writer;

    struct Case {
        const char* operation;
        std::string expected;
        // Only stored here and run in the loop after the table. The lambdas capture the locals
        // above by reference, which works because those outlive the table.
        std::function<std::string()> call;
    };
    const std::string noDCL = "runtime_error: This comms type does not support DCL";
    const std::vector<Case> cases = {
        {"HasTargetStatusFlag", "false", [&] { return Bool(c.HasTargetStatusFlag()); }},
        {"UpdateThreadList", "true", [&] { return Bool(c.UpdateThreadList(t, word)); }},
        {"ReadTraceConfig", "false", [&] { return Bool(c.ReadTraceConfig(kProbe, trace)); }},
        {"WriteTraceConfig", "false", [&] { return Bool(c.WriteTraceConfig(kProbe, trace)); }},
        {"PollXQTrace", "false", [&] { return Bool(c.PollXQTrace(kProbe, word, word)); }},
        {"DumpXQTraceData", "false", [&] { return Bool(c.DumpXQTraceData(kProbe, 1, 2, 3)); }},
        {"CollectXQTracePackets", "false",
         [&] { return Bool(c.CollectXQTracePackets(kProbe, 1, 2, 3, 4, quiet, writer)); }},
        {"GetXQTracePacket", "false",
         [&] { return Bool(c.GetXQTracePacket(kProbe, 1, 2, 3, word)); }},
        {"ValidateChannel", "false", [&] { return Bool(c.ValidateChannel(t, 1)); }},
        {"WriteChannel", "false",
         [&] { return Bool(c.WriteChannel(t, 1, 4, word, buffer, false, 0)); }},
        {"EnableHWSingleStep",
         "runtime_error: EnableHWSingleStep is not supported by this comms type",
         [&] {
             // The call returns nothing, so the row yields an empty string if no exception comes,
             // and that differs from the expected text.
             c.EnableHWSingleStep(t);
             return std::string();
         }},
        {"ConfigureSampling", "false", [&] { return Bool(c.ConfigureSampling(t, 1, 2, 3)); }},
        {"QueryStubState", "false", [&] { return Bool(c.QueryStubState(t, 0)); }},
        {"RemoveThread", "false", [&] { return Bool(c.RemoveThread(t, true)); }},
        {"GetActiveThread", "false", [&] { return Bool(c.GetActiveThread(t, active)); }},
        {"HasProbeTimedOut", "false", [&] { return Bool(c.HasProbeTimedOut(kProbe)); }},
        {"IsSimulator", "false", [&] { return Bool(c.IsSimulator(kProbe)); }},
        {"StopPending", "true", [&] { return Bool(c.StopPending(t)); }},
        {"RunPending", "true", [&] { return Bool(c.RunPending(t)); }},
        {"TakePendingRunStop", "true false false",
         [&] {
             // Both flags start true, so the expected "true false false" shows that the default
             // clears them and does not merely leave them alone.
             bool stop = true, run = true;
             bool result = c.TakePendingRunStop(t, stop, run);
             return Bool(result) + " " + Bool(stop) + " " + Bool(run);
         }},
        {"SetThreadOption", "false", [&] { return Bool(c.SetThreadOption(t, 1)); }},
        {"ClearThreadOption", "false", [&] { return Bool(c.ClearThreadOption(t, 1)); }},
        {"GetRawComms", "itself", [&] { return c.GetRawComms() == &c ? "itself" : "other"; }},
        {"IsBreakpointStop", "false",
         [&] {
             return Bool(c.IsBreakpointStop(t, 2, {1, 16}));
         }},
        {"DCLSetupCommandList", noDCL,
         [&] {
             return std::to_string(c.DCLSetupCommandList(t, {1, 2}));
         }},
        {"DCLRemoveCommandList", noDCL,
         [&] {
             c.DCLRemoveCommandList(t, 1);
             return "";
         }},
        {"DCLAttachCommandList", noDCL,
         [&] {
             c.DCLAttachCommandList(t, 1, 2);
             return "";
         }},
        {"DCLDetachCommandList", noDCL,
         [&] {
             c.DCLDetachCommandList(t, 1, 2);
             return "";
         }},
        {"DCLSetupTimedEvent", noDCL,
         [&] { return std::to_string(c.DCLSetupTimedEvent(t, 1, 2)); }},
        {"DCLRemoveEvent", noDCL,
         [&] {
             c.DCLRemoveEvent(t, 1);
             return "";
         }},
        {"DCLFlushAll", noDCL,
         [&] {
             c.DCLFlushAll(t);
             return "";
         }},
        {"GetCoreConfigWord", "0", [&] { return std::to_string(c.GetCoreConfigWord(t)); }},
        {"EnableCore", "false", [&] { return Bool(c.EnableCore(t, true)); }},
        {"IsCoreDebuggable", "true true",
         [&] {
             // Starts false, the opposite of the expected answer, so a default that left it
             // unwritten would fail the row.
             bool debuggable = false;
             bool result = c.IsCoreDebuggable(t, debuggable);
             return Bool(result) + " " + Bool(debuggable);
         }},
        {"CreateTeam", "TargetNotFound: This comms type does not support Teams",
         [&] { return std::to_string(c.CreateTeam(kProbe, {t})); }},
        {"ListTeams", "0", [&] { return std::to_string(c.ListTeams(kProbe).size()); }},
        {"GetDefaultOptions", "0",
         [&] { return std::to_string(c.GetDefaultOptions("tcp").size()); }},
        {"CacheOperation", "runtime_error: CacheOperation is not supported by this comms type",
         [&] {
             c.CacheOperation(t, 1, 2, 3, 4, 5);
             return "";
         }},
        {"ReadCache", "runtime_error: ReadCache is not supported by this comms type",
         [&] {
             // A null buffer of size 0 is enough, since the default is expected to throw and not
             // to fill anything.
             c.ReadCache(t, 1, 2, 3, 4, 5, nullptr, 0);
             return "";
         }},
        {"GetTCs", "runtime_error: GetTCs is not supported by this comms type",
         [&] {
             c.GetTCs(t);
             return "";
         }},
        {"SetActiveTc", "runtime_error: SetActiveTc is not supported by this comms type",
         [&] {
             c.SetActiveTc(t, 1);
             return "";
         }},
        {"BindTC", "runtime_error: BindTC is not supported by this comms type",
         [&] {
             c.BindTC(t, 1, 2);
             return "";
         }},
        {"ReadTLB", "runtime_error: ReadTLB is not supported by this comms type",
         [&] {
             c.ReadTLB(t, 1, 0);
             return "";
         }},
        {"WriteTLB", "runtime_error: WriteTLB is not supported by this comms type",
         [&] {
             c.WriteTLB(t, 1, 0, Nail::TlbEntry());
             return "";
         }},
        {"OfcPollTrace", "runtime_error: OfcPollTrace is not supported by this comms type",
         [&] {
             c.OfcPollTrace(t);
             return "";
         }},
        {"OfcConfigureTrace",
         "runtime_error: OfcConfigureTrace is not supported by this comms type",
         [&] {
             c.OfcConfigureTrace(t, "start", "on_chip", 1, 2, 3, 4, 5);
             return "";
         }},
        {"ReadModWrite", "runtime_error: ReadModWrite is not supported by this comms type",
         [&] {
             c.ReadModWrite(t, 0, TargetAddress(), 1, 1, Nail::ReadModWriteOptions());
             return "";
         }},
        {"ReadModWriteRegisters",
         "runtime_error: ReadModWriteRegisters is not supported by this comms type",
         [&] {
             c.ReadModWriteRegisters(t, 0, 1, 1, Nail::ReadModWriteOptions());
             return "";
         }},
        {"SetRemoteBreakpoint", "false",
         [&] { return Bool(c.SetRemoteBreakpoint(t, 1, 0x80000000, 4, 0)); }},
        {"ClearRemoteBreakpoint", "false",
         [&] { return Bool(c.ClearRemoteBreakpoint(t, 1, 0x80000000, 4, 0)); }},
        {"GetProcessId", "true 0",
         [&] {
             // Starts at 9 so that the expected 0 must have been written by the call.
             std::uint32_t id = 9;
             bool result = c.GetProcessId(t, id);
             return Bool(result) + " " + std::to_string(id);
         }},
        {"GetStatusPC", "false",
         [&] {
             integer_variant pc;
             return Bool(c.GetStatusPC(t, pc));
         }},
        {"GetOSVersion", "0.0.0.0 unknown OS version $ZELVersion: 0.0.0.0 unknown OS version $",
         [&] {
             // The row joins the four numbers with dots, then adds the name and the banner. The
             // banner repeats both the numbers and the name, which is why the expected text seems
             // to say everything twice.
             VersionRecord v = c.GetOSVersion();
             return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                    std::to_string(v.revision) + "." + std::to_string(v.build) + " " + v.name +
                    " " + v.banner;
         }},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the operation's name in the message
    // tells which row failed.
    for (const auto& row : cases) {
        EXPECT_EQ(Outcome(row.call), row.expected) << row.operation;
    }
    // The defaults reach no target.
    EXPECT_EQ(comms.acquisitions, 0);
}

TEST(CommsSession, StartsEmptyAndDeselectsNothing) {
    xq_test::counting_comms comms;
    SessionContext context = comms.GetSessionContext();
    EXPECT_TRUE(context.currentTarget.IsEmpty());
    // State -1 means that no session was ever opened or that it was properly closed; a failed
    // selection leaves 0 or 2 instead.
    EXPECT_EQ(context.sessionState.state, -1);
    EXPECT_EQ(comms.GetTargetState().state, -1);
    EXPECT_EQ(comms.GetTargetState().lockedUp, 0);

    // With nothing selected, deselecting reports false and must not release anything, so the
    // counter below stays at 0.
    EXPECT_FALSE(comms.DeselectTarget());
    EXPECT_EQ(comms.GetSessionState().state, -1);
    EXPECT_EQ(comms.GetSessionState().detail, 0);
    EXPECT_EQ(comms.releases, 0);
}

// One selection scenario: the faults set before SelectTarget, and what it leaves behind.
struct SelectCase {
    const char* name;
    bool acquireFails;
    bool available;
    // Matters when available is false: for a thread, 2 leaves a session in state 2 that keeps its
    // target, while 0 leaves state 0 and no target.
    std::int32_t stateOnCheck;
    // Selects a whole core instead of one thread, which changes the outcome when the state on
    // check is 0.
    bool coreContext;
    // Expected both as the result of SelectTarget and as the later answer of IsCurrentTarget.
    bool selected;
    std::int32_t session;
    // Can be true although the selection failed: the current target is then still recorded, but
    // its session is not usable.
    bool keepsTarget;
    int releases;
};

TEST(CommsSession, SelectionOutcomes) {
    // A failed acquisition has nothing to give back, so it expects no release. Once acquired, a
    // target that is then refused must be released exactly once. The two "state undetermined" rows
    // differ only in the target: the thread is refused and released, whereas the whole core is
    // selected with session state 1.
    const std::vector<SelectCase> cases = {
        {"available", false, true, 1, false, true, 1, true, 0},
        {"acquisition fails", true, true, 1, false, false, 0, false, 0},
        {"target cannot serve", false, false, 2, false, false, 2, true, 1},
        {"state undetermined", false, false, 0, false, false, 0, false, 1},
        {"whole core, state undetermined", false, false, 0, true, true, 1, true, 0},
        {"whole core, not debuggable", false, false, 2, true, false, 2, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row, so counters and session state start afresh.
        xq_test::counting_comms comms;
        comms.acquireFails = c.acquireFails;
        comms.available = c.available;
        comms.stateOnCheck = c.stateOnCheck;
        const STPID target =
            c.coreContext ? STPID::ForCoreContext(STPIDCore(kProbe, 0, 1)) : ThreadOf(1, 0);

        EXPECT_EQ(comms.SelectTarget(target), c.selected);
        // Attempts are counted, so this is 1 even in the row where the acquisition fails.
        EXPECT_EQ(comms.acquisitions, 1);
        EXPECT_EQ(comms.releases, c.releases);
        EXPECT_EQ(comms.GetSessionState().state, c.session);
        // A default-made STPID stands for no target.
        EXPECT_EQ(comms.GetCurrentSTPID(), c.keepsTarget ? target : STPID());
        // Stricter than the check before it: in the rows with session state 2 the target is still
        // recorded, yet it does not count as current.
        EXPECT_EQ(comms.IsCurrentTarget(target), c.selected);
    }
}

TEST(CommsSession, SelectingAnotherTargetReleasesTheFirst) {
    xq_test::counting_comms comms;
    const STPID first = ThreadOf(1, 0);
    const STPID second = ThreadOf(1, 1);
    ASSERT_TRUE(comms.SelectTarget(first));
    ASSERT_TRUE(comms.SelectTarget(second));
    EXPECT_EQ(comms.acquisitions, 2);
    // Nobody called DeselectTarget, so the single release came from the second SelectTarget, which
    // gave up the first target.
    EXPECT_EQ(comms.releases, 1);
    EXPECT_FALSE(comms.IsCurrentTarget(first));
    EXPECT_TRUE(comms.IsCurrentTarget(second));

    ASSERT_TRUE(comms.DeselectTarget());
    EXPECT_EQ(comms.releases, 2);
    EXPECT_TRUE(comms.GetCurrentSTPID().IsEmpty());
    // A successful deselect returns the session to -1, the same as before any selection, and
    // clears the target.
    EXPECT_EQ(comms.GetSessionState().state, -1);

    // A release the probe refuses ends the session but keeps the target.
    ASSERT_TRUE(comms.SelectTarget(first));
    // Set only after the selection, so that the refusal hits the release alone.
    comms.releaseFails = true;
    EXPECT_FALSE(comms.DeselectTarget());
    // 0 and not -1: the failed release leaves a trace in the session state, unlike a proper
    // deselect.
    EXPECT_EQ(comms.GetSessionState().state, 0);
    EXPECT_EQ(comms.GetCurrentSTPID(), first);
}

TEST(CommsSession, ValidateSessionNamesWhatIsWrong) {
    xq_test::counting_comms comms;
    const STPID target = ThreadOf(1, 0);
    // Gives the exception's text, or "passes" when ValidateSession returns, so each stage of the
    // session is checked by one comparison.
    auto failure = [&](const STPID& t) {
        return Outcome([&] {
            comms.ValidateSession(t);
            return std::string("passes");
        });
    };
    EXPECT_EQ(failure(target),
              "runtime_error: ValidateSession() Failed - No Session is established!");
    ASSERT_TRUE(comms.SelectTarget(target));
    EXPECT_EQ(failure(target), "passes");
    // The other thread is on the same core, so sharing a core is not enough; the whole identity
    // has to match the selected target.
    EXPECT_EQ(failure(ThreadOf(1, 1)),
              "runtime_error: Error: ValidateSession() Failed - Session ContextID mismatch!");
    // A comms kind ends the session after a failed operation while the target was busy.
    comms.SetTargetState(2, 0);
    // State 2 makes validation fail even for the selected target, with a text that differs from
    // both the missing session and the mismatch.
    comms.SetSessionState(2, 0);
    EXPECT_EQ(failure(target), "runtime_error: Error: ValidateSession() Failed - existing error "
                               "state detected for this session!");
    // The target was never deselected; the session's error state alone makes this false.
    EXPECT_FALSE(comms.IsCurrentTarget(target));
}

TEST(CommsNotify, PassesACopyToTheOwner) {
    // Declared before the comms whose notifier captures it by reference, so it outlives that
    // notifier.
    std::vector<std::string> seen;
    xq_test::counting_comms comms(
        [&](const STPID& target, APPNOTIFY kind, const CNotifyParmeter& p) -> NOTIFICATION_STATUS {
            // Words 1 and 2 carry the constructor's arguments: CNotifyParmeter(3, 4) is recorded
            // as "3 4", and CNotifyParmeter(0) as "0 0".
            seen.push_back(target.ToString() + " " + std::to_string(kind) + " " +
                           std::to_string(p.words[1]) + " " + std::to_string(p.words[2]));
            // An arbitrary value that Notify must hand back unchanged to its caller.
            return 5;
        });
    EXPECT_EQ(comms.Notify(ThreadOf(1, 0), 21, CNotifyParmeter(0)), 5);
    EXPECT_EQ(comms.Notify(ThreadOf(1, 1), 12, CNotifyParmeter(3, 4)), 5);
    EXPECT_EQ(seen, (std::vector<std::string>{"ZA-zez 00042 s0c1t0 21 0 0",
                                              "ZA-zez 00042 s0c1t1 12 3 4"}));

    // Made without a notifier. Notify does not swallow the call in that case: the empty
    // boost::function throws, and the exception reaches the caller.
    xq_test::counting_comms unowned;
    try {
        unowned.Notify(ThreadOf(1, 0), 12, CNotifyParmeter());
        ADD_FAILURE() << "an empty notifier was called";
    } catch (const boost::bad_function_call& e) {
        EXPECT_STREQ(e.what(), "call to empty boost::function");
    }
}

TEST(CommsStatus, RefreshStatusNeedsAnUpdate) {
    xq_test::counting_comms comms;
    comms.status = 42;
    // 7 is a marker that differs from the 42 the comms will report, so a changed value must have
    // come from RefreshStatus.
    std::uint32_t status = 7;
    EXPECT_TRUE(comms.RefreshStatus(ThreadOf(1, 0), status));
    EXPECT_EQ(status, 42u);

    comms.updateFails = true;
    // Put back to the marker, so that finding 7 afterwards proves a failed update leaves the
    // caller's variable untouched.
    status = 7;
    EXPECT_FALSE(comms.RefreshStatus(ThreadOf(1, 0), status));
    EXPECT_EQ(status, 7u);
}

// The limit is compared before each read, not inside one, so a drain may take more than the limit,
// by less than one read of 131072 bytes. The result tells whether the channel ended up empty, not
// whether the limit was reached.
TEST(CommsChannels, DrainReadsUntilEmptyOrTheLimit) {
    struct Case {
        const char* name;
        std::uint64_t waiting;
        std::uint64_t limit;
        bool emptied;
        std::size_t reads;
        std::uint64_t left;
    };
    // With 300000 bytes waiting, a full drain takes 131072, 131072 and 37856 bytes, so three reads
    // and no extra one to find the channel empty. A limit of 131072 is met after one read. A limit
    // of 131073 is still one byte short then, so a second read follows and 37856 bytes are left.
    // With limit 0 nothing is read, yet the result still tells a waiting channel from an empty
    // one.
    const std::vector<Case> cases = {
        {"limit 0 with data", 5, 0, false, 0, 5},
        {"limit 0 without data", 0, 0, true, 0, 0},
        {"everything", 300000, 1000000, true, 3, 0},
        {"stops at the limit", 300000, 131072, false, 1, 300000 - 131072},
        {"limit passed inside a read", 300000, 131073, false, 2, 300000 - 2 * 131072},
    };
    const STPID t = ThreadOf(1, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xq_test::counting_comms comms;
        comms.channelBytes[3] = c.waiting;
        EXPECT_EQ(comms.DrainChannel(t, 3, c.limit), c.emptied);
        EXPECT_EQ(comms.readSizes.size(), c.reads);
        EXPECT_EQ(comms.channelBytes[3], c.left);
        for (auto size : comms.readSizes) {
            // The size asked for stays the same for the last read too, even when fewer bytes are
            // waiting or the limit is closer than that.
            EXPECT_EQ(size, 131072u);
        }
    }
}

} // namespace
