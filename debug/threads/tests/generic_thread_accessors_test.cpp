/*
 * Builds threads over a recording comms model and checks what their accessors answer and which
 * calls reach the comms, the trace store or the log. Threads come in two forms: those a
 * CGenericTarget creates for its cores, and free-standing placed_thread objects whose context,
 * target and parent a test sets by hand. The doubles for program files, contexts, trace and
 * registry turn calls into strings or plain lookups, so a test can compare a whole sequence at
 * once. Many tests run a table of rows, and where a thread is reused between rows its state is set
 * again before each check.
 */
#include "debug/threads/generic_thread.h"

#include "bsp/packages/cached_bsp_file_system.h"
#include "bsp/packages/ziz_context.h"
#include "debug/targets/target.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/target_thread_context.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using xq_test::model_comms;
using xq_test::model_thread;

const STPIDCore kCore(xq_test::kTestProbe, 0, 1);

// A thread of the tests placed as a target would place it: with a shared context, a target, a
// parent; it records the segmentation-control reads that reach it.
class placed_thread : public model_thread {
public:
    placed_thread(const CommsPtr& comms, const STPID& id = DefaultId(),
                  const ProcessorEntry& description = ProcessorEntry())
        : model_thread(comms, id, description) {}

    // Writes the three pointers straight into the base class, with no registration at the target
    // or the parent. The thread only borrows them, so the caller keeps the objects alive. Any of
    // them may be null, which is how the tests reach the paths without a target or parent.
    void Place(TargetThreadContext* context, CGenericTarget* target, CGenericThread* parent) {
        targetContext_ = context;
        target_ = target;
        parent_ = parent;
    }
    // Notes the thread before handing on to the base method, so the list holds the order in which
    // threads were entered, not the order in which they finished. When the base method goes on to
    // a parent, the parent's own override adds the next entry.
    void ReadSegmentationControl(std::uint32_t kind, MemoryMap& map) override {
        if (reads != nullptr) {
            reads->push_back(id().softwareThread);
        }
        CGenericThread::ReadSegmentationControl(kind, map);
    }
    // Answers from a field, so that a test can switch the history off on a thread that already
    // holds snapshots.
    bool KeepsStopHistory() override { return keepsHistory; }
    bool HasFpu() override { return true; }
    bool HasDsp(std::uint32_t variant) override { return variant == 2; }
    // Accepts exactly one combination. A forwarder that dropped or swapped an argument would
    // therefore show: (1, 2, 3) is supported while (1, 2, 1) is not.
    bool SupportsBreakpointKind(std::uint32_t type, std::uint32_t mode,
                                std::uint32_t implementation) override {
        return type == 1 && mode == 2 && implementation == 3;
    }
    using CGenericThread::MakeOwnOverlayHandling;

    // Borrowed from the test and null until one is lent; several threads may share one vector to
    // get a common order of entries.
    std::vector<std::uint16_t>* reads = nullptr;
    bool keepsHistory = true;
};

ProcessorEntry OfType(std::uint32_t type, std::uint32_t flags = 0) {
    ProcessorEntry entry;
    entry.processorType = type;
    entry.flags = flags;
    return entry;
}

// Differs from the default identifier in softwareThread alone, the same number that placed_thread
// writes into its list of reads.
STPID Software(std::uint16_t n) {
    STPID id = model_thread::DefaultId();
    id.softwareThread = n;
    return id;
}

// A memory map that holds nothing; the segmentation read only needs one to pass on.
class empty_map : public MemoryMapImpl {
public:
    empty_map() : MemoryMapImpl(0, 1, 0) {}
};

// The handles of the first program file's overlay areas and overlays.
handles::OverlayAreaHandle AreaHandleOf(std::uint64_t index) {
    return {1, index};
}
handles::OverlayHandle OverlayHandleOf(std::uint64_t index) {
    return {1, index};
}

// Program files with one overlay area of 0x1000 bytes at 0x8000, the area AnyOverlayAreaHandle
// at 0x9000 and overlay 7 loaded in area 3 when loaded is set.
class overlay_files : public ProgramFileContainer {
public:
    // Both ranges include their start and leave out their end: 0x8000 to 0x8fff is area 3, 0x9000
    // to 0x9fff gives the any-area handle, and every other address, such as 0x100, gives the null
    // handle.
    handles::OverlayAreaHandle OverlayAreaOf(const TargetAddress& address) override {
        if (address.value >= 0x8000 && address.value < 0x9000) {
            return AreaHandleOf(3);
        }
        return address.value >= 0x9000 && address.value < 0xa000 ? handles::AnyOverlayAreaHandle()
                                                                 : handles::NullOverlayAreaHandle();
    }
    // Clearing loaded keeps the area itself in place, so a test can tell an address in an area
    // with nothing loaded from an address outside every area.
    handles::OverlayHandle LoadedOverlayIn(const handles::OverlayAreaHandle& area) override {
        return loaded && area == AreaHandleOf(3) ? OverlayHandleOf(7)
                                                 : handles::NullOverlayHandle();
    }
    bool loaded = true;
};

class recording_context : public ProgramFileContext {
public:
    // Keeps a reference to the test's log. Several contexts can write to one log, which then shows
    // their calls in a single order; the log has to be declared before the threads that own the
    // contexts, so that it is destroyed after them.
    explicit recording_context(std::vector<std::string>& log) : log_(log) {}
    ProgramFileContainer* programFile() override { return files; }
    bool UsesOverlays() override { return overlays; }
    void ClearSyncAddresses() override { log_.push_back("ClearSyncAddresses"); }
    // Writes 1 or 0 for whether the source is the expected context, because a pointer value could
    // not be compared with a fixed string. With shareSource left null the entry starts with 0,
    // since a reference never has a null address.
    void ShareFrom(ProgramFileContext& source, std::uint32_t mode) override {
        log_.push_back("ShareFrom " + std::to_string(&source == shareSource) + " " +
                       std::to_string(mode));
    }

    ProgramFileContainer* files = nullptr;
    bool overlays = true;
    ProgramFileContext* shareSource = nullptr;

private:
    std::vector<std::string>& log_;
};

class recording_trace : public ExecTraceManager {
public:
    void RecordStatus(const STPID&, std::uint32_t status, std::uint32_t requestClass,
                      const TargetAddress& pc) override {
        // The kind is written beside the value so that a cleared address, "0 0", differs from
        // address 0 of kind 1.
        events.push_back("status " + std::to_string(status) + " " + std::to_string(requestClass) +
                         " " + std::to_string(pc.value) + " " + std::to_string(pc.kind));
    }
    void RecordRegisterWrite(const STPID&, const std::string& name,
                             const integer_variant& value) override {
        events.push_back("write " + name + " " + std::to_string(value.to_uint64()));
    }
    void RecordRegisterReads(const STPID&, const std::vector<ThreadRegisterEntry>& entries,
                             const std::vector<integer_variant>& values) override {
        // Keeps only the two counts; tests of the values look at what the read returned.
        events.push_back("reads " + std::to_string(entries.size()) + " " +
                         std::to_string(values.size()));
    }
    void RecordMark(const STPID&, std::uint32_t word) override {
        events.push_back("mark " + std::to_string(word));
    }
    std::vector<std::string> events;
};

// The registry's view of the tests: threads by identifier and teams as member lists.
class test_lookup : public TargetLookup {
public:
    CGenericThread* FindThreadOf(const STPID& id) override {
        const auto found = threads.find(id);
        return found == threads.end() ? nullptr : found->second;
    }
    CGenericTarget* FindTargetOf(const STPIDCore&) override { return nullptr; }
    // Returns the first team that contains the identifier, including the asker itself, and an
    // empty list when there is none. Members are not checked against threads, so a team may name a
    // thread that FindThreadOf answers with null.
    std::vector<STPID> TeamMembersOf(const STPID& id) override {
        for (const auto& team : teams) {
            for (const STPID& member : team) {
                if (member == id) {
                    return team;
                }
            }
        }
        return {};
    }
    std::map<STPID, CGenericThread*> threads;
    std::vector<std::vector<STPID>> teams;
};

// The targets get the comms, the shared settings and the logger from here. Targets are locals of a
// test body, so they are destroyed before these members. All targets of one test made through Make
// share one comms, and its call list mixes their calls.
class ThreadAccessorsTest : public ::testing::Test {
protected:
    // The registry and the board stay null unless a test gives them, which is what the tests of
    // the fallback answers rely on.
    std::unique_ptr<CGenericTarget> Make(const ConnectedCore& core,
                                         TargetLookup* registry = nullptr,
                                         const BoardSupportFiles* board = nullptr) {
        return std::make_unique<CGenericTarget>(kCore, core, comms, &shared, logger, registry,
                                                board);
    }

    // A core reached through a gdbserver.
    std::unique_ptr<CGenericTarget> MakeBehindGdbServer() {
        // Changes only the probe in the core description; the processors are the same as for the
        // plain target, so a different answer can come only from the kind of probe.
        ConnectedCore core = xq_test::MipsCore({0});
        core.probe = VrellSerialNum(VrellSerialNum::GdbServer, "", "localhost:2345");
        return Make(core);
    }

    xq_test::core_models models;
    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
};

TEST_F(ThreadAccessorsTest, SharedObjectsComeFromTheTargetAndTheSharedContext) {
    auto target = Make(xq_test::MipsCore({0}));
    CGenericThread& thread = *target->GetThread(0);
    // Has no target, parent or context, whereas the other thread has a target that holds nothing
    // yet. The loop takes both through the same null answers.
    placed_thread loose(comms);

    // Nothing set, or no target or shared context at all: nothing to hand out.
    for (CGenericThread* t : {&thread, static_cast<CGenericThread*>(&loose)}) {
        EXPECT_EQ(t->GetProgramFile(), nullptr);
        EXPECT_EQ(t->GetBreakpointManager(), nullptr);
        EXPECT_EQ(t->GetSharedBreakpointManager(), nullptr);
        EXPECT_EQ(t->GetBreakpointIndexMap(), nullptr);
        EXPECT_EQ(t->GetBoardSupport(), nullptr);
    }

    overlay_files files;
    auto manager = std::make_shared<BreakpointManager>();
    // The thread was taken from the target before these setters ran, so its answers must follow
    // what the target holds at the time of the call and not what was there when the thread was
    // created.
    target->SetProgramFile(&files);
    target->SetBreakpointManager(manager);
    EXPECT_EQ(thread.GetProgramFile(), &files);
    EXPECT_EQ(thread.GetBreakpointManager(), manager);

    TargetThreadContext context;
    loose.Place(&context, nullptr, nullptr);
    // A shared context without a manager still has to give null: the map belongs to the manager,
    // so the manager must be checked before its map is asked for.
    EXPECT_EQ(loose.GetBreakpointIndexMap(), nullptr);
    context.breakpointManager = manager;
    EXPECT_EQ(loose.GetSharedBreakpointManager(), manager);
    // The map itself, so indices taken through one thread are seen by every other.
    EXPECT_EQ(loose.GetBreakpointIndexMap(), manager->indexMap());
    EXPECT_TRUE(comms->calls.empty());
}

TEST_F(ThreadAccessorsTest, ProcessorFamilyAndModelAnswers) {
    // Neighbouring types need not share a family: 0x2000 gives 5 while 0x2001 gives 9. The last
    // two rows show two different answers, 255 for 0x4000 and 0 for 0x7700, which callers must not
    // treat as the same.
    const struct {
        std::uint32_t type;
        std::uint32_t family;
    } cases[] = {{0x2000, 5}, {0x2001, 9},   {0x1222, 3}, {0x1800, 4},
                 {0xfd00, 8}, {0x4000, 255}, {0x7700, 0}};
    for (const auto& c : cases) {
        placed_thread thread(comms, model_thread::DefaultId(), OfType(c.type));
        EXPECT_EQ(thread.GetProcessorFamily(), c.family) << std::hex << c.type;
    }

    placed_thread thread(comms);
    EXPECT_TRUE(thread.HasFpuForward());
    EXPECT_TRUE(thread.HasDspForward(2));
    EXPECT_FALSE(thread.HasDspForward(1));
    EXPECT_TRUE(thread.SupportsBreakpointKindForward(1, 2, 3));
    EXPECT_FALSE(thread.SupportsBreakpointKindForward(1, 2, 1));
}

TEST_F(ThreadAccessorsTest, ProgramFileContextsAreClearedAndShared) {
    std::vector<std::string> log;
    placed_thread parent(comms);
    placed_thread child(comms, Software(1));

    // Without contexts nothing happens.
    parent.ClearSyncAddresses();
    parent.ShareProgramFileContext(child, true);
    EXPECT_TRUE(log.empty());

    parent.SetProgramFileContext(std::make_unique<recording_context>(log));
    auto childContext = std::make_unique<recording_context>(log);
    // Has to happen before the context is moved into the child, as the unique_ptr is null
    // afterwards. The parent's context keeps a null shareSource, so the leading 1 in the log can
    // come only from the child's context receiving the parent's.
    childContext->shareSource = parent.GetProgramFileContext();
    child.SetProgramFileContext(std::move(childContext));

    parent.ClearSyncAddresses();
    // The call is made on the parent, but it is the child's context that does the sharing, with
    // the parent's as its source. The flag changes the mode: false gives 2 and true gives 34,
    // which is 2 with 32 added.
    parent.ShareProgramFileContext(child, false);
    parent.ShareProgramFileContext(child, true);
    EXPECT_EQ(log,
              (std::vector<std::string>{"ClearSyncAddresses", "ShareFrom 1 2", "ShareFrom 1 34"}));

    // A shader keeps its program files to itself.
    log.clear();
    // The child still has a context from above, so the empty log is due to the processor type
    // alone. 0xfd00 is the type that the family test maps to 8.
    placed_thread shader(comms, model_thread::DefaultId(), OfType(0xfd00));
    shader.SetProgramFileContext(std::make_unique<recording_context>(log));
    shader.ShareProgramFileContext(child, false);
    EXPECT_TRUE(log.empty());
}

TEST_F(ThreadAccessorsTest, OverlayContextsAreFilledFromTheProgramFile) {
    std::vector<std::string> log;
    overlay_files files;
    placed_thread thread(comms);
    OverlayContext none;
    none.inOverlay = true;
    // The record goes in with inOverlay set to show that a refusal still clears it; a caller that
    // ignores the result does not see a stale true.
    EXPECT_FALSE(thread.FillOverlayContext(none));
    EXPECT_FALSE(none.inOverlay);

    auto context = std::make_unique<recording_context>(log);
    // The thread owns the context after the move. The reference stays valid as long as the thread
    // keeps that context, and lets the test change its answers in between.
    recording_context& view = *context;
    thread.SetProgramFileContext(std::move(context));
    EXPECT_FALSE(thread.FillOverlayContext(none)) << "no program file";
    view.files = &files;
    view.overlays = false;
    EXPECT_FALSE(thread.FillOverlayContext(none)) << "no overlays";
    view.overlays = true;

    // From here on the call returns true in every row: the result says that overlay information
    // could be consulted, and inOverlay says whether the address lies in an area. For 0x8010 the
    // area is 3, and overlay 7 is filled in only if the record names no overlay and overlayGiven
    // is clear. With overlayGiven set, a null overlay is an answer in itself and is kept.
    const struct {
        const char* name;
        std::uint64_t address;
        bool overlayGiven;
        handles::OverlayHandle overlay;
        bool loaded;
        bool inOverlay;
        handles::OverlayAreaHandle area;
        handles::OverlayHandle expectedOverlay;
    } cases[] = {
        {"outside every area", 0x100, false, handles::NullOverlayHandle(), true, false,
         handles::NullOverlayAreaHandle(), handles::NullOverlayHandle()},
        {"the any-area handle is no area", 0x9000, false, handles::NullOverlayHandle(), true, false,
         handles::NullOverlayAreaHandle(), handles::NullOverlayHandle()},
        {"in an area: the loaded overlay", 0x8010, false, handles::NullOverlayHandle(), true, true,
         AreaHandleOf(3), OverlayHandleOf(7)},
        {"nothing loaded there", 0x8010, false, handles::NullOverlayHandle(), false, true,
         AreaHandleOf(3), handles::NullOverlayHandle()},
        {"an overlay already named stays", 0x8010, false, OverlayHandleOf(5), true, true,
         AreaHandleOf(3), OverlayHandleOf(5)},
        {"an overlay given stays null", 0x8010, true, handles::NullOverlayHandle(), true, true,
         AreaHandleOf(3), handles::NullOverlayHandle()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files.loaded = c.loaded;
        // A fresh record for each row, as the call fills in area and overlay and the next row must
        // not start from them.
        OverlayContext record;
        record.address = TargetAddress(c.address, 1);
        record.overlayGiven = c.overlayGiven;
        record.overlay = c.overlay;
        EXPECT_TRUE(thread.FillOverlayContext(record));
        EXPECT_EQ(record.inOverlay, c.inOverlay);
        EXPECT_EQ(record.area, c.area);
        EXPECT_EQ(record.overlay, c.expectedOverlay);
    }
}

TEST_F(ThreadAccessorsTest, OverlayHandlingSharedLibrariesAndHistory) {
    placed_thread thread(comms);
    OverlayHandling handling;
    handling.words[0] = 9;
    // Without a record of its own the thread keeps answering the shared default.
    thread.SetOverlayHandling(handling);
    EXPECT_EQ(thread.GetOverlayHandling(), OverlayHandling());
    thread.MakeOwnOverlayHandling();
    thread.SetOverlayHandling(handling);
    EXPECT_EQ(thread.GetOverlayHandling(), handling);
    // A second thread still answers the default, so the write above went into the thread's own
    // record and not into the shared one.
    placed_thread other(comms);
    EXPECT_EQ(other.GetOverlayHandling(), OverlayHandling());

    // A thread starts uninstalled, with no libraries.
    EXPECT_FALSE(thread.GetSharedLibraryState().Installed());
    EXPECT_TRUE(thread.GetSharedLibraryState().Loaded().empty());
    SharedLibraryState state;
    state.SetLoaderDataAddress(TargetAddress(0x7fff0010, 1));
    state.Loaded().insert(
        SharedLibrary{"/lib/libc.so.6", "libc.so.6", TargetAddress(0x77000000, 1)});
    thread.SetSharedLibraryState(state);
    // Works on a copy of the state. The lines below change the address and empty the set in the
    // copy, and the thread must still report one library and the old address, so the set may not
    // be shared between copies.
    SharedLibraryState copy = thread.GetSharedLibraryState();
    EXPECT_EQ(copy.LoaderDataAddress(), TargetAddress(0x7fff0010, 1));
    ASSERT_EQ(copy.Loaded().size(), 1u);
    EXPECT_EQ(copy.Loaded().begin()->path, "/lib/libc.so.6");
    EXPECT_EQ(copy.Loaded().begin()->base, TargetAddress(0x77000000, 1));
    copy.SetLoaderDataAddress(TargetAddress());
    copy.Loaded().clear();
    EXPECT_EQ(thread.GetSharedLibraryLoaderAddress(), TargetAddress(0x7fff0010, 1));
    EXPECT_EQ(thread.GetSharedLibraryState().Loaded().size(), 1u);
    // The separate loader address accessors and the full state work on one record: a value set
    // here shows up in the state, just as the state set above showed up in the getter.
    thread.SetSharedLibraryLoaderAddress(TargetAddress(0x10, 1));
    EXPECT_EQ(thread.GetSharedLibraryState().LoaderDataAddress(), TargetAddress(0x10, 1));

    EXPECT_EQ(thread.GetHistoryLength(), 0u);
    // Adds two snapshots more than fit. Stops 1 and 2 are dropped, so the front holds stop 3 and
    // the back holds the limit plus 2.
    for (std::uint32_t stop = 1; stop <= CGenericThread::kHistoryLimit + 2; ++stop) {
        thread.AddHistorySnapshot({TargetAddress(0x100, 1), {1, 2}, stop});
    }
    ASSERT_EQ(thread.GetHistoryLength(), CGenericThread::kHistoryLimit);
    // The oldest snapshots made room.
    EXPECT_EQ(thread.GetHistory().front().stopCount, 3u);
    EXPECT_EQ(thread.GetHistory().back().stopCount, CGenericThread::kHistoryLimit + 2);
    // The length is 0 as soon as the thread keeps no history, although snapshots were added
    // earlier.
    thread.keepsHistory = false;
    EXPECT_EQ(thread.GetHistoryLength(), 0u);
}

TEST_F(ThreadAccessorsTest, TraceEventsReachTheTargetsTraceStore) {
    auto target = Make(xq_test::MipsCore({0}));
    CGenericThread& thread = *target->GetThread(0);
    comms->pc = 0x80001230;

    // Without a store nothing is read or recorded.
    thread.TraceStatusEvent(2, 6);
    // The PC is read only for the sake of the trace, so without a store the comms must not be
    // asked for it.
    EXPECT_EQ(comms->CountOf("GetStatusPC"), 0);

    recording_trace trace;
    target->SetExecTraceManager(&trace);
    // The values sit on both sides of each change: 5 gives class 0, 6 and 9 give 2, 10 and 25 give
    // 1, 26 gives 0 and 27 gives 2 again. The status events below use the same mapping: request
    // kind 6 is recorded as class 2 and kind 12 as class 1.
    const struct {
        std::uint32_t requestKind;
        std::uint32_t requestClass;
    } kinds[] = {{5, 0}, {6, 2}, {9, 2}, {10, 1}, {25, 1}, {26, 0}, {27, 2}};
    for (const auto& k : kinds) {
        EXPECT_EQ(CGenericThread::TraceRequestClass(k.requestKind), k.requestClass)
            << k.requestKind;
    }
    // Stopped already, the thread's connection records no change of status of its own.
    thread.SetStopCount(7, 0);
    thread.TraceStatusEvent(2, 6);
    // Comes after the first status event, so that one carries the real PC with kind 1 and the
    // second is recorded with "0 0". A failed PC read must neither throw nor lose the event.
    comms->Fail("GetStatusPC");
    // An unreadable PC leaves the cleared address.
    thread.TraceStatusEvent(1, 12);
    thread.TraceRegisterWrite("t0", integer_variant(std::uint32_t{5}));
    thread.TraceRegisterReads(
        {ThreadRegisterEntry(), ThreadRegisterEntry()},
        {integer_variant(std::uint32_t{1}), integer_variant(std::uint32_t{2})});
    // The events are written in decimal, so 0xab appears as 171.
    thread.TraceMark(0xab);
    EXPECT_EQ(trace.events,
              (std::vector<std::string>{"status 2 2 " + std::to_string(0x80001230) + " 1",
                                        "status 1 1 0 0", "write t0 5", "reads 2 2", "mark 171"}));
}

// Register writes a script asks for reach the trace, also those that fail; bulk reads reach it
// with every register read.
TEST_F(ThreadAccessorsTest, RegisterAccessesReachTheTargetsTraceStore) {
    auto target = Make(xq_test::MipsCore({0}));
    // The cast is unchecked and holds only while the targets built here create core_thread
    // objects; the test needs that type for the register list and for refuseConnect.
    auto& thread = static_cast<xq_test::core_thread&>(*target->GetThread(0));
    // Each register goes into the thread's list, which supplies the name seen in the trace, and
    // into the comms model, which supplies the value: r5 starts as 0x50 and r6 as 0x60.
    for (std::uint32_t number : {5u, 6u}) {
        ThreadRegisterEntry entry;
        entry.number = number;
        entry.size = 4;
        entry.name = "r" + std::to_string(number);
        thread.registerList().Add(entry);
        comms->registers[number] = integer_variant(number * 0x10);
    }
    recording_trace trace;
    target->SetExecTraceManager(&trace);

    EXPECT_TRUE(thread.WriteRegister(5, integer_variant(std::uint32_t{0x99}), true, -1));
    EXPECT_EQ(comms->registers[5].to_uint32(), 0x99u);
    // Makes the next write fail. The trace still gets "write r6 3", so a write event there tells
    // of a request and does not prove that the register changed.
    thread.refuseConnect = true;
    EXPECT_FALSE(thread.WriteRegister(6, integer_variant(std::uint32_t{3}), false, -1));
    thread.refuseConnect = false;
    // Register 6 is asked for twice and gets a place for each request. The values come back in the
    // order asked, so index 1 is r5 with the 0x99 written above, and the event counts three
    // entries and three values.
    const std::vector<integer_variant> values = thread.ReadRegisters({6, 5, 6});
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1].to_uint32(), 0x99u);
    // A read that fails records nothing.
    comms->Fail("ReadRegisters");
    // Unlike a failed write, a failed bulk read throws and leaves no event; otherwise "reads 1 1"
    // would follow in the list below.
    EXPECT_THROW(thread.ReadRegisters({5}), std::runtime_error);
    // The connections themselves record the thread's status; only the register events count here.
    std::vector<std::string> registerEvents;
    for (const std::string& event : trace.events) {
        // A search that may match only at position 0, so this is a test for the prefix.
        if (event.rfind("status ", 0) != 0) {
            registerEvents.push_back(event);
        }
    }
    EXPECT_EQ(registerEvents,
              (std::vector<std::string>{"write r5 153", "write r6 3", "reads 3 3"}));
}

TEST_F(ThreadAccessorsTest, RemoteBreakpointsGoToTheCommsWithTheThreadsIdentifier) {
    placed_thread thread(comms);
    const std::string id = thread.id().ToString();
    // The comms log is in decimal: 0x80001000 appears as 2147487744, 0x0005000d as 327693 and
    // 0xe801 as 59393.
    EXPECT_TRUE(thread.SetRemoteBreakpoint(1, 0x80001000, 4, 0x0005000d));
    EXPECT_TRUE(thread.ClearRemoteBreakpoint(2, 0x80001000, 2, 0xe801));
    // A failure in the comms comes back to the caller as false and not as an exception. The failed
    // call is in the log all the same, as its third entry.
    comms->Fail("SetRemoteBreakpoint");
    EXPECT_FALSE(thread.SetRemoteBreakpoint(1, 0x10, 4, 0));
    EXPECT_EQ(comms->calls,
              (std::vector<std::string>{"SetRemoteBreakpoint " + id + " 1 2147487744 4 327693",
                                        "ClearRemoteBreakpoint " + id + " 2 2147487744 2 59393",
                                        "SetRemoteBreakpoint " + id + " 1 16 4 0"}));
}

TEST_F(ThreadAccessorsTest, SegmentationControlIsReadOnTheParentFirst) {
    std::vector<std::uint16_t> reads;
    empty_map map;
    placed_thread parent(comms);
    // The two children differ, apart from their numbers, only in this flag, which decides whether
    // marking and reading reach the parent.
    placed_thread sharing(comms, Software(1), OfType(0x2000, CGenericThread::kSharesParentMemory));
    placed_thread own(comms, Software(2), OfType(0x2000, 0));
    for (placed_thread* t : {&parent, &sharing, &own}) {
        t->reads = &reads;
        if (t != &parent) {
            t->Place(nullptr, nullptr, &parent);
        }
    }

    // The parent is never marked directly. Its level of 2 asserted below comes from the sharing
    // child, and the other child's level of 1 does not replace it.
    sharing.MarkMemoryMapsDirty(2);
    own.MarkMemoryMapsDirty(1);
    ASSERT_EQ(parent.MemoryMapsDirtyLevel(), 2u);
    // Run while the parent is still dirty, to show that a thread with memory of its own neither
    // reads through its parent nor clears the parent's level. This has to come before the sharing
    // child's read, which clears that level.
    own.ReadSegmentationControl(0, map);
    EXPECT_EQ(reads, (std::vector<std::uint16_t>{2}));
    EXPECT_EQ(own.MemoryMapsDirtyLevel(), 0u);
    EXPECT_EQ(parent.MemoryMapsDirtyLevel(), 2u);

    reads.clear();
    // The child is entered first and calls up to its parent, hence 1 before 0 in the list. One
    // read clears the level of both threads.
    sharing.ReadSegmentationControl(0, map);
    EXPECT_EQ(reads, (std::vector<std::uint16_t>{1, 0}));
    EXPECT_EQ(sharing.MemoryMapsDirtyLevel(), 0u);
    EXPECT_EQ(parent.MemoryMapsDirtyLevel(), 0u);
}

TEST_F(ThreadAccessorsTest, ProgramsAreLoadedThroughTheOSWhenItHasThem) {
    auto target = Make(xq_test::MipsCore({0}));
    auto gdbTarget = MakeBehindGdbServer();
    placed_thread gdbServer(comms, model_thread::DefaultId(), OfType(CGenericThread::kGdbServer));

    // A hardware thread loads through the OS for Linux or behind a gdbserver, but not for osKind
    // 3. A process under a gdbserver thread needs both Linux and startedThread: the attached Linux
    // process gets false even though its target is behind a gdbserver.
    const struct {
        const char* name;
        CGenericTarget* target;
        std::uint32_t osKind;
        bool process;
        bool started;
        bool expected;
    } cases[] = {
        {"bare core", target.get(), COSInfo::kNoOS, false, false, false},
        {"Linux", target.get(), COSInfo::kLinux, false, false, true},
        {"an RTOS", target.get(), 3, false, false, false},
        {"a core behind a gdbserver", gdbTarget.get(), COSInfo::kNoOS, false, false, true},
        {"a process the debugger started", nullptr, COSInfo::kNoOS, true, true, false},
        {"a started Linux process", nullptr, COSInfo::kLinux, true, true, true},
        {"an attached process", gdbTarget.get(), COSInfo::kLinux, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The process flag picks both the identifier and the parent: a software thread under the
        // gdbserver thread, or a hardware thread with no parent.
        placed_thread thread(comms, c.process ? Software(1) : model_thread::DefaultId());
        thread.Place(nullptr, c.target, c.process ? &gdbServer : nullptr);
        thread.GetOSInfo().osKind = c.osKind;
        thread.GetOSInfo().startedThread = c.started;
        EXPECT_EQ(thread.UsesOSProgramLoading(), c.expected);
    }
}

TEST_F(ThreadAccessorsTest, StopsAreResolvedToTheHardwareThreadTheOSRanThemOn) {
    test_lookup registry;
    auto target = Make(xq_test::MipsCore({0, 1}), &registry);
    CGenericThread& first = *target->GetThread(0);
    CGenericThread& second = *target->GetThread(1);
    // Only the second thread is registered. Where the first one is the answer below, it has
    // therefore answered with itself and was not found through the registry.
    registry.threads[second.id()] = &second;

    // A thread the OS keeps on its core is its own answer; the comms is not asked.
    comms->ClearCalls();
    EXPECT_EQ(first.ResolveRunningThread(second.id()), &first);
    EXPECT_TRUE(comms->calls.empty());

    // Turns the lookup on. The registry knows the second thread under its own identifier only, so
    // an identifier with softwareThread 4 finds it only if that number is left out of the search.
    first.GetOSInfo().followsCore = true;
    STPID onFirst = first.id();
    onFirst.softwareThread = 4;
    STPID onSecond = second.id();
    onSecond.softwareThread = 4;
    // No registered thread has this kind, so the search comes up empty and the thread asked must
    // return itself, not null.
    STPID unknown = second.id();
    unknown.kind = 9;
    EXPECT_EQ(first.ResolveRunningThread(onFirst), &first);
    EXPECT_EQ(first.ResolveRunningThread(onSecond), &second);
    EXPECT_EQ(first.ResolveRunningThread(unknown), &first);

    // Without a registry the thread answers for itself.
    auto alone = Make(xq_test::MipsCore({0, 1}));
    alone->GetThread(0)->GetOSInfo().followsCore = true;
    EXPECT_EQ(alone->GetThread(0)->ResolveRunningThread(onSecond), alone->GetThread(0));
}

// A core description that cannot have read the core's configuration.
class unread_cpu : public targets::fixed_cpu_info {
public:
    unread_cpu() : fixed_cpu_info("unread core", 5) {}
    bool is_valid() const override { return false; }
    // Has to create the derived type: a copy made as fixed_cpu_info would lose the override and
    // answer is_valid as the base class does.
    boost::shared_ptr<targets::cpu_info> clone() const override {
        return boost::make_shared<unread_cpu>();
    }
};

TEST_F(ThreadAccessorsTest, OSVersionCheckTellsAboutUnreadCoresBehindOlderProbes) {
    // An event needs both an unread core and one of the probe types that call for it. XqSim,
    // RemoteImperas and Invalid stay silent with an unread core, and the last row stays silent
    // because its core keeps the description it came with.
    const struct {
        VrellSerialNum::VrellType probe;
        bool read;
        bool event;
    } cases[] = {
        {VrellSerialNum::Vrell, false, true},    {VrellSerialNum::ZaRedad, false, true},
        {VrellSerialNum::XqSim, false, false},   {VrellSerialNum::RemoteImperas, false, false},
        {VrellSerialNum::Quillbox, false, true}, {VrellSerialNum::BusBlaster, false, true},
        {VrellSerialNum::Invalid, false, false}, {VrellSerialNum::ZaZez, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(VrellSerialNum::TypeName(c.probe));
        // A comms for each row, so that the count of notifications starts at zero; the target is
        // therefore built directly and not through Make, which would pass the fixture's comms.
        auto notified = boost::make_shared<model_comms>();
        ConnectedCore core = xq_test::MipsCore({0});
        core.probe = VrellSerialNum(c.probe, "00042");
        if (!c.read) {
            core.processors[0].cpuInfo = boost::make_shared<unread_cpu>();
        }
        CGenericTarget target(kCore, core, notified, &shared, logger);
        // The check succeeds in every row. The notification is information only and does not turn
        // the result into a failure.
        EXPECT_TRUE(target.GetThread(0)->CheckOSVersion());
        ASSERT_EQ(notified->notifications.size(), c.event ? 1u : 0u);
        if (c.event) {
            EXPECT_NE(notified->notifications[0].find(" 41 0 "), std::string::npos)
                << notified->notifications[0];
        }
    }
}

TEST_F(ThreadAccessorsTest, CoreTypeNameIsTheBoardSupportsCoreNameElseTheThreadType) {
    // An empty folder: the board support exists, whatever it finds to load.
    test_support::scratch_directory scratch;
    bsp::CachedBspFileSystem files;
    const BoardSupportFiles board{files, {scratch.path()}};

    // The MIPS model refines the family name into its processor's own name.
    auto bare = Make(xq_test::MipsCore({0}));
    EXPECT_EQ(bare->GetThread(0)->GetCoreTypeName(), bare->GetThread(0)->GetThreadTypeName());
    // The temporary target lives until the end of the full expression, so the thread is still
    // there while the names are compared.
    EXPECT_EQ(Make(xq_test::MipsCore({0}, 0x2002))->GetThread(0)->GetCoreTypeName(), "MIPS CM");

    auto described = Make(xq_test::MipsCore({0}), nullptr, &board);
    ASSERT_NE(described->GetBoardSupport(), nullptr);
    CGenericThread& thread = *described->GetThread(0);
    // An empty name counts as no name: the thread falls back to its type name although board
    // support exists. The name set afterwards is used at once, so the answer is not remembered
    // from the earlier call.
    described->GetBoardSupport()->coreName.clear();
    EXPECT_EQ(thread.GetCoreTypeName(), thread.GetThreadTypeName());
    described->GetBoardSupport()->coreName = "board core";
    EXPECT_EQ(thread.GetCoreTypeName(), "board core");
}

TEST_F(ThreadAccessorsTest, SoftBreakpointsAreFixedBehindAGdbServerOrAnOSStub) {
    auto target = Make(xq_test::MipsCore({0}));
    auto gdbTarget = MakeBehindGdbServer();

    // In the last two rows the setting is off and the answer is on: there the getter overrides the
    // stored setting and reports that it cannot be changed. Linux alone is not enough for that; it
    // takes the stub as well.
    const struct {
        const char* name;
        CGenericTarget* target;
        std::uint32_t osKind;
        bool stub;
        bool setting;
        bool expected;
        bool changeable;
    } cases[] = {
        {"bare core, on", target.get(), COSInfo::kNoOS, false, true, true, true},
        {"bare core, off", target.get(), COSInfo::kNoOS, false, false, false, true},
        {"Linux without a stub", target.get(), COSInfo::kLinux, false, false, false, true},
        {"Linux with a stub", target.get(), COSInfo::kLinux, true, false, true, false},
        {"behind a gdbserver", gdbTarget.get(), COSInfo::kNoOS, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGenericThread& thread = *c.target->GetThread(0);
        // Rows with the same target share one thread, so each row sets the OS kind, the stub and
        // the setting anew; a stub left over from an earlier row would change the answer.
        thread.GetOSInfo().osKind = c.osKind;
        thread.GetOSInfo().hasStub = c.stub;
        thread.SetUseSoftBreaks(c.setting);
        // Starts as the opposite of the expected value, so the comparison fails if the getter does
        // not write its output argument.
        bool changeable = !c.changeable;
        EXPECT_EQ(thread.GetUseSoftBreaks(changeable), c.expected);
        EXPECT_EQ(changeable, c.changeable);
    }
}

TEST_F(ThreadAccessorsTest, TeamsRunAndStopTogether) {
    test_lookup registry;
    auto target = Make(xq_test::MipsCore({0, 1, 2}), &registry);
    CGenericThread& a = *target->GetThread(0);
    CGenericThread& b = *target->GetThread(1);
    CGenericThread& c = *target->GetThread(2);
    for (CGenericThread* t : {&a, &b, &c}) {
        registry.threads[t->id()] = t;
        t->GetOSInfo().groupRun = true;
    }
    // An identifier the registry does not know. It stands first in the team of c, so the walk over
    // the members has to pass over a null thread before it reaches c.
    STPID gone = c.id();
    gone.kind = 12;
    // a and b run together; c is alone in its team, with a member the registry no longer has.
    registry.teams = {{a.id(), b.id()}, {gone, c.id()}};

    // State 0 is running, while 1 and 2 both count as stopped. TeamHasRunningThread looks at the
    // partners and not at the thread asked: with a at 0 and b at 1 it is false for a.
    // IsStoppedWithTeam needs the thread and its partners stopped, so it is false for a in that
    // row too, which means the two answers are not opposites.
    const struct {
        const char* name;
        std::uint32_t a, b, c;
        bool aRunning, aStopped, cRunning, cStopped;
    } cases[] = {
        {"all stopped", 1, 2, 1, false, true, false, true},
        {"the partner runs", 1, 0, 1, true, false, false, true},
        {"itself runs", 0, 1, 1, false, false, false, true},
        {"the other team runs", 1, 1, 0, false, true, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        a.SetRunState(k.a);
        b.SetRunState(k.b);
        c.SetRunState(k.c);
        EXPECT_EQ(a.TeamHasRunningThread(), k.aRunning);
        EXPECT_EQ(a.IsStoppedWithTeam(), k.aStopped);
        EXPECT_EQ(c.TeamHasRunningThread(), k.cRunning);
        EXPECT_EQ(c.IsStoppedWithTeam(), k.cStopped);
    }

    // A thread that does not run with its team answers for itself alone.
    a.GetOSInfo().groupRun = false;
    // The registry still lists b as a partner and b runs, so only the cleared groupRun can explain
    // that a now counts as stopped.
    a.SetRunState(1);
    b.SetRunState(0);
    EXPECT_FALSE(a.TeamHasRunningThread());
    EXPECT_TRUE(a.IsStoppedWithTeam());
    // Nor is a team found without a registry.
    auto alone = Make(xq_test::MipsCore({0}));
    alone->GetThread(0)->GetOSInfo().groupRun = true;
    alone->GetThread(0)->SetRunState(2);
    EXPECT_FALSE(alone->GetThread(0)->TeamHasRunningThread());
    EXPECT_TRUE(alone->GetThread(0)->IsStoppedWithTeam());
}

} // namespace
