/*
 * Drives a target's breakpoint creation against a thread model and checks which kind of breakpoint
 * comes out, with what message, and what the memory holds afterwards. A test adjusts the settings
 * of creation_thread and sends a request through creation_bench. The target then consults the
 * thread, whose CreateBreakpoint records the creation kind it was asked for and may hand out a
 * comparator_breakpoint. Those breakpoints share the thread's comparator count, so a hardware
 * breakpoint shows as a lower count, while a planted software breakpoint shows as the break
 * op-code in the memory of the model comms.
 */
#include "debug/targets/breakpoint_creation.h"

#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/breakpoints/multi_breakpoint.h"
#include "debug/targets/target.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Made on first use: the tests' probe identity is a global of another file.
const STPIDCore& Core() {
    static const STPIDCore core(xq_test::kTestProbe, 0, 1);
    return core;
}
// The two patterns differ in each of their four bytes, so reading four bytes at kAddress tells a
// planted op-code from untouched memory, and a partial write would match neither.
const Bytes kBreakOpcode{0x0d, 0x00, 0x05, 0x00};
const Bytes kOriginal{0x11, 0x22, 0x33, 0x44};
constexpr std::uint64_t kAddress = 0x1000;

class creation_thread;

// A hardware breakpoint of the test model: it takes one of the thread's comparators while
// inserted, and carries an error text when the model gives it one.
class comparator_breakpoint : public CBreakpoint {
public:
    // free is the thread's own counter, kept by address, so the thread must outlive the
    // breakpoint.
    comparator_breakpoint(CGenericThread& thread, const CBreakpointRequest& request, int& free,
                          const std::string& error)
        : CBreakpoint(&thread), free_(&free) {
        // Called from the constructor, this resolves to the Configure of this class. free_ is
        // already set by then, which InstallOnTarget needs. The result is dropped: a breakpoint
        // that found no comparator still exists, only inactive.
        Configure(thread, request, true);
        if (!error.empty()) {
            // Set after Configure, so the text given by the model is the last one written,
            // whatever the activation did.
            SetLastError(error);
        }
    }
    // The release has to happen in this destructor: once the base destructor runs, virtual calls
    // no longer reach the RemoveFromTarget below and the comparator would stay taken.
    ~comparator_breakpoint() override { SuppressIfActive(); }

    bool WasHit(CGenericThread&, int) override { return false; }
    bool Configure(CGenericThread& thread, const CBreakpointRequest& request,
                   bool activate) override {
        // The request is applied before activation, so the breakpoint is described before it is
        // installed. With activate false the answer is true and no comparator is taken.
        ApplyRequest(thread, request);
        return !activate || Activate(thread);
    }
    CGenericBreakpoint* Clone(CGenericThread&, bool, bool) override { return nullptr; }
    bool InstallOnTarget(CGenericThread&) override {
        // Refusing at zero keeps the count from going negative; the caller sees an ordinary failed
        // installation.
        if (*free_ == 0) {
            return false;
        }
        --*free_;
        return true;
    }
    bool RemoveFromTarget(CGenericThread&, bool) override {
        // Gives back what one successful InstallOnTarget took. The count stays right only if
        // removals pair with installations; an extra one would grant a comparator the test never
        // set up.
        ++*free_;
        return true;
    }

private:
    int* free_;
};

// The thread model of these tests: a four-byte break op-code, hardware comparators that can run
// out, and the answers the creation strategy asks for, each settable.
class creation_thread : public xq_test::model_thread {
public:
    creation_thread(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                    CGenericTarget* target, CGenericThread* parent)
        : model_thread(comms, id, processor) {
        // Both fields are inherited, so they can't go into the initializer list and are assigned
        // here.
        target_ = target;
        parent_ = parent;
    }

    std::vector<std::uint8_t> GetBreakpointInstruction(const TargetAddress&,
                                                       std::uint32_t) override {
        return opcode;
    }
    std::int32_t GetBreakpointInstructionSize(const TargetAddress&) override {
        // The size follows the op-code, so clearing opcode makes it 0, which is how a test models
        // a thread without a break instruction.
        return static_cast<std::int32_t>(opcode.size());
    }
    bool IsBreakpointInstructionAt(const TargetAddress&, const Bytes& bytes) override {
        return bytes == opcode;
    }
    bool CanWriteSoftwareBreakpoint(const TargetAddress&) override { return softwareWritable; }
    bool SupportsBreakpointKind(std::uint32_t, std::uint32_t mode, std::uint32_t kind) override {
        // Without hardware support, mode 2 is refused for any kind, and in other modes just kind 2
        // is refused. With hardwareSupported false, mode 0 with kind 1 answers true, while mode 0
        // with kind 2 answers false.
        return mode == 2 ? hardwareSupported : kind != 2 || hardwareSupported;
    }
    std::int32_t GetDataBreakpointSupport(const CBreakpointRequest&) override {
        return dataSupport;
    }
    bool CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                          const CBreakpointRequest& request) override {
        // Recorded before the decision, so refused attempts appear in the list too and the tests
        // can check the full order of tries.
        asked.push_back(request.creation_kind);
        // Clears the caller's pointer first, so that a refusal can't leave the breakpoint of an
        // earlier attempt in it.
        breakpoint.reset();
        const auto error = errors.find(request.creation_kind);
        // An error text for the kind overrides both refusals: the breakpoint is made even with no
        // comparator free, and carries the text. Without one, kind 4 is refused at any count and
        // the other kinds need a comparator. With freeComparators 1 and no errors, kind 2 is made
        // and kind 4 is not.
        if (error == errors.end() && (freeComparators == 0 || request.creation_kind == 4)) {
            return false;
        }
        breakpoint = std::make_shared<comparator_breakpoint>(
            *this, request, freeComparators, error == errors.end() ? "" : error->second);
        return true;
    }

    Bytes opcode = kBreakOpcode;
    bool softwareWritable = true;
    bool hardwareSupported = true;
    std::int32_t dataSupport = 0;
    // Zero unless a test grants some, so by default the model refuses hardware breakpoints.
    // Breakpoints hold the address of this field and change it as they are installed and removed.
    int freeComparators = 0;
    // Error texts the hardware breakpoints of a creation kind carry.
    std::map<std::int32_t, std::string> errors;
    // The creation kinds CreateBreakpoint was asked for, in order.
    std::vector<std::int32_t> asked;
};

// A target of one hardware thread of the model over the model comms, with a breakpoint
// manager; the memory at the address holds kOriginal.
struct creation_bench {
    creation_bench() {
        target.SetBreakpointManager(std::make_shared<BreakpointManager>());
        comms->PutBytes(kAddress, kOriginal);
    }

    // The cast is unchecked. It holds only while a ScopedModel that makes creation_thread objects
    // was in force when the target made its threads.
    creation_thread& Thread() { return static_cast<creation_thread&>(*target.GetThread(0)); }
    STPID Id() { return Thread().id(); }

    struct Outcome {
        std::shared_ptr<CBreakpoint> breakpoint;
        std::string message;
        int failures = 0;
    };
    Outcome Create(const CBreakpointRequest& request, bool report = false) {
        Outcome outcome;
        // The failure count and message are filled in by reference, so both are kept even when no
        // breakpoint comes back.
        outcome.breakpoint =
            target.CreateBreakpoint(Id(), request, report, true, outcome.failures, outcome.message);
        return outcome;
    }

    std::vector<std::string> Warnings() const {
        std::vector<std::string> warnings;
        for (const auto& line : logger.lines) {
            if (line.first == zel::log_level::warning) {
                warnings.push_back(line.second);
            }
        }
        return warnings;
    }

    // The target is declared last because its initializer uses the three members before it.
    // Members are destroyed in reverse order, so the comms, settings and logger are still there
    // while the target goes away and takes its breakpoints out of memory.
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    CGenericTarget target{Core(), xq_test::MipsCore({0}), comms, &shared, logger};
};

// A code breakpoint request at the address with the mechanism word (0 automatic).
CBreakpointRequest Request(std::int32_t mechanism, std::int32_t origin = 1) {
    CBreakpointRequest request(breakpoint_types::kCode);
    request.address = TargetAddress(kAddress, TargetAddress::kind_32);
    request.mechanism = mechanism;
    request.origin = origin;
    return request;
}

class BreakpointCreationTest : public ::testing::Test {
protected:
    // Declared before bench, so the factory already makes creation_thread objects when the bench's
    // target is built, and it stays in force until the bench is gone. Benches built inside a test
    // body rely on it as well.
    thread_factory::ScopedModel model{
        thread_factory::ThreadModel::mips32,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
           CGenericTarget* target, zel::logger&, CGenericThread* parent) {
            return std::unique_ptr<CGenericThread>(
                new creation_thread(id, comms, processor, target, parent));
        }};
    // An OS thread (software thread number n + 1) of hardware thread 0.
    CGenericThread& AddChild(std::uint16_t n) {
        STPID id = bench.Id();
        id.softwareThread = n;
        CGenericThread* child = target.AddChildThread(id, bench.Thread(), 0, 0, "task", logger);
        // The ASSERT macros of GoogleTest work only in functions returning void, so a missing
        // thread is reported by throwing, which GoogleTest counts as a failure of the test.
        if (child == nullptr) {
            throw std::runtime_error("no child thread made");
        }
        return *child;
    }

    creation_bench bench;
    // Shorthands into bench; they must stay declared after it.
    CGenericTarget& target = bench.target;
    boost::shared_ptr<xq_test::model_comms>& comms = bench.comms;
    xq_test::recording_logger& logger = bench.logger;
};

using Outcome = creation_bench::Outcome;

// Messages are compared as whole strings, so the frame is part of what is expected. It must be
// defined ahead of kNoViable, which is built from it during initialization.
const std::string kFrame = "Breakpoint error:\n";
const std::string kNoViable =
    kFrame + "No viable breakpoint mechanism can be found. This processor does not support "
             "hardware implemented breakpoint.\n\nPlease check that allow automatic selection "
             "of software breakpoints has not been disabled.";
// This text and the read-only one are expected without the frame.
const std::string kInsufficient =
    "Insufficient hardware break resources available to create this breakpoint";
const std::string kReadOnly = "The memory is read only and there are insufficient hardware "
                              "break resources available to create this breakpoint";

TEST_F(BreakpointCreationTest, TheStrategyPicksTheImplementationAndTheMessage) {
    // What the script asks for and what the thread offers; the kind of breakpoint made (0
    // none, 1 software, 2 hardware), the message and whether memory holds the op-code.
    enum Setup {
        plain,
        noComparators,
        comparator,
        readOnlyMap,
        unwritable,
        refusesSoftware,
        noHardware,
        softBreaksOff
    };
    struct Case {
        const char* name;
        std::int32_t mechanism;
        Setup setup;
        bool report;
        int made;
        std::string message;
    };
    const Case cases[] = {
        {"automatic, plain memory: software", 0, plain, false, 1, ""},
        {"software asked for", 1, plain, false, 1, ""},
        {"hardware asked for, a comparator free", 2, comparator, false, 2, ""},
        {"hardware asked for, none free", 2, noComparators, false, 0, kInsufficient},
        {"hardware asked for, the processor has none", 2, noHardware, false, 0,
         kFrame + "Processor does not support hardware implemented breakpoint"},
        // The map says the memory is read-only: hardware only from the start.
        {"read-only map, a comparator free", 0, readOnlyMap, false, 2, ""},
        {"read-only map, none free", 0, readOnlyMap, false, 0, kInsufficient},
        {"read-only map, no hardware", 0, noHardware, false, 0, kNoViable},
        // Memory that refuses the write: the retry with hardware only makes nothing.
        {"write refused, no comparator", 0, unwritable, false, 0, kReadOnly},
        {"write refused, no comparator, reported", 0, unwritable, true, 0,
         "The memory is read only and there are insufficient hardware break resources "
         "available to create the breakpoint instance @ 0x00001000"},
        {"write refused, a comparator free", 0, comparator, false, 2, ""},
        {"software asked for where the thread refuses it", 1, refusesSoftware, false, 0,
         kFrame + "Cannot create a software breakpoint at this location."},
        {"software asked for, write refused", 1, unwritable, false, 0, kReadOnly},
        {"soft breakpoints switched off, a comparator free", 0, softBreaksOff, false, 2, ""},
        {"soft breakpoints switched off, none free", 0, noComparators, false, 0, kInsufficient},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own bench, so comparators, refused writes and planted op-codes can't
        // carry over to the next row. The outcome is declared later and so is destroyed first,
        // while the thread its breakpoint points into still exists.
        creation_bench fresh;
        creation_thread& thread = fresh.Thread();
        // noHardware serves two rows, told apart by the mechanism. With 2 the map is left alone
        // and the processor's lack of support is the message; with 0 the map is read-only too,
        // which rules out both mechanisms and yields kNoViable.
        const bool mapReadOnly =
            c.setup == readOnlyMap || (c.setup == noHardware && c.mechanism == 0);
        if (mapReadOnly) {
            // The range allows reads only and spans 0 to 0xffff, so it covers kAddress at 0x1000.
            thread.GetMemoryMap(0)->AddValidRange(MemoryAccessRequest(
                kAccessRead, TargetAddress(0, 1), TargetAddress(0xffff, 1), 4, 0));
        }
        // The comparator setup also serves two rows. When hardware is asked for, writes keep
        // working. With automatic choice they must fail, since software would otherwise be picked
        // as in the plain row and the free comparator never tried.
        if (c.setup == unwritable || (c.setup == comparator && c.mechanism == 0)) {
            fresh.comms->Fail("WriteDataBuffer");
        }
        if (c.setup == comparator || c.setup == readOnlyMap || c.setup == softBreaksOff) {
            // The row is recognized by its text, so renaming it in the table would give it a
            // comparator and break its expectation.
            thread.freeComparators = c.name == std::string("read-only map, none free") ? 0 : 1;
        }
        if (c.setup == noHardware) {
            thread.hardwareSupported = false;
        }
        if (c.setup == refusesSoftware) {
            thread.softwareWritable = false;
        }
        // Both setups switch software off, and they differ in the comparator: softBreaksOff was
        // granted one above, noComparators keeps zero. The same request thus ends in a hardware
        // breakpoint for one and in kInsufficient for the other.
        if (c.setup == softBreaksOff || c.setup == noComparators) {
            thread.SetUseSoftBreaks(false);
            thread.SetAutoSoftBreak(false);
        }
        const Outcome outcome = fresh.Create(Request(c.mechanism), c.report);
        int made = 0;
        // A dynamic_cast of a null pointer gives null, so an outcome without a breakpoint passes
        // both branches and made stays 0.
        if (dynamic_cast<CBreakpointSoft*>(outcome.breakpoint.get()) != nullptr) {
            made = 1;
        } else if (dynamic_cast<comparator_breakpoint*>(outcome.breakpoint.get()) != nullptr) {
            made = 2;
        }
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(fresh.comms->GetBytes(kAddress, 4), made == 1 ? kBreakOpcode : kOriginal);
        if (made == 2) {
            EXPECT_TRUE(outcome.breakpoint->IsActive());
            // The row started with one comparator, so 0 shows that the breakpoint really took it.
            EXPECT_EQ(thread.freeComparators, 0);
        }
    }
}

TEST_F(BreakpointCreationTest, AConditionTheHostJudgesTriesHardwareFirstThenSoftware) {
    creation_thread& thread = bench.Thread();
    CBreakpointRequest request = Request(0);
    request.breakpoint_condition = 2;
    const Outcome outcome = bench.Create(request);
    ASSERT_NE(dynamic_cast<CBreakpointSoft*>(outcome.breakpoint.get()), nullptr);
    // No comparator is free and no errors are set, so each of the three kinds is refused in turn,
    // and only then does the software breakpoint come. The refusals leave no message behind.
    EXPECT_EQ(thread.asked, (std::vector<std::int32_t>{2, 3, 4}));
    EXPECT_EQ(outcome.message, "");
}

TEST_F(BreakpointCreationTest, TwoFailingMechanismsLogOneWarningAndCountTwoFailures) {
    creation_thread& thread = bench.Thread();
    thread.errors = {{2, "comparator 0 is locked"}, {3, "comparator 1 is locked"}};
    CBreakpointRequest request = Request(0);
    request.breakpoint_condition = 2;
    // Makes the strategy drop a breakpoint that carries an error and go on to the next mechanism,
    // instead of answering with it.
    request.keepOnFailure = true;
    const Outcome outcome = bench.Create(request);
    // Both hardware attempts failed and were dropped; software took over.
    ASSERT_NE(dynamic_cast<CBreakpointSoft*>(outcome.breakpoint.get()), nullptr);
    EXPECT_EQ(outcome.failures, 2);
    // Only the text of the first failure is logged, though both are counted.
    EXPECT_EQ(bench.Warnings(), std::vector<std::string>{kFrame + "comparator 0 is locked"});
    EXPECT_EQ(comms->GetBytes(kAddress, 4), kBreakOpcode);

    // Without keepOnFailure the first failing breakpoint is answered as it is.
    logger.lines.clear();
    // Emptied so that the list checked below holds just the kinds asked for by the second request.
    thread.asked.clear();
    request.keepOnFailure = false;
    // The software breakpoint of the first request still occupies 0x1000 to 0x1003, so the second
    // request goes to 0x1008, clear of it.
    request.address = TargetAddress(kAddress + 8, TargetAddress::kind_32);
    const Outcome kept = bench.Create(request);
    ASSERT_NE(dynamic_cast<comparator_breakpoint*>(kept.breakpoint.get()), nullptr);
    EXPECT_EQ(kept.breakpoint->GetLastError(), "comparator 0 is locked");
    EXPECT_EQ(thread.asked, std::vector<std::int32_t>{2});
}

TEST_F(BreakpointCreationTest, ADataBreakpointTriesSoftwareFirstWhenTheThreadSaysSo) {
    for (std::int32_t support : {1, 0}) {
        SCOPED_TRACE(support);
        creation_bench fresh;
        creation_thread& thread = fresh.Thread();
        thread.dataSupport = support;
        // A comparator is free in both rounds, so the thread's answer alone decides. With 1,
        // software is tried first and succeeds, so CreateBreakpoint is never asked. With 0, kind 2
        // is asked for first and takes the comparator.
        thread.freeComparators = 1;
        const Outcome outcome = fresh.Create(Request(0, breakpoint_origins::kOneShot));
        if (support == 1) {
            EXPECT_NE(dynamic_cast<CBreakpointSoft*>(outcome.breakpoint.get()), nullptr);
            EXPECT_TRUE(thread.asked.empty());
        } else {
            EXPECT_NE(dynamic_cast<comparator_breakpoint*>(outcome.breakpoint.get()), nullptr);
            EXPECT_EQ(thread.asked, std::vector<std::int32_t>{2});
        }
    }
}

TEST_F(BreakpointCreationTest, UnknownThreadsAndThreadsWithoutABreakInstructionMakeNothing) {
    Outcome outcome;
    // The bench's core has hardware thread 0 only, so number 7 matches no thread.
    const STPID missing = STPID::ForThread(Core(), 7);
    EXPECT_EQ(target.CreateBreakpoint(missing, Request(0), false, true, outcome.failures,
                                      outcome.message),
              nullptr);
    EXPECT_EQ(target.NewMultiBreakpoint(missing, Request(0), true), nullptr);
    BreakpointListEntry entry;
    EXPECT_FALSE(target.CreateMultiBreakpoint(missing, entry, Request(0), true, ""));

    // No op-code to plant: no software breakpoint that only looks set.
    bench.Thread().opcode.clear();
    outcome = bench.Create(Request(1));
    EXPECT_EQ(outcome.breakpoint, nullptr);
    EXPECT_EQ(comms->GetBytes(kAddress, 4), kOriginal);
}

TEST_F(BreakpointCreationTest, AMultipleBreakpointIsFiledForTheThreadThatOwnsBreakpoints) {
    creation_thread& core = bench.Thread();
    // An OS thread of an RTOS on the core keeps its breakpoints on the core.
    core.osInfo().osKind = COSInfo::kFirstRTOS;
    CGenericThread& os = AddChild(4);
    // The rest of the test depends on this: a child added without the RTOS kind set on the core
    // owns its breakpoints, as the last test shows.
    ASSERT_FALSE(os.OwnsBreakpoints());

    BreakpointListEntry entry;
    ASSERT_TRUE(target.CreateMultiBreakpoint(os.id(), entry, Request(0), true, ""));
    // The request named the OS thread, yet the entry must name the core, since later lookups and
    // the clearing use the owner's id.
    EXPECT_EQ(entry.owner, core.id());
    ASSERT_NE(entry.id, 0u);
    EXPECT_EQ(entry.request.address.value, kAddress);
    // Planted at once: the core has no OS stub.
    EXPECT_EQ(comms->GetBytes(kAddress, 4), kBreakOpcode);
    const std::vector<BreakpointListEntry> listed = core.BreakpointsRaw(0, 0, 0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, entry.id);
    EXPECT_NE(dynamic_cast<CMultiBreakpoint*>(
                  target.GetBreakpointManager()->FindBreakpoint(&core, entry.id, false)),
              nullptr);
    // Cleared through the OS thread, from the core's breakpoints.
    EXPECT_TRUE(
        os.ClearBreakpoint(BreakpointIdentifier(core.id(), static_cast<std::int32_t>(entry.id))));
    EXPECT_TRUE(core.BreakpointsRaw(0, 0, 0).empty());
    EXPECT_EQ(comms->GetBytes(kAddress, 4), kOriginal);
}

TEST_F(BreakpointCreationTest, AOneShotBreakpointReplacesTheHardwareOneAtItsAddress) {
    creation_thread& thread = bench.Thread();
    thread.freeComparators = 1;
    const Outcome first = bench.Create(Request(2, breakpoint_origins::kOneShot));
    ASSERT_NE(first.breakpoint, nullptr);
    // Creating a breakpoint does not file it. It is added to the list by hand so that the second
    // creation can find it there and replace it.
    const BreakpointIdentifier filed =
        target.GetBreakpointList().AddBreakpoint(thread, first.breakpoint, "");
    ASSERT_FALSE(filed.IsEmpty());
    EXPECT_EQ(thread.freeComparators, 0);

    // The second takes the comparator the first held.
    const Outcome second = bench.Create(Request(2, breakpoint_origins::kOneShot));
    // The variable first still holds its breakpoint, so its destructor has not run; the comparator
    // can only have come back through removal from the target. The count goes from 1 to 0 for the
    // first, back to 1 on its removal, and to 0 again for the second.
    EXPECT_NE(dynamic_cast<comparator_breakpoint*>(second.breakpoint.get()), nullptr);
    // The first is gone from the list and the second was never filed, so nothing is left.
    EXPECT_EQ(thread.BreakpointsRaw(0, 0, 0).size(), 0u);
}

TEST_F(BreakpointCreationTest, ATargetOrThreadGoingAwayTakesItsBreakpointsOutOfMemory) {
    boost::shared_ptr<xq_test::model_comms> goneComms;
    {
        creation_bench gone;
        ASSERT_NE(gone.Create(Request(1)).breakpoint, nullptr);
        BreakpointListEntry entry;
        ASSERT_TRUE(gone.target.CreateMultiBreakpoint(gone.Id(), entry, Request(0), true, ""));
        EXPECT_EQ(gone.comms->GetBytes(kAddress, 4), kBreakOpcode);
        // Shares ownership of the comms beyond the block, so the memory can still be read once the
        // target is destroyed.
        goneComms = gone.comms;
    }
    EXPECT_EQ(goneComms->GetBytes(kAddress, 4), kOriginal);

    creation_thread& core = bench.Thread();
    // The id is copied, because the thread it belongs to is removed further down while the id is
    // still in use.
    const STPID childId = AddChild(2).id();
    ASSERT_TRUE(target.FindThread(childId)->OwnsBreakpoints());
    BreakpointListEntry entry;
    ASSERT_TRUE(target.CreateMultiBreakpoint(childId, entry, Request(0), true, ""));
    EXPECT_EQ(comms->GetBytes(kAddress, 4), kBreakOpcode);
    // Here the target lives on and only the child goes, so the original bytes must come back
    // through the removal of the thread alone.
    target.RemoveThread(childId);
    EXPECT_EQ(comms->GetBytes(kAddress, 4), kOriginal);
    EXPECT_TRUE(core.BreakpointsRaw(0, 0, 0).empty());
}

} // namespace
