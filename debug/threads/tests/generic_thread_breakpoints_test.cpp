/*
 * Drives the breakpoint calls of a thread against a real BreakpointManager and a comms model with
 * memory, and checks both the answers and the bytes left at the addresses. A breakpoint is created
 * through the fixture, kept by the manager and from then on addressed by its name, which the
 * thread's own methods look up. Threads without breakpoints of their own pass the work on to their
 * parent, so several tests switch the OS information of a child to change who is responsible. All
 * threads of a test share one context and through it one manager.
 */
#include "debug/threads/generic_thread.h"

#include "bsp/packages/cached_bsp_file_system.h"
#include "bsp/packages/tests/package_fixture.h"
#include "bsp/packages/ziz_context.h"
#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/tests/support/breakpoint_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using xq_test::breakpoint_thread;
using xq_test::CodeRequest;
using xq_test::model_comms;
using Bytes = std::vector<std::uint8_t>;

class ThreadBreakpointsTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so core was constructed while the context had no
    // manager yet. This works because the thread looks into the shared context when it needs the
    // manager.
    ThreadBreakpointsTest() { context.breakpointManager = manager; }

    // A breakpoint of the thread at the address, planted when asked, kept by the manager; its
    // name.
    std::string Add(breakpoint_thread& thread, CBreakpointRequest request, bool plant) {
        // The local pointer may go at the end because the manager keeps the object. The name is
        // formed from the thread's identifier and the number the manager gave out, and is the
        // handle for everything that follows.
        auto breakpoint = std::make_shared<CBreakpointSoft>(
            thread, request, thread.SoftwareBreakOpcode(request.address, 0), plant, false);
        const std::uint32_t id = manager->Add(&thread, breakpoint, 0);
        return FormatBreakpointName(BreakpointIdentifier(thread.id(), static_cast<int>(id)));
    }
    std::string Add(breakpoint_thread& thread, std::uint64_t address, bool plant = true) {
        return Add(thread, CodeRequest(address), plant);
    }
    // The pointer belongs to the manager and is good only until the breakpoint is cleared, so the
    // tests look it up anew and do not store it.
    CGenericBreakpoint* Find(breakpoint_thread& thread, const std::string& name) {
        return manager->FindByName(&thread, name, true).breakpoint;
    }

    // The order of these members matters: core is built from comms and context and is declared
    // last, so it is destroyed first, while the others still exist.
    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    std::shared_ptr<BreakpointManager> manager = std::make_shared<BreakpointManager>();
    TargetThreadContext context;
    breakpoint_thread core{comms, context, 0};
};

TEST_F(ThreadBreakpointsTest, OwnershipFollowsTheOSKindAndTheIdentifier) {
    struct Case {
        const char* name;
        std::uint32_t osKind;
        std::uint16_t softwareThread;
        std::uint8_t tc;
        bool kernel;
        bool owns;
    };
    // What decides depends on osKind: for 11 it is the tc number, where 0 owns and 3 does not; for
    // 5 it is softwareThread, where 0 owns and 4 does not; for 1 a software thread owns its
    // breakpoints unless it is a kernel thread.
    const Case cases[] = {
        {"thread context without TC number", 11, 0, 0, false, true},
        {"thread context 2", 11, 0, 3, false, false},
        {"RTOS thread", 5, 4, 0, false, false},
        {"RTOS core", 5, 0, 0, false, true},
        {"Linux software thread", 1, 4, 0, false, true},
        {"Linux kernel thread", 1, 4, 0, true, false},
        {"child thread", 10, 2, 0, false, true},
    };
    for (const Case& c : cases) {
        breakpoint_thread thread(comms, context,
                                 breakpoint_thread::ThreadId(0, c.softwareThread, c.tc), &core);
        COSInfo info;
        info.osKind = c.osKind;
        info.kernelThread = c.kernel;
        thread.SetOSInfo(info, false);
        EXPECT_EQ(thread.OwnsBreakpoints(), c.owns) << c.name;
        EXPECT_EQ(&thread.GetBreakpointThread(), c.owns ? &thread : &core) << c.name;
        // A thread that does not own breakpoints but has no parent must fall back to itself, as
        // the method returns a reference and has no way to answer "none".
        thread.SetParent(nullptr);
        EXPECT_EQ(&thread.GetBreakpointThread(), &thread) << c.name;
    }
}

TEST_F(ThreadBreakpointsTest, BreakInstructionComesFromTheOSWhenItGivesOne) {
    struct Case {
        const char* name;
        std::uint32_t osKind;
        std::uint16_t softwareThread;
        std::uint8_t osSize;
        Bytes expected;
    };
    const Case cases[] = {
        {"no OS", 0, 0, 0, breakpoint_thread::kBreakOpcode},
        {"Linux hardware thread", 1, 0, 2, breakpoint_thread::kBreakOpcode},
        {"Linux software thread", 1, 3, 2, {0xaa, 0xbb}},
        {"Linux software thread without a size", 1, 3, 0, breakpoint_thread::kBreakOpcode},
        {"RTOS thread", 5, 3, 2, {0xaa, 0xbb}},
    };
    for (const Case& c : cases) {
        breakpoint_thread thread(comms, context, breakpoint_thread::ThreadId(0, c.softwareThread));
        COSInfo info;
        info.osKind = c.osKind;
        // The size decides how much of the three-byte instruction counts: size 2 gives {0xaa,
        // 0xbb} and the 0xcc is ignored, while size 0 means the OS gives no instruction and the
        // thread's own op-code is used. A Linux hardware thread uses its own op-code even with
        // size 2.
        info.breakInstructionSize = c.osSize;
        info.breakInstruction = {0xaa, 0xbb, 0xcc};
        thread.SetOSInfo(info, false);
        const TargetAddress at(0x1000, 1);
        EXPECT_EQ(thread.BreakpointInstruction(at, 0), c.expected) << c.name;
        EXPECT_EQ(thread.BreakpointInstructionSize(at), static_cast<int>(c.expected.size()))
            << c.name;
        EXPECT_TRUE(thread.IsBreakpointInstruction(at, c.expected)) << c.name;
        Bytes longer = c.expected;
        // One byte too many must not match, so the comparison covers the length and not only the
        // leading bytes.
        longer.push_back(0);
        EXPECT_FALSE(thread.IsBreakpointInstruction(at, longer)) << c.name;
        EXPECT_TRUE(thread.IsBreakpointAt(at, c.expected)) << c.name;
    }
}

TEST_F(ThreadBreakpointsTest, CanSetBreakpointByImplementationKind) {
    struct Case {
        const char* name;
        std::uint32_t type, mechanism, kind;
        bool plain, linuxStub;
        std::vector<std::uint32_t> supported;
        bool answer;
    };
    // Several rows list the kind as supported and still expect false, which shows that the refusal
    // is made regardless of that list. The reverse also occurs: plain software code breakpoints
    // are accepted with an empty list. Kind 0 leaves the choice open, and then either plain
    // breakpoints or a supported kind 0 is enough for code.
    const Case cases[] = {
        {"kind 5", 1, 1, 5, true, false, {0, 1, 2, 3, 4, 5}, false},
        {"kind 4 without a gdbserver", 1, 1, 4, true, false, {4}, false},
        {"software code", 1, 1, 1, true, false, {}, true},
        {"software code without plain breakpoints", 1, 1, 1, false, false, {1}, false},
        {"software data", 2, 1, 1, true, false, {1}, false},
        {"any, plain", 1, 1, 0, true, false, {}, true},
        {"any, not plain", 1, 1, 0, false, false, {0}, true},
        {"any data", 2, 0, 0, true, false, {}, false},
        {"hardware", 1, 2, 2, true, false, {2}, true},
        {"hardware on a Linux stub", 1, 2, 2, true, true, {2}, false},
        {"software on a Linux stub", 1, 1, 1, true, true, {1}, false},
    };
    for (const Case& c : cases) {
        breakpoint_thread thread(comms, context, breakpoint_thread::ThreadId(0, 3));
        thread.plainCodeBreakpoints = c.plain;
        thread.supportedKinds = c.supported;
        if (c.linuxStub) {
            COSInfo info;
            info.osKind = 1;
            info.hasStub = true;
            thread.SetOSInfo(info, false);
        }
        EXPECT_EQ(thread.CanSetBreakpoint(c.type, c.mechanism, c.kind), c.answer) << c.name;
    }
    CBreakpointRequest request = CodeRequest(0x1000);
    request.creation_kind = 5;
    bool rejected = false;
    EXPECT_FALSE(core.CheckBreakpointForThread(request, rejected, 1, false));
    EXPECT_TRUE(rejected);
    // The same request passes once the third argument is 0. The flag still holds true from the
    // call before, so this also shows that it is reset on success.
    EXPECT_TRUE(core.CheckBreakpointForThread(request, rejected, 0, false));
    EXPECT_FALSE(rejected);
}

TEST_F(ThreadBreakpointsTest, BulkOperationKeepsTheFirstFailure) {
    // The thread refuses both on activation: it cannot stop after execution.
    for (std::uint64_t address : {0x1000u, 0x2000u}) {
        CBreakpointRequest request = CodeRequest(address);
        request.break_after_execution = true;
        Add(core, request, false);
    }
    const std::string third = Add(core, 0x3000, false);
    std::string error;
    // The walk does not stop at a failure: the first two activations are refused and the third
    // breakpoint still becomes active. The result is false if one failed, and the text is that of
    // 0x1000, not of 0x2000.
    EXPECT_FALSE(core.ApplyToBreakpoints(
        [this](CGenericBreakpoint* b, std::int32_t, std::int32_t) { return b->Activate(core); }, 0,
        0, error));
    EXPECT_EQ(error, "Failed to activate breakpoint at '0x00001000'.");
    EXPECT_TRUE(Find(core, third)->IsActive());
    // The refused ones are invalid now: they wait for a reconfiguration.
    EXPECT_TRUE(core.ActivateAllBreakpoints(0, 0));
    EXPECT_TRUE(core.SuppressAllBreakpoints(0, 0));
    EXPECT_FALSE(Find(core, third)->IsActive());
    EXPECT_EQ(comms->GetBytes(0x3000, 4), Bytes(4, 0));
    // Filters pass breakpoints over: none is of origin 2.
    EXPECT_TRUE(core.ActivateAllBreakpoints(2, 0));
    // Suppressed just before and passed over by the filter, so it stays inactive although the call
    // returned true: a bulk call that matches nothing counts as success.
    EXPECT_FALSE(Find(core, third)->IsActive());
}

TEST_F(ThreadBreakpointsTest, ActivationMemoryFailureCountsWithoutText) {
    const std::string name = Add(core, 0x1000, false);
    comms->Fail("WriteDataBuffer");
    // Filled beforehand to show that the call clears the text even when the failure supplies none;
    // callers have to go by the result, not by an empty text.
    std::string error = "untouched";
    EXPECT_FALSE(core.ApplyToBreakpoints(
        [this](CGenericBreakpoint* b, std::int32_t, std::int32_t) {
            try {
                return b->Activate(core);
            } catch (const BreakpointMemoryNotWriteable&) {
                return false;
            }
        },
        0, 0, error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(core.ActivateAllBreakpoints(0, 0));
    // A memory failure leaves the breakpoint valid, unlike a refused activation, so the same call
    // succeeds once writing works again.
    comms->Heal("WriteDataBuffer");
    EXPECT_TRUE(core.ActivateAllBreakpoints(0, 0));
    EXPECT_TRUE(core.IsBreakpointActive(name));
}

TEST_F(ThreadBreakpointsTest, NamedOperations) {
    const std::string name = Add(core, 0x1000);
    EXPECT_TRUE(core.IsBreakpointActive(name));
    EXPECT_FALSE(core.IsBreakpointSuppressed(name));
    // Disabling takes the op-code out of memory but keeps the breakpoint in the manager, so the
    // same name can enable it again.
    EXPECT_TRUE(core.DisableBreakpoint(name));
    EXPECT_TRUE(core.IsBreakpointSuppressed(name));
    EXPECT_EQ(comms->GetBytes(0x1000, 4), Bytes(4, 0));
    EXPECT_TRUE(core.EnableBreakpoint(name));
    EXPECT_EQ(comms->GetBytes(0x1000, 4), breakpoint_thread::kBreakOpcode);

    CBreakpointRequest details;
    EXPECT_TRUE(core.GetBreakpointDetails(name, details));
    EXPECT_EQ(details.address.value, 0x1000u);
    std::string text = "old";
    EXPECT_TRUE(core.GetLastBreakpointError(name, text));
    EXPECT_EQ(text, "");

    CBreakpointRequest moved = CodeRequest(0x2000);
    // Moving an active breakpoint has two effects on memory: the old address gets its bytes back
    // and the new one gets the op-code. The name stays valid throughout.
    EXPECT_TRUE(core.UpdateBreakpoint(name, moved, true));
    EXPECT_EQ(comms->GetBytes(0x1000, 4), Bytes(4, 0));
    EXPECT_EQ(comms->GetBytes(0x2000, 4), breakpoint_thread::kBreakOpcode);

    // The second name is the real one with a single character added, so a match on the beginning
    // of a name is not enough.
    for (const std::string& unknown : {std::string("nothing"), name + "0"}) {
        EXPECT_FALSE(core.EnableBreakpoint(unknown));
        EXPECT_FALSE(core.GetBreakpointDetails(unknown, details));
        EXPECT_FALSE(core.IsBreakpointActive(unknown));
        EXPECT_FALSE(core.ResetBreakpoint(unknown));
    }
    EXPECT_TRUE(core.ClearBreakpoint(name));
    EXPECT_FALSE(core.ClearBreakpoint(name));
    EXPECT_EQ(comms->GetBytes(0x2000, 4), Bytes(4, 0));
}

TEST_F(ThreadBreakpointsTest, AffectedBytesClearTheMarkersFirst) {
    const std::string name = Add(core, 0x1002);
    // There is one bit per address, highest bit first: 0x1002 is offset 2 from 0x1000, and 0x80
    // shifted right by 2 is 0x20. Only the start address is marked, not the four bytes of the
    // op-code. For the range 0x1000 to 0x1007 two marker bytes are cleared, so the buffer needs at
    // least two; the rest keeps its 0xff.
    std::uint8_t markers[4] = {0xff, 0xff, 0xff, 0xff};
    EXPECT_TRUE(core.GetBreakpointAffectedBytes(name, TargetAddress(0x1000, 1),
                                                TargetAddress(0x1007, 1), false, markers));
    EXPECT_EQ(Bytes(markers, markers + 4), (Bytes{0x20, 0x00, 0xff, 0xff}));

    core.DisableBreakpoint(name);
    std::fill(markers, markers + 4, 0xff);
    // A disabled breakpoint affects nothing and the result is false, but the two marker bytes are
    // cleared all the same.
    EXPECT_FALSE(core.GetBreakpointAffectedBytes(name, TargetAddress(0x1000, 1),
                                                 TargetAddress(0x1007, 1), false, markers));
    EXPECT_EQ(Bytes(markers, markers + 4), (Bytes{0x00, 0x00, 0xff, 0xff}));

    core.EnableBreakpoint(name);
    std::uint8_t all[2] = {0xff, 0xff};
    // Offset 5 gives 0x04, which joins the 0x20 of the first breakpoint to 0x24. The first one has
    // to be enabled again before this, or its bit would be missing.
    Add(core, 0x1005);
    EXPECT_TRUE(core.BreakpointAffectedData(TargetAddress(0x1000, 1), TargetAddress(0x1007, 1),
                                            true, all, 0, 0));
    EXPECT_EQ(Bytes(all, all + 2), (Bytes{0x24, 0x00}));
}

TEST_F(ThreadBreakpointsTest, LookupsByAddress) {
    CBreakpointRequest disabled = CodeRequest(0x1000);
    disabled.enabled = false;
    const std::string off = Add(core, disabled, false);
    const std::string on = Add(core, 0x1000);
    Add(core, 0x1004);

    EXPECT_EQ(core.BreakpointsAt(TargetAddress(0x1000, 1), 0, 0, 0).size(), 2u);
    BreakpointIdentifier location;
    bool found = false;
    // Two breakpoints share this address, and the disabled one was added first. The search must
    // still prefer the enabled one.
    EXPECT_TRUE(core.FindBreakpointAt(TargetAddress(0x1000, 1), location, found, 0, 0));
    EXPECT_TRUE(found);
    EXPECT_EQ(FormatBreakpointName(location), on);
    core.DisableBreakpoint(on);
    // With both disabled the result stays true and found turns false: the result says that a
    // breakpoint exists there, found says whether an enabled one does. The location then names the
    // one added first.
    EXPECT_TRUE(core.FindBreakpointAt(TargetAddress(0x1000, 1), location, found, 0, 0));
    EXPECT_FALSE(found);
    EXPECT_EQ(FormatBreakpointName(location), off);
    EXPECT_FALSE(core.FindBreakpointAt(TargetAddress(0x1008, 1), location, found, 0, 0));

    const std::vector<BreakpointListEntry> raw = core.BreakpointsRaw(0, 0, 0);
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(raw[2].request.address.value, 0x1004u);
    EXPECT_EQ(raw[2].owner, core.id());
}

TEST_F(ThreadBreakpointsTest, ClearAllBreakpointsByOrigin) {
    CBreakpointRequest internal = CodeRequest(0x1000);
    internal.origin = 2;
    Add(core, internal, true);
    const std::string user = Add(core, 0x2000);
    // Only the breakpoint of origin 2 goes and its bytes are restored; the other stays planted
    // until the call with origin 0.
    EXPECT_TRUE(core.ClearAllBreakpoints(2));
    EXPECT_EQ(manager->BreakpointsOf(&core).size(), 1u);
    EXPECT_EQ(comms->GetBytes(0x1000, 4), Bytes(4, 0));
    EXPECT_TRUE(core.IsBreakpointActive(user));
    EXPECT_TRUE(core.ClearAllBreakpoints(0));
    EXPECT_TRUE(manager->BreakpointsOf(&core).empty());
}

TEST_F(ThreadBreakpointsTest, ChildUsesItsParentsBreakpoints) {
    CBreakpointRequest own = CodeRequest(0x1000);
    // Ties the breakpoint to its own thread, so that a reset through the child has to leave it
    // alone although the child works on the parent's list.
    own.thread_group = false;
    const std::string name = Add(core, own, true);
    breakpoint_thread child(comms, context, breakpoint_thread::ThreadId(-1, 5), &core);
    COSInfo rtos;
    rtos.osKind = 5;
    child.SetOSInfo(rtos, false);
    ASSERT_FALSE(child.OwnsBreakpoints());

    // A reset asked for the child passes over the breakpoint that stops only its parent.
    dynamic_cast<CBreakpoint*>(Find(core, name))->GetRequestRef().count = 4;
    // Success although nothing was reset: the count, set to 4 by hand because no stop happens
    // here, is still 4 afterwards and falls to 0 only through the parent.
    EXPECT_TRUE(child.ResetAllBreakpoints(0));
    EXPECT_EQ(Find(core, name)->GetHitCount(false), 4);
    EXPECT_TRUE(core.ResetAllBreakpoints(0));
    EXPECT_EQ(Find(core, name)->GetHitCount(false), 0);
    EXPECT_EQ(child.BreakpointsRaw(0, 0, 0).size(), 1u);
}

TEST_F(ThreadBreakpointsTest, CopiesToAChildLeaveOutGroupBreakpointsWhenFiltered) {
    CBreakpointRequest own = CodeRequest(0x1000);
    own.thread_group = false;
    Add(core, own, false);
    Add(core, 0x2000, false);
    breakpoint_thread child(comms, context, 1, &core);
    // With the filter only the breakpoint at 0x1000 is copied, as its thread_group is false;
    // without it, below, both are. The copies carry the child's identifier as owner, not that of
    // the source.
    core.CopyBreakpointsToChild(child, true);
    ASSERT_EQ(manager->BreakpointsOf(&child).size(), 1u);
    EXPECT_EQ(manager->BreakpointsOf(&child).begin()->second->GetOwnerId(), child.id());
    breakpoint_thread second(comms, context, 2);
    core.CopyBreakpointsToChild(second, false);
    EXPECT_EQ(manager->BreakpointsOf(&second).size(), 2u);
}

TEST_F(ThreadBreakpointsTest, HeldObjectsAreActivatedThenDropped) {
    CBreakpointRequest request = CodeRequest(0x1000);
    // Parked directly in the record and never added to the manager's list, so only
    // ReleaseHeldObjects deals with it. It is created unplanted, which makes the two writes
    // counted below one for planting and one for restoring.
    manager->ParkedRecordFor(core.id()).objects.push_back(std::make_unique<CBreakpointSoft>(
        core, request, core.SoftwareBreakOpcode(request.address, 0), false, false));
    core.ReleaseHeldObjects();
    EXPECT_TRUE(manager->ParkedRecordFor(core.id()).objects.empty());
    // Activated, then deleted with the op-code taken out again.
    EXPECT_EQ(comms->CountOf("WriteDataBuffer"), 2);
    EXPECT_EQ(comms->GetBytes(0x1000, 4), Bytes(4, 0));
}

TEST_F(ThreadBreakpointsTest, StepFlagTests) {
    EXPECT_FALSE(core.IsBreakAfterFlags(0x20000));
    EXPECT_EQ(core.IsBreakAfterFlags(0), !core.IsDeferredBreakpointFlag(0));
    // The flags are the same in this line and the next, so the first argument alone decides here.
    EXPECT_TRUE(core.IsStepBreak(15, 0x20002));
    EXPECT_FALSE(core.IsStepBreak(14, 0x20002));
}

TEST_F(ThreadBreakpointsTest, DisassemblerOfTheBreakpointThread) {
    // When no disassembler can be made, the thread hands out a Dummy_Dis, since the method returns
    // a reference. The second call must give the same object, so the replacement is kept and not
    // built anew.
    core.failingDisassembler = true;
    CGenericDisassembler& own = core.GetDisassembler();
    EXPECT_NE(dynamic_cast<Dummy_Dis*>(&own), nullptr);
    EXPECT_EQ(&core.GetDisassembler(), &own);

    breakpoint_thread child(comms, context, breakpoint_thread::ThreadId(0, 4), &core);
    COSInfo rtos;
    rtos.osKind = 5;
    child.SetOSInfo(rtos, false);
    EXPECT_EQ(&child.GetDisassembler(), &own);
    // With this kind the child is responsible for itself again and has to stop handing out the
    // parent's disassembler; the choice is made at each call.
    rtos.osKind = 0;
    child.SetOSInfo(rtos, false);
    EXPECT_NE(&child.GetDisassembler(), &own);
}

TEST_F(ThreadBreakpointsTest, SoftBreakSettingsComeFromTheBoardSupport) {
    struct Case {
        const char* name;
        const char* settings;
        bool initial;
        bool expected;
    };
    // The first two rows start from the opposite of the expected value, so the file must really
    // change it. In the others the key is absent or is not a boolean, and the values set before
    // loading stay. Both "false" and "1" are understood.
    const Case cases[] = {
        {"off",
         R"(<settings N="Breakpoints"><setting N="AutoSoftBreakEnabled">false</setting>)"
         R"(</settings>)",
         true, false},
        {"on",
         R"(<settings N="Breakpoints"><setting N="AutoSoftBreakEnabled">1</setting>)"
         R"(</settings>)",
         false, true},
        {"no section", "", true, true},
        {"no key", R"(<settings N="Breakpoints"/>)", true, true},
        {"not a boolean",
         R"(<settings N="Breakpoints"><setting N="AutoSoftBreakEnabled">)"
         R"(sometimes</setting></settings>)",
         true, true},
    };
    for (const Case& c : cases) {
        bsp_test::package_fixture package;
        package.write("d1/core.xml", std::string(R"(<Processor N="MIPS32"><settings N="top">)") +
                                         c.settings + "</settings></Processor>");
        bsp::CachedBspFileSystem files;
        bsp::ZizContext board(files, "MIPS32", TargetCoreRecord{}, 0, "core.xml",
                              package.directories());
        test_support::recording_progress progress;
        ASSERT_TRUE(board.Load(progress)) << c.name;
        // Core is shared by all rows, so both settings are put back to the row's initial value
        // before loading.
        core.SetUseSoftBreaks(c.initial);
        core.SetAutoSoftBreak(c.initial);
        core.LoadBreakpointSettings(&board);
        EXPECT_EQ(core.GetUseSoftBreaks(), c.expected) << c.name;
        EXPECT_EQ(core.GetAutoSoftBreak(), c.expected) << c.name;
    }
    core.SetAutoSoftBreak(false);
    // Without board support the call must return and leave the setting as it was.
    core.LoadBreakpointSettings(nullptr);
    EXPECT_FALSE(core.GetAutoSoftBreak());
}

TEST_F(ThreadBreakpointsTest, DestroyedThreadLeavesMemoryAndManagerAlone) {
    auto child = std::make_unique<breakpoint_thread>(comms, context, 1);
    Add(*child, 0x1000);
    ASSERT_EQ(comms->GetBytes(0x1000, 4), breakpoint_thread::kBreakOpcode);
    // Kept only as a key for the lookup below; the object is gone after the reset and must not be
    // reached through this pointer.
    CGenericThread* gone = child.get();
    child.reset();
    EXPECT_TRUE(manager->BreakpointsOf(gone).empty());
    EXPECT_EQ(manager->KnownThread(breakpoint_thread::ThreadId(1)), nullptr);
}

} // namespace
