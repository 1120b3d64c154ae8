/*
 * Checks how run, stop and step requests are accepted, recorded, described and sent, on a modelled
 * target with two threads and no hardware. Most tests place a current record straight into a
 * thread, hand a new request to SetStopState through the fixture's Store, and then read the
 * thread's record back. Store keeps its connection from processing state, so acceptance can be
 * judged apart from sending; the last test covers the sending itself through the calls the comms
 * model records. Program information, call stack and PC failures are added test by test, because
 * which requests are accepted depends on them.
 */
#include "debug/threads/run_requests.h"

#include "debug/tests/support/stand_in_call_stack.h"
#include "debug/tests/support/stand_in_program_file.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace run_requests;

const STPIDCore kCore(xq_test::kTestProbe, 0, 1);
// The PC the comms model reports. The tests tie other data to it: the function 0x80000f00 to
// 0x80001100 must contain it, and the lines added at this address are the ones a source step
// should find.
constexpr std::uint64_t kPC = 0x80001000;

// The 32-bit kind decides the printed width as well: a zero address reads "0x00000000" in the
// expected texts.
TargetAddress Address(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

// Sets just these four members. The others, such as addressImplied, deferred and the step flags,
// keep their defaults, so a test that needs them sets them afterwards.
ThreadStopState Record(std::int32_t kind, std::int32_t status, std::uint64_t address = 0,
                       const std::string& text = std::string()) {
    ThreadStopState record;
    record.kind = kind;
    record.status = status;
    record.address = Address(address);
    record.text = text;
    return record;
}

// Owns one target with threads 0 and 1 and the models behind it. The constructor body runs after
// the target has been built, yet its register block and PC still reach the target's comms, because
// both sides share the one object through the shared_ptr.
class RunRequestsTest : public ::testing::Test {
protected:
    RunRequestsTest() {
        comms->registerBlocks[2] = std::vector<std::uint8_t>(xq_test::model_thread::kMainSize);
        comms->pc = kPC;
    }

    // Dereferences without a check, so the index must be 0 or 1, the two threads the target is
    // built with.
    CGenericThread& Thread(std::size_t index) { return *target.GetThread(index); }
    STPID Id(std::size_t index) { return Thread(index).id(); }
    // Gives thread 0 program information and returns it.
    xq_test::stand_in_program_file& GiveProgramFile() {
        auto program = std::make_unique<xq_test::stand_in_program_file>();
        // The reference is taken before the move. Moving the unique_ptr hands over ownership but
        // does not relocate the object, so the reference stays good for as long as the thread
        // keeps this context.
        auto& kept = *program;
        Thread(0).SetProgramFileContext(std::move(program));
        return kept;
    }
    // Stores a request inside a connection without state processing, so it is not carried out.
    bool Store(std::int32_t kind, const std::string& text = std::string(), bool deferred = false,
               std::uint64_t address = 0) {
        // Must stay a named local: it has to be alive while SetStopState runs, and it ends only
        // after the result has been computed. The result is false when the request was refused, in
        // which case the thread's record is unchanged.
        ThreadConnection held(Thread(0), false);
        return SetStopState(target, Id(0), kind, Address(address), text, deferred);
    }
    // Picks out the warnings in the order they were logged and drops the other levels, so that a
    // test can compare the whole list.
    std::vector<std::string> Warnings() const {
        std::vector<std::string> texts;
        for (const auto& line : logger.lines) {
            if (line.first == zel::log_level::warning) {
                texts.push_back(line.second);
            }
        }
        return texts;
    }

    xq_test::core_models models;
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    // Declared last because its initialiser uses comms, shared and logger. Members are built in
    // declaration order and destroyed in reverse, so these exist before the target and outlive it.
    CGenericTarget target{kCore, xq_test::MipsCore({0, 1}), comms, &shared, logger};
};

// The rows give kinds and statuses as plain numbers, so a renumbered constant shows up here too.
// The word before the address depends on both values: kind 13 reads "via" at status 3 and "to" at
// status 6, while kind 10 reads "to" even at status 3. The first and last rows lie outside the
// known kinds and must give the UNKNOWN texts.
TEST_F(RunRequestsTest, RequestAndStatusTexts) {
    struct Case {
        std::int32_t kind;
        std::int32_t status;
        const char* request;
        const char* status_text;
    };
    const Case cases[] = {
        {0, 0, "UNKNOWN REQUEST", "UNKNOWN STATUS"},
        {1, 1, "BUSY WAIT", "OFFLINE"},
        {2, 2, "INITIALISE", "ERROR"},
        {3, 3, "ABORT", "IN PROGRESS"},
        {4, 4, "STOP", "IN PROGRESS"},
        {5, 5, "STOP", "ABORTED"},
        {6, 6, "RUN", "COMPLETED"},
        {7, 7, "RUN", "INTERRUPTED"},
        {8, 8, "RUN to 0x80002000", "SUSPENDED"},
        {9, 9, "TOGGLE RUN<->STOP", "UNKNOWN STATUS"},
        {10, 3, "SINGLE STEP to 0x80002000", "IN PROGRESS"},
        {11, 3, "FORCE STEP to 0x80002000", "IN PROGRESS"},
        {12, 3, "STEP OVER to 0x80002000", "IN PROGRESS"},
        {13, 3, "STEP SOURCE via 0x80002000", "IN PROGRESS"},
        {13, 6, "STEP SOURCE to 0x80002000", "COMPLETED"},
        {14, 4, "FORCE STEP SOURCE via 0x80002000", "IN PROGRESS"},
        {15, 6, "STEP OVER SOURCE to 0x80002000", "COMPLETED"},
        {16, 3, "UNSTEP to 0x80002000", "IN PROGRESS"},
        {17, 3, "UNSTEP SOURCE to 0x80002000", "IN PROGRESS"},
        {18, 3, "STEP RUN IN via 0x80002000", "IN PROGRESS"},
        {19, 6, "STEP RUN OUT to 0x80002000", "COMPLETED"},
        {20, 3, "STEP RUN via 0x80002000", "IN PROGRESS"},
        {21, 6, "STEP RUN UNTIL 'i == 3' to 0x80002000", "COMPLETED"},
        {22, 6, "STEP RUN IN to 0x80002000", "COMPLETED"},
        {23, 3, "STEP RUN OUT via 0x80002000", "IN PROGRESS"},
        {24, 3, "STEP RUN via 0x80002000", "IN PROGRESS"},
        {25, 3, "STEP RUN UNTIL 'i == 3' via 0x80002000", "IN PROGRESS"},
        {26, 1, "INITIALISE", "OFFLINE"},
        {27, 1, "RUN", "OFFLINE"},
        {28, -1, "UNKNOWN REQUEST", "UNKNOWN STATUS"},
    };
    for (const Case& c : cases) {
        // Written straight into the thread, past the checks of SetStopState, since many of these
        // pairs could not be reached by storing a request. Every row gets the same address and
        // expression, which also shows which kinds leave them out of their text.
        Thread(0).SetStopState(Record(c.kind, c.status, 0x80002000, "i == 3"));
        std::string request;
        std::string status;
        ASSERT_TRUE(GetStopStateText(target, Id(0), request, status));
        EXPECT_EQ(request, c.request) << c.kind << " " << c.status;
        EXPECT_EQ(status, c.status_text) << c.kind << " " << c.status;
    }
}

// The target has threads 0 and 1, so thread 7 is not found. Both calls return false, and the two
// strings stay empty.
TEST_F(RunRequestsTest, AnUnknownThreadHasNoTexts) {
    std::string request;
    std::string status;
    EXPECT_FALSE(GetStopStateText(target, STPID::ForThread(kCore, 7), request, status));
    EXPECT_EQ(request, "");
    EXPECT_EQ(status, "");
    EXPECT_FALSE(
        SetStopState(target, STPID::ForThread(kCore, 7), kRun, TargetAddress(), "", false));
}

// The PC stands in for the address only when three things hold: the address was implied, it is
// zero, and the request has completed. With the PC at 0x80001000, an implied zero at status 6
// shows "0x80001000", but at status 3 shows "<unknown address>".
TEST_F(RunRequestsTest, AnImpliedAddressShowsThePCOnceCompleted) {
    struct Case {
        bool implied;
        std::uint64_t address;
        std::int32_t status;
        const char* text;
    };
    const Case cases[] = {
        {false, 0x80002000, 3, "0x80002000"},
        // Given by the caller, even as zero.
        {false, 0, 3, "0x00000000"},
        {true, 0x80002000, 3, "0x80002000"},
        {true, 0, 6, "0x80001000"},
        {true, 0, 3, "<unknown address>"},
    };
    for (const Case& c : cases) {
        ThreadStopState record = Record(kSingleStep, c.status, c.address);
        record.addressImplied = c.implied;
        Thread(0).SetStopState(record);
        EXPECT_EQ(GetRequestAddressText(Thread(0)), c.text) << c.implied << " " << c.status;
    }
    // The PC cannot be read: nothing to show.
    ThreadStopState record = Record(kSingleStep, kCompleted);
    record.addressImplied = true;
    Thread(0).SetStopState(record);
    // Has to come after the loop, whose completed row needs a PC that can be read.
    comms->Fail("GetStatusPC");
    EXPECT_EQ(GetRequestAddressText(Thread(0)), "<unknown address>");
}

TEST_F(RunRequestsTest, AStoredRequestBecomesTheCurrentRecord) {
    Thread(0).SetStopState(Record(kStop, kCompleted));
    // A run-to request has its text evaluated before it is stored, so the text must be a valid
    // expression; the number used here is.
    ASSERT_TRUE(Store(kRunToAddress, "0x80003000", true, 0x80003000));
    const ThreadStopState& current = Thread(0).stopState();
    EXPECT_EQ(current.kind, kRunToAddress);
    EXPECT_EQ(current.status, kNotSubmitted);
    EXPECT_EQ(current.address, Address(0x80003000));
    EXPECT_EQ(current.text, "0x80003000");
    EXPECT_TRUE(current.deferred);
    // The record that was replaced is kept as the previous one. The snapshot rules look at its
    // kind when a stop arrives.
    EXPECT_EQ(Thread(0).previousStopState().kind, kStop);
    // The other thread is left alone.
    EXPECT_EQ(Thread(1).stopState().kind, 0);
}

// A request for the core is stored in each of its threads, but only the last is left to issue it.
// Here deferred is asked for as true: thread 0 keeps true, while thread 1, the last, is stored
// with false.
TEST_F(RunRequestsTest, ACoreRequestIsIssuedOnceWithTheLastThread) {
    ASSERT_TRUE(SetStopState(target, STPID::ForCore(kCore), kRun, TargetAddress(), "", true));
    ASSERT_EQ(target.GetThreadCount(), 2u);
    EXPECT_EQ(Thread(0).stopState().kind, kRun);
    EXPECT_TRUE(Thread(0).stopState().deferred);
    EXPECT_EQ(Thread(1).stopState().kind, kRun);
    EXPECT_FALSE(Thread(1).stopState().deferred);
}

// The result is true if at least one thread took the request. With thread 0 refusing to connect,
// its kind stays 0 and thread 1 still gets kStop; once both refuse, the result is false.
TEST_F(RunRequestsTest, ACoreRequestCountsAnyThreadThatTookIt) {
    models.made[0]->refuseConnect = true;
    EXPECT_TRUE(SetStopState(target, STPID::ForCore(kCore), kStop, TargetAddress(), "", false));
    EXPECT_EQ(Thread(0).stopState().kind, 0);
    EXPECT_EQ(Thread(1).stopState().kind, kStop);

    models.made[1]->refuseConnect = true;
    EXPECT_FALSE(SetStopState(target, STPID::ForCore(kCore), kRun, TargetAddress(), "", false));
}

// Acceptance depends on the current record as well as on the new kind. An initialisation that
// ended in kError still blocks a stop, just as one in progress does. A repeated step is refused
// only if the kind is identical, the current one is under way and the new one is not deferred, so
// kSingleStep may replace a running kForceStep.
TEST_F(RunRequestsTest, RefusedRequestsLeaveTheCurrentOneInPlace) {
    struct Case {
        ThreadStopState current;
        std::int32_t kind;
        bool deferred;
        bool stored;
    };
    const Case cases[] = {
        // Nothing replaces an unfinished initialisation but another one.
        {Record(kInitialise, kInProgress), kRun, false, false},
        {Record(kInitialise, kError), kStop, false, false},
        {Record(kInitialise, kInProgress), kInitialise, false, true},
        {Record(kInitialise, kCompleted), kRun, false, true},
        // The same step under way is not stored twice.
        {Record(kSingleStep, kInProgress), kSingleStep, false, false},
        {Record(kSingleStep, kStepping), kSingleStep, false, false},
        {Record(kSingleStep, kInProgress), kSingleStep, true, true},
        {Record(kSingleStep, kCompleted), kSingleStep, false, true},
        {Record(kForceStep, kInProgress), kSingleStep, false, true},
        // Run, stop and toggle requests may always be repeated.
        {Record(kRun, kInProgress), kRun, false, true},
        {Record(kStop, kInProgress), kStop, false, true},
        {Record(kToggleRunStop, kInProgress), kToggleRunStop, false, true},
    };
    for (const Case& c : cases) {
        Thread(0).SetStopState(c.current);
        EXPECT_EQ(Store(c.kind, "", c.deferred), c.stored) << c.current.kind << " -> " << c.kind;
        EXPECT_EQ(Thread(0).stopState().kind, c.stored ? c.kind : c.current.kind);
        // An accepted request starts again at status 0, the value of kNotSubmitted; a refused one
        // leaves the old status as it was.
        EXPECT_EQ(Thread(0).stopState().status, c.stored ? 0 : c.current.status);
    }
}

TEST_F(RunRequestsTest, ExpressionsAreCheckedBeforeAnythingIsStored) {
    EXPECT_FALSE(Store(kRunToAddress, "main"));
    EXPECT_FALSE(Store(kStepUntil, "i == 3"));
    // Checked before the accepted requests further down, which replace the record.
    EXPECT_EQ(Thread(0).stopState().kind, 0);
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Error evaluating 'main'\nCould not parse "
                                                    "expression",
                                                    "Error evaluating 'i == 3'\nCould not parse "
                                                    "expression"}));
    // An empty run-to expression needs no evaluation; a number evaluates.
    EXPECT_TRUE(Store(kRunToAddress, ""));
    EXPECT_TRUE(Store(kStepUntil, "0x80001010"));
}

// Program information is given first, because source steps are refused without it and would then
// fail for another reason than the PC. The text "1" likewise gets kSourceStepUntil past the
// evaluation of its expression.
TEST_F(RunRequestsTest, StepsThatNeedThePCAreRefusedWithoutIt) {
    GiveProgramFile();
    comms->Fail("GetStatusPC");
    for (std::int32_t kind : {kStepOver, kSourceStepOver, kSourceStep, kSourceStepRun, kStepIn,
                              kStepOut, kSourceStepIn, kSourceStepOut, kSourceStepUntil}) {
        EXPECT_FALSE(Store(kind, "1")) << kind;
    }
    EXPECT_EQ(Thread(0).stopState().kind, 0);
    // A step until that is not a source step goes on without the PC.
    EXPECT_TRUE(Store(kStepUntil, "1"));
    EXPECT_TRUE(Store(kSingleStep));
}

TEST_F(RunRequestsTest, ASourceStepWithoutLineInformationBecomesAnInstructionStep) {
    auto& program = GiveProgramFile();
    program.AddLine(kPC, 1, 42);
    ASSERT_TRUE(Store(kSourceStep));
    EXPECT_EQ(Thread(0).stopState().kind, kSourceStep);
    EXPECT_EQ(Thread(0).stopState().sourcePosition, program.Line(1, 42));

    // With no line at the PC, a source step is stored as its instruction counterpart, for example
    // kSourceStep as kSingleStep. kSourceStepUntil is the exception: it keeps its kind and merely
    // has an invalid source position.
    program.lines.clear();
    const struct {
        std::int32_t source;
        std::int32_t instruction;
    } fallbacks[] = {{kSourceStep, kSingleStep},
                     {kSourceStepOver, kStepOver},
                     {kSourceStepRun, kStepRun},
                     {kSourceStepUntil, kSourceStepUntil}};
    for (const auto& f : fallbacks) {
        ASSERT_TRUE(Store(f.source, "1")) << f.source;
        EXPECT_EQ(Thread(0).stopState().kind, f.instruction);
        EXPECT_FALSE(Thread(0).stopState().sourcePosition.IsValid());
    }
    // Its text is the instruction step's.
    ASSERT_TRUE(Store(kSourceStep));
    ThreadStopState completed = Thread(0).stopState();
    completed.status = kCompleted;
    Thread(0).SetStopState(completed);
    std::string request;
    std::string status;
    ASSERT_TRUE(GetStopStateText(target, Id(0), request, status));
    // The address is zero, not the PC, although the request has completed: Store passes an
    // explicit address of 0, which counts as given by the caller and not as implied.
    EXPECT_EQ(request, "SINGLE STEP to 0x00000000");
}

// Without program information a source step is refused outright and does not fall back to an
// instruction step; the fallback is for a program that lacks a line at the PC. A plain step over
// is accepted, only without a function range.
TEST_F(RunRequestsTest, SourceStepsNeedProgramInformation) {
    EXPECT_FALSE(Store(kSourceStep));
    EXPECT_FALSE(Store(kSourceStepOver));
    EXPECT_TRUE(Store(kStepOver));
    EXPECT_FALSE(Thread(0).stopState().hasFunctionRange);
}

TEST_F(RunRequestsTest, StepsInAndOutKeepTheFunctionAndTheFrame) {
    auto& program = GiveProgramFile();
    program.AddFunction(0x80000f00, 0x80001100);
    program.AddLine(kPC, 3, 7);
    xq_test::stand_in_call_stack stack(Thread(0));
    stack.frames.emplace_back(37, 29, 30);
    // The value that must come back as the stored record's frameAddress.
    stack.frames[0].saved[30] = 0x7fff0000;
    Thread(0).SetCallStack(&stack);

    ThreadStopState current = Record(kStop, kCompleted);
    // These three flags belong to the progress of an earlier step. They are set here to show that
    // a new request clears them instead of inheriting them.
    current.stepOutPending = true;
    current.leftRange = true;
    current.checkReturn = true;
    Thread(0).SetStopState(current);
    ASSERT_TRUE(Store(kSourceStepOut));
    const ThreadStopState& stored = Thread(0).stopState();
    EXPECT_EQ(stored.kind, kSourceStepOut);
    EXPECT_TRUE(stored.hasFunctionRange);
    EXPECT_EQ(stored.functionStart, Address(0x80000f00));
    EXPECT_EQ(stored.functionEnd, Address(0x80001100));
    EXPECT_EQ(stored.frameAddress, Address(0x7fff0000));
    EXPECT_EQ(stored.sourcePosition, program.Line(3, 7));
    EXPECT_FALSE(stored.stepOutPending);
    EXPECT_FALSE(stored.leftRange);
    EXPECT_FALSE(stored.checkReturn);

    // Without a frame address a step in or out cannot be judged later.
    Thread(0).SetCallStack(nullptr);
    EXPECT_FALSE(Store(kStepIn));
    Thread(0).SetCallStack(&stack);
    EXPECT_TRUE(Store(kStepIn));
    // The thread holds a plain pointer to the local stack, and the fixture outlives this test
    // body, so the pointer is taken back before the stack is destroyed.
    Thread(0).SetCallStack(nullptr);
}

// Runs drop the snapshots whatever came before, and steps and unsteps keep them. A stop or toggle
// depends on its surroundings: after kRun it drops them with resume mode 3 but not with mode 1,
// and after a step, such as kSingleStep, it keeps them even with mode 3.
TEST_F(RunRequestsTest, SnapshotsAreDroppedOnlyWhenNoUnstepCanUseThem) {
    struct Case {
        std::int32_t kind;
        std::uint32_t resumeMode;
        std::int32_t previousKind;
        bool cleared;
    };
    const Case cases[] = {
        {kRun, 0, kSingleStep, true},   {kRunQuiet, 0, 0, true},
        {kRunToAddress, 0, 0, true},    {kBusyWait, 0, 0, true},
        {kInitialise, 0, 0, true},      {kRunWithoutSymbols, 0, 0, true},
        {kSingleStep, 3, 0, false},     {kUnstep, 0, 0, false},
        {kStepUntil, 0, 0, false},      {kStop, 3, kRun, true},
        {kStopQuiet, 3, 0, true},       {kToggleRunStop, 3, kRun, true},
        {kStop, 3, kSingleStep, false}, {kStop, 3, kSourceStepUntil, false},
        {kStop, 1, kRun, false},
    };
    for (const Case& c : cases) {
        // Each round starts from exactly one snapshot. Without the clearing, one kept by the round
        // before would still be in the history.
        Thread(0).ClearSnapshots();
        ASSERT_TRUE(Thread(0).TakeSnapshot({}, Address(kPC), 0, 0));
        Thread(0).SetResumeMode(c.resumeMode);
        Thread(0).SetStopState(Record(c.previousKind, kCompleted));
        // The text "1" is there for the run-to and step-until rows, whose expression must evaluate
        // before they are stored.
        ASSERT_TRUE(Store(c.kind, "1"));
        EXPECT_EQ(Thread(0).GetHistory().empty(), c.cleared) << c.kind << " " << c.previousKind;
    }
}

TEST_F(RunRequestsTest, EveryPreparedRequestResetsTheStepCaches) {
    auto& program = GiveProgramFile();
    ASSERT_TRUE(Store(kRun));
    ASSERT_TRUE(Store(kStop));
    EXPECT_EQ(program.stepCacheResets, 2);
    // A refused request gets no further than its checks.
    EXPECT_FALSE(Store(kRunToAddress, "main"));
    EXPECT_EQ(program.stepCacheResets, 2);
}

// The address, text and deferral of the earlier run-to record must not carry over into the new
// request.
TEST_F(RunRequestsTest, ResetAndReinitialiseStorePlainRequests) {
    Thread(0).SetStopState(Record(kRunToAddress, kCompleted, 0x80002000, "x"));
    ThreadStopState out;
    ResetRequest(Thread(0), kStop, out);
    EXPECT_EQ(out.kind, kStop);
    EXPECT_EQ(out.address, TargetAddress());
    EXPECT_EQ(out.text, "");
    EXPECT_FALSE(out.deferred);

    // Kind 99 is a marker. ReinitialiseRequest called with 4 must leave the caller's record alone,
    // so the 99 survives; called with 1 it fills the record in and makes kInitialise the thread's
    // current request.
    ThreadStopState untouched = Record(99, 0);
    ReinitialiseRequest(Thread(0), 4, untouched);
    EXPECT_EQ(untouched.kind, 99);
    EXPECT_EQ(Thread(0).stopState().kind, kStop);
    ReinitialiseRequest(Thread(0), 1, out);
    EXPECT_EQ(out.kind, kInitialise);
    EXPECT_EQ(Thread(0).stopState().kind, kInitialise);
}

// Compares the function found at the PC with the one kept in the request. The two mode bits are
// independent: bit 0 (value 1) reports a move into a nested function, bit 1 (value 2) a move out
// of the request's function.
TEST_F(RunRequestsTest, FunctionRangesCompared) {
    auto& program = GiveProgramFile();
    // The first function holding an address is its function: the inner one before the outer.
    program.AddFunction(0x1040, 0x1080);
    // With this order 0x1010 misses the first range and finds 0x1000 to 0x1100, 0x1050 finds the
    // inner 0x1040 to 0x1080, and 0x0f10 is held only by the last. If the last were added first,
    // it would answer for all three.
    program.AddFunction(0x1000, 0x1100);
    program.AddFunction(0x1100, 0x1200);
    program.AddFunction(0x0f00, 0x1400);
    ThreadStopState inside;
    GetFunctionRange(Thread(0), Address(0x1010), inside);
    ASSERT_TRUE(inside.hasFunctionRange);
    ASSERT_EQ(inside.functionStart, Address(0x1000));
    ThreadStopState without;

    struct Case {
        // A reference, so the records named in the rows must outlive the table.
        const ThreadStopState& request;
        std::uint64_t pc;
        std::uint32_t mode;
        bool outside;
    };
    const Case cases[] = {
        // The same function: never outside.
        {inside, 0x1020, 3, false},
        // A function within the request's: mode bit 0 answers.
        {inside, 0x1050, 1, true},
        {inside, 0x1050, 2, false},
        // A function reaching past the request's end, or starting before it: mode bit 1.
        {inside, 0x1110, 2, true},
        {inside, 0x1110, 1, false},
        {inside, 0x0f10, 2, true},
        {inside, 0x0f10, 1, false},
        // No function at the PC: mode bit 1.
        {inside, 0x2000, 2, true},
        {inside, 0x2000, 1, false},
        // The request had no function: mode bit 0 once the PC is in one.
        {without, 0x2000, 3, false},
        {without, 0x1010, 1, true},
        {without, 0x1010, 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsOutsideFunctionRange(Thread(0), Address(c.pc), c.request, c.mode), c.outside)
            << std::hex << c.pc << " mode " << c.mode;
    }
}

TEST_F(RunRequestsTest, SourceLineChanges) {
    ThreadStopState request;
    // Without a line to compare with, every stop counts as a new line.
    EXPECT_TRUE(SourceLineChanged(Thread(0), Address(kPC), request));

    auto& program = GiveProgramFile();
    program.AddLine(0x100, 1, 10);
    program.AddLine(0x104, 1, 10);
    program.AddLine(0x108, 1, 11);
    program.AddLine(0x10c, 2, 11);
    // The request is updated as well as read: when the line has changed, its position moves to the
    // new one, and the next call compares with that. From (1, 10), address 0x104 changes nothing,
    // 0x108 moves it to (1, 11), and 0x10c counts as a change to (2, 11) although the second
    // number is the same.
    request.sourcePosition = program.Line(1, 10);
    EXPECT_FALSE(SourceLineChanged(Thread(0), Address(0x104), request));
    EXPECT_TRUE(SourceLineChanged(Thread(0), Address(0x108), request));
    EXPECT_EQ(request.sourcePosition, program.Line(1, 11));
    EXPECT_TRUE(SourceLineChanged(Thread(0), Address(0x10c), request));
    EXPECT_EQ(request.sourcePosition, program.Line(2, 11));
}

// The radix applies to digits without a prefix: "ff" in radix 16 is 15 * 16 + 15 = 255. A prefix
// overrides radix 10, so "0x1f" is 31 and "010" is octal 8. The text must be a number from end to
// end: a sign, a leading blank or trailing letters fail. The out-of-range literal is 2 to the
// power 64, one more than 64 bits can hold.
TEST_F(RunRequestsTest, ExpressionsEvaluatedInTheThread) {
    struct Case {
        const char* text;
        std::uint32_t radix;
        bool hasValue;
        std::uint64_t value;
        const char* error;
    };
    const Case cases[] = {
        {"12", 10, true, 12, ""},
        {"0x1f", 10, true, 31, ""},
        {"010", 10, true, 8, ""},
        {"ff", 16, true, 255, ""},
        {"0", 10, true, 0, ""},
        {"", 10, false, 0, "Could not parse expression"},
        {"12abc", 10, false, 0, "Could not parse expression"},
        {"-1", 10, false, 0, "Could not parse expression"},
        {" 12", 10, false, 0, "Could not parse expression"},
        {"0x10000000000000000", 10, false, 0,
         "Value out of range: literal integer too large to be represented"},
        {"$nothing", 10, false, 0, "Unknown symbol encountered"},
    };
    for (const Case& c : cases) {
        ThreadEvaluationOptions options;
        options.radix = c.radix;
        const EvaluationResult result = EvaluateInThread(Thread(0), c.text, options);
        EXPECT_EQ(result.hasValue, c.hasValue) << c.text;
        EXPECT_EQ(result.value, c.value) << c.text;
        // True for a failed evaluation too, because its value is 0. Only hasValue and the error
        // tell a failure from a real "0".
        EXPECT_EQ(result.IsZero(), c.value == 0) << c.text;
        EXPECT_EQ(result.error, c.error) << c.text;
    }
}

TEST_F(RunRequestsTest, StoredRequestsAreCarriedOutWhenTheConnectionEnds) {
    {
        // The inner block sets the moment of sending: while this connection is open the stop is
        // only recorded, and it goes out when the connection is destroyed at the closing brace.
        ThreadConnection connection(Thread(0), true);
        ASSERT_TRUE(SetStopState(target, Id(0), kStop, TargetAddress(), "", false));
        EXPECT_EQ(comms->CountOf("Stop"), 0);
        EXPECT_EQ(Thread(0).stopState().status, kNotSubmitted);
    }
    EXPECT_EQ(comms->CallsOf("Stop"), std::vector<std::string>{"Stop 0"});
    // The thread was not known to run, so the stop completes as it is sent.
    EXPECT_EQ(Thread(0).stopState().status, kCompleted);

    // Stored without an outer connection, a request goes at once.
    comms->ClearCalls();
    comms->status = 2;
    ASSERT_TRUE(SetStopState(target, Id(0), kRun, TargetAddress(), "", false));
    EXPECT_EQ(comms->CallsOf("Run"), std::vector<std::string>{"Run 2 6 0 0"});

    // A connection without state processing leaves requests stored.
    comms->ClearCalls();
    ASSERT_TRUE(Store(kStop));
    EXPECT_EQ(comms->CountOf("Stop"), 0);
    EXPECT_EQ(Thread(0).stopState().status, kNotSubmitted);
}

} // namespace
