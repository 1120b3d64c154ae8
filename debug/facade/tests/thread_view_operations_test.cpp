/*
 * Exercises the facade's per-thread view against a model comms: a call goes in through the view
 * with a thread id, and its effect is looked up on the thread object behind Made or in the
 * registers, bytes and calls the comms keeps. Ids from MissingThreads split the operations into
 * two groups, those that answer a neutral value and those that raise TargetInvalid. Settings made
 * on one thread are often compared with its neighbour, so a leak between threads shows. Two tests
 * build their own board description and pass it to ConnectTargets before asking the view about it.
 */
#include "debug/facade/tests/view_operations_fixture.h"

#include "disasm/isa_mode_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using fops_test::text_of;
using test_support::message_of;

// The view is a reference into the fixture's facade, which is constructed before this member, so
// threads changed through Made or boards added by ConnectTargets are seen by the same view.
class thread_view_test : public fops_test::view_fixture {
protected:
    CVORN::ThreadView& view = facade.threadView;

    // Gives hardware thread 0 two registers read through the comms by number.
    void AddRegisters() {
        // The number ties the two halves together: entry 1 is named "r1" and finds its value under
        // registers[1]. The values 0x11 and 0x22 differ so that a mix-up of the two registers
        // shows in the tests.
        for (std::uint32_t number : {1u, 2u}) {
            ThreadRegisterEntry entry;
            entry.number = number;
            entry.size = 4;
            entry.name = "r" + std::to_string(number);
            // Only thread 0 gets the definitions; the register test relies on thread 1 having
            // none.
            Made(0).registerList().Add(entry);
        }
        comms->registers[1] = integer_variant(std::uint32_t(0x11));
        comms->registers[2] = integer_variant(std::uint32_t(0x22));
    }
};

// Out arguments start with values that a cleared result would not have, which tells a reset
// argument from one left alone: state goes from 7 to 0, while method keeps its 7.
TEST_F(thread_view_test, unknown_threads_answer_neutral_values) {
    for (const STPID& id : MissingThreads()) {
        SCOPED_TRACE(text_of(id));
        std::uint32_t state = 7;
        bool use = true;
        bool changeable = true;
        bool autoSoft = true;
        std::uint32_t mask = 9;
        std::vector<std::uint32_t> modes{1};
        std::uint8_t smallest = 3;
        std::uint8_t largest = 3;
        MemoryTypeMap types;
        EXPECT_FALSE(view.TestConnectThread(id));
        EXPECT_FALSE(view.IsCurrentThread(id));
        // Unlike the soft-break queries below, this one clears its out argument even though it
        // fails, so a caller that ignores the result reads 0 and not an old state.
        EXPECT_FALSE(view.GetThreadState(id, state));
        EXPECT_EQ(state, 0u);
        EXPECT_FALSE(view.UsesLinuxDebugStub(id));
        // The out arguments of the soft-break query stay as they were.
        EXPECT_FALSE(view.GetUseSoftBreaks(id, use, changeable));
        EXPECT_TRUE(use);
        EXPECT_TRUE(changeable);
        EXPECT_FALSE(view.SetUseSoftBreaks(id, false));
        EXPECT_FALSE(view.GetAutoSoftBreak(id, autoSoft));
        EXPECT_TRUE(autoSoft);
        EXPECT_FALSE(view.SetAutoSoftBreak(id, false));
        EXPECT_FALSE(view.SetExpressionFunctionCallTimeout(id, 9));
        EXPECT_FALSE(view.SupportsStatusCallback(id));
        EXPECT_EQ(view.GetTargetInfoWord(id), 0);
        EXPECT_EQ(view.GetAddressWidthMode(id), 0u);
        // The mask is cleared on failure too, from 9 to 0.
        EXPECT_FALSE(view.GetModeList(id, 0, mask, modes));
        EXPECT_EQ(mask, 0u);
        EXPECT_FALSE(view.GetMinMaxInstrSizesAtAddress(id, TargetAddress(0, 1), smallest, largest));
        EXPECT_FALSE(view.GetMemoryDetails(id, types));
        EXPECT_TRUE(view.GetBootModes(id).empty());
        EXPECT_FALSE(view.SamplePC(id, 0, 1, 1, 1));
        // The facade's own default record: automatic overlay handling in word 10.
        const OverlayHandling overlay = view.GetOverlayHandlingMode(id);
        EXPECT_EQ(overlay.words[10], 1u);
        EXPECT_EQ(overlay.words[11], 0u);
        // These two calls return nothing to compare. What is tested is that they do not throw for
        // an unknown id, since an escaping exception would fail the test.
        view.SetOverlayHandlingMode(id, OverlayHandling());
        view.OnTargetConnected(id);
        std::string name = "stale";
        // The old text is replaced by an empty one, so the name of another thread cannot linger in
        // a variable that is used again.
        EXPECT_FALSE(view.GetThreadName(id, 2, name));
        EXPECT_EQ(name, "");
        std::uint8_t method = 7;
        bool software = true;
        // Here failure leaves both out arguments as they were, as with the soft-break queries.
        EXPECT_FALSE(view.GetUserSteppingMethod(id, method, software));
        EXPECT_EQ(method, 7);
        EXPECT_TRUE(software);
        EXPECT_FALSE(view.SetUserSteppingMethod(id, 1));
        EXPECT_FALSE(view.SetOutputListenerFlag(id, 1));
        std::vector<std::uint8_t> sizes{9};
        EXPECT_FALSE(view.GetInstrSizes(id, sizes));
        EXPECT_EQ(sizes, std::vector<std::uint8_t>{9});
    }
}

// The counterpart of the test above: these operations have no neutral answer and raise instead.
// The lambdas capture the locals by reference, so buffers and strings have to be declared before
// the table and live as long as it does.
TEST_F(thread_view_test, unknown_threads_raise_where_the_thread_must_exist) {
    std::uint8_t bytes[4] = {};
    integer_variant value;
    std::string first;
    std::string second;
    // The text in each pair only labels a failure through SCOPED_TRACE; nothing is looked up by
    // it.
    const std::vector<std::pair<const char*, std::function<void(const STPID&)>>> calls = {
        {"Reconnect", [&](const STPID& id) { view.Reconnect(id); }},
        {"MapOSThread", [&](const STPID& id) { view.MapOSThread(id, id); }},
        {"GetOSInfo", [&](const STPID& id) { view.GetOSInfo(id); }},
        {"GetOSVersion", [&](const STPID& id) { view.GetOSVersion(id); }},
        {"IsStubOSThread", [&](const STPID& id) { view.IsStubOSThread(id); }},
        {"GetRegDefs", [&](const STPID& id) { view.GetRegDefs(id); }},
        {"ReadRegister", [&](const STPID& id) { view.ReadRegister(id, "r1", value, false); }},
        {"ReadRegisters", [&](const STPID& id) { view.ReadRegisters(id, {"r1"}); }},
        {"ReadPC", [&](const STPID& id) { view.ReadPC(id); }},
        {"GetISA", [&](const STPID& id) { view.GetISA(id, first, second); }},
        {"SetABI", [&](const STPID& id) { view.SetABI(id, 1); }},
        {"ReadMemory",
         [&](const STPID& id) {
             view.ReadMemory(id, TargetAddress(0, 1), 4, bytes, MemoryAccessOptions());
         }},
        {"GetTCs", [&](const STPID& id) { view.GetTCs(id); }},
        {"RefreshFrames", [&](const STPID& id) { view.RefreshFrames(id); }},
        {"ConfigureTrace", [&](const STPID& id) { view.ConfigureTrace(id, "", true); }},
        {"GetTraceConfigWords", [&](const STPID& id) { view.GetTraceConfigWords(id); }},
        {"GetTraceWordSize", [&](const STPID& id) { view.GetTraceWordSize(id); }},
        {"GetCoreCount", [&](const STPID& id) { view.GetCoreCount(id); }},
        {"GetThreadErrorText", [&](const STPID& id) { view.GetThreadErrorText(id); }},
        {"GetThreadText", [&](const STPID& id) { view.GetThreadText(id); }},
        {"GetABIs", [&](const STPID& id) { view.GetABIs(id); }},
        {"CpuInfo", [&](const STPID& id) { view.CpuInfo(id); }},
        {"SetISA", [&](const STPID& id) { view.SetISA(id, "mips32", "auto"); }},
        {"SetMemoryAccessibility",
         [&](const STPID& id) {
             // The region is well formed, 0 to 0xff with access size 4, which the map test further
             // down shows to be accepted. The error can then only be about the id.
             view.SetMemoryAccessibility(
                 id, 0, MemoryAccessRequest(3, TargetAddress(0, 1), TargetAddress(0xff, 1), 4, 0));
         }},
        {"GetValidRanges", [&](const STPID& id) { view.GetValidRanges(id, 0); }},
        {"GetMemoryTypeWord", [&](const STPID& id) { view.GetMemoryTypeWord(id, 0); }},
    };
    for (const STPID& id : MissingThreads()) {
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(call.first) + " " + text_of(id));
            // Both the exception type and its exact text are compared, and the text has to name
            // the id that was passed in.
            EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { call.second(id); }),
                      InvalidIdentifier(id));
        }
    }
    // Nothing stays locked after the throws: another thread of this process gets in.
    std::thread other([&] { EXPECT_TRUE(view.TestConnectThread(Thread(0))); });
    // The check needs a second thread because a lock that lets its holder in again would hide a
    // leftover hold from this one. If a lock were still held, the test would hang at this join and
    // not report a failed expectation. Joining also keeps the fixture alive while the lambda uses
    // it.
    other.join();
}

// Values are set through the view and read back from the thread object, or the other way round, so
// a view that merely remembered its own settings would not pass.
TEST_F(thread_view_test, settings_reach_the_thread) {
    EXPECT_TRUE(view.SetUseSoftBreaks(Thread(1), false));
    EXPECT_FALSE(Made(1).GetUseSoftBreaks());
    EXPECT_TRUE(Made(0).GetUseSoftBreaks());
    // Both start as the opposite of what is expected, so a query that succeeds without writing
    // them fails here.
    bool use = true;
    bool changeable = false;
    EXPECT_TRUE(view.GetUseSoftBreaks(Thread(1), use, changeable));
    EXPECT_FALSE(use);
    EXPECT_TRUE(changeable);

    EXPECT_TRUE(view.SetAutoSoftBreak(Thread(1), false));
    EXPECT_TRUE(view.GetAutoSoftBreak(Thread(1), use));
    EXPECT_FALSE(use);
    // Under an OS whose debug stub plants them, software breakpoints stay automatic.
    Made(1).osInfo().osKind = COSInfo::kLinux;
    // Automatic soft breaks were switched off on this thread just above, yet the query has to
    // answer true: with a Linux kind and a stub present, the OS information wins over the stored
    // setting.
    Made(1).osInfo().hasStub = true;
    EXPECT_TRUE(view.GetAutoSoftBreak(Thread(1), use));
    EXPECT_TRUE(use);
    // Puts a default OS record back so that the stub does not affect the remaining steps.
    Made(1).osInfo() = COSInfo();

    // Asserts passed over are forgotten on the thread named, and only there.
    for (std::size_t n : {0u, 1u}) {
        // Both threads get the same assert, so the difference seen afterwards can only come from
        // the reset of thread 1.
        FileServer::SuppressAssert(Made(n), {"main.c", 3});
    }
    view.ResetAsserts(Thread(1));
    EXPECT_FALSE(Made(1).HasAsserts());
    EXPECT_TRUE(Made(0).HasAsserts());
    for (const STPID& id : MissingThreads()) {
        // An id that names no thread is passed over without an exception, and it must not be taken
        // for a request to reset the known threads; thread 0 still has its assert afterwards.
        view.ResetAsserts(id);
    }
    EXPECT_TRUE(Made(0).HasAsserts());

    EXPECT_TRUE(view.SetExpressionFunctionCallTimeout(Thread(0), 17));
    EXPECT_EQ(Made(0).GetExpressionFunctionCallTimeout(), 17u);
    EXPECT_EQ(view.GetAddressWidthMode(Thread(0)), 1u);

    Made(0).SetRunState(2);
    std::uint32_t state = 0;
    EXPECT_TRUE(view.GetThreadState(Thread(0), state));
    EXPECT_EQ(state, 2u);

    // Zero is no valid instruction size, so a call that left these alone would be noticed. The
    // model's thread answers 2 to 4 bytes here, and the query without an address below has to
    // agree.
    std::uint8_t smallest = 0;
    std::uint8_t largest = 0;
    EXPECT_TRUE(
        view.GetMinMaxInstrSizesAtAddress(Thread(0), TargetAddress(0x100, 1), smallest, largest));
    EXPECT_EQ(smallest, 2);
    EXPECT_EQ(largest, 4);
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    std::int32_t codec = -5;
    std::int32_t revision = -5;
    // The sizes are fixed by the model, but codec and revision are compared with the thread's own
    // answers, so this test need not change if the model picks another codec.
    view.GetInstrSizeInfo(Thread(0), minimum, maximum, codec, revision);
    EXPECT_EQ(minimum, 2u);
    EXPECT_EQ(maximum, 4u);
    EXPECT_EQ(codec, Made(0).GetInstructionCodecId());
    EXPECT_EQ(revision, Made(0).GetInstructionCodecRevision());
}

// A name is accepted with or without a leading "$", and the comms is then asked by number. With
// AddRegisters in place, "$r1" resolves to number 1 and reads 0x11.
TEST_F(thread_view_test, registers_are_read_and_written_by_name) {
    AddRegisters();
    const std::vector<ThreadRegisterEntry> defs = view.GetRegDefs(Thread(0));
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[0].name, "r1");
    EXPECT_TRUE(view.GetRegDefs(Thread(1)).empty());

    // Values come back in the order of the names asked for, not by register number: "r2" first
    // gives 0x22, then 0x11.
    const std::vector<integer_variant> values = view.ReadRegisters(Thread(0), {"r2", "$r1"});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].to_uint64(), 0x22u);
    EXPECT_EQ(values[1].to_uint64(), 0x11u);

    integer_variant value;
    EXPECT_TRUE(view.ReadRegister(Thread(0), "r1", value, false));
    EXPECT_EQ(value.to_uint64(), 0x11u);
    // A single read reports an unknown name by returning false, whereas the read of several names
    // raises, as the next test shows.
    EXPECT_FALSE(view.ReadRegister(Thread(0), "nonesuch", value, false));

    // The register held 0x22, so reading 0x99 afterwards shows that the write arrived.
    EXPECT_TRUE(view.WriteRegister(Thread(0), "r2", integer_variant(std::uint32_t(0x99)), true));
    EXPECT_TRUE(view.ReadRegister(Thread(0), "r2", value, true));
    EXPECT_EQ(value.to_uint64(), 0x99u);

    // The request carries the register's number and not its name: "$r2" becomes number 2.
    const RegisterSpecification request = view.DTMAddDataRequest(Thread(0), "$r2");
    EXPECT_EQ(request.number, 2u);
    EXPECT_EQ(request.flags, 1u);
}

TEST_F(thread_view_test, unknown_register_names_are_all_listed_before_anything_is_read) {
    AddRegisters();
    // Drops the calls recorded so far, so the count at the end covers this one request.
    comms->ClearCalls();
    const std::string message = message_of<Scripting::InvalidArgError>([&] {
        // Good and bad names alternate. Stopping at the first bad one would report "bogus" alone;
        // the expected message lists both bad names in request order.
        view.ReadRegisters(Thread(0), {"r1", "bogus", "r2", "x9"});
    });
    EXPECT_EQ(message, "Invalid register names : bogus, x9 in parameter 'RegisterNames'");
    // Names are resolved as a whole before the comms is involved, so the valid "r1" and "r2" are
    // not read either.
    EXPECT_EQ(comms->CountOf("ReadRegisters"), 0);
}

TEST_F(thread_view_test, memory_goes_through_the_checked_accesses) {
    // The bytes are put straight into the model's memory, so the read is checked against something
    // the view did not write itself.
    comms->PutBytes(0x1000, {1, 2, 3, 4});
    std::uint8_t bytes[4] = {};
    const MemoryAccessResults read =
        view.ReadMemory(Thread(0), TargetAddress(0x1000, 1), 4, bytes, MemoryAccessOptions());
    // The access reports its outcome as result records. The assertion stops the test if there are
    // none, because calling front on an empty list is undefined.
    ASSERT_FALSE(read.Results().empty());
    EXPECT_TRUE(read.Results().front().Succeeded()) << read.Results().front().text;
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));

    const std::uint8_t data[4] = {9, 8, 7, 6};
    const MemoryAccessResults written =
        view.WriteMemory(Thread(0), TargetAddress(0x2000, 1), 4, data, MemoryAccessOptions());
    ASSERT_FALSE(written.Results().empty());
    EXPECT_TRUE(written.Results().front().Succeeded()) << written.Results().front().text;
    // Looked up in the comms and not read back through the view, so a mistake made alike in
    // reading and writing could not cancel out.
    EXPECT_EQ(comms->GetBytes(0x2000, 4), (std::vector<std::uint8_t>{9, 8, 7, 6}));

    // A range that would wrap past the top of the address space is refused, not sent.
    const MemoryAccessResults wrapped =
        view.WriteMemory(Thread(0), TargetAddress(0xfffffffe, 1), 4, data, MemoryAccessOptions());
    // Four bytes from 0xfffffffe would end at 0x100000001, beyond the last 32-bit address
    // 0xffffffff. The refusal arrives as a result record with its own code, not as an exception.
    ASSERT_FALSE(wrapped.Results().empty());
    EXPECT_EQ(wrapped.Results().front().code, 7);

    MemoryTypeMap types;
    EXPECT_TRUE(view.GetMemoryDetails(Thread(0), types));
    // Has to hold before at(0) is used, which would throw for a missing type.
    ASSERT_EQ(types.count(0), 1u);
    EXPECT_EQ(types.at(0).name, "Ram");
    // The tests' model lists only type 0; any other type answers the default record's word.
    EXPECT_EQ(view.GetMemoryTypeWord(Thread(0), 0),
              static_cast<std::uint32_t>(types.at(0).defaultAccess));
    EXPECT_EQ(view.GetMemoryTypeWord(Thread(0), 6),
              static_cast<std::uint32_t>(MemoryTypeInfo::Default().defaultAccess));
}

// Operations that only forward to the comms must not swallow or reword its errors.
TEST_F(thread_view_test, comms_operations_a_comms_lacks_report_it) {
    // The model comms has no caches or TLB; the comms' own error passes through unchanged.
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"CacheOperation", [&] { view.CacheOperation(Thread(0), 1, 2, 3, 4, 5); }},
        {"ReadTLB", [&] { view.ReadTLB(Thread(0), 0, 0); }},
        {"BindTC", [&] { view.BindTC(Thread(0), 1, 2); }},
    };
    for (const auto& call : calls) {
        // The expected text is put together from the label, so the labels in this table have to
        // match the operation names in the messages exactly.
        EXPECT_EQ(message_of<std::runtime_error>(call.second),
                  call.first + " is not supported by this comms type");
    }
    comms->tcs = {1, 3};
    EXPECT_EQ(view.GetTCs(Thread(1)), (std::vector<std::uint32_t>{1, 3}));
    // The recorded call includes the thread's id, which shows that the comms was asked on behalf
    // of thread 1 and not just of its probe.
    EXPECT_EQ(comms->probeCalls.back(), "GetTCs " + text_of(Thread(1)));
}

TEST_F(thread_view_test, os_information_and_identity) {
    EXPECT_EQ(view.GetOSInfo(Thread(0)).osKind, COSInfo::kNoOS);
    EXPECT_FALSE(view.IsGdbServerOSThread(Thread(0)));
    EXPECT_FALSE(view.IsStubOSThread(Thread(0)));

    // One row holds the OS information to place on the thread and the awareness expected from it.
    // The rows are applied in turn to the same thread, and each sets all three OS fields, so
    // nothing carries over from the row before.
    struct Case {
        const char* name;
        std::uint32_t kind;
        std::uint32_t variant;
        bool kernel;
        bool aware;
    };
    // Neither the kind nor the kernel flag decides alone: a child thread counts as aware, a thread
    // context does not, and the kernel rows are aware although their OS information says
    // otherwise.
    const Case cases[] = {
        {"no OS", COSInfo::kNoOS, 0, false, false},
        {"Linux application", COSInfo::kLinux, 1, false, true},
        // Not by its OS information; the thread's own OS-thread answer says it is.
        {"Linux kernel", COSInfo::kLinux, 1, true, true},
        {"Linux kernel, RTOS word", COSInfo::kLinux, 3, true, true},
        {"RTOS", 4, 4, false, true},
        {"child thread", COSInfo::kChildThread, 10, false, true},
        {"thread context", COSInfo::kThreadContext, 11, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This is the thread's own record, not a copy, so what is written here is what the view
        // goes by.
        COSInfo& info = Made(0).GetOSInfo();
        info.osKind = c.kind;
        info.osVariant = c.variant;
        info.kernelThread = c.kernel;
        // Starts as the opposite of the expected answer, so an argument left unwritten fails in
        // either case.
        bool aware = !c.aware;
        // The return value is 0 whether or not the thread is aware; the answer itself is in the
        // out argument.
        EXPECT_EQ(view.IsOSAwareThread(Thread(0), aware), 0);
        EXPECT_EQ(aware, c.aware);
        EXPECT_EQ(view.GetOSInfo(Thread(0)).osKind, c.kind);
    }

    COSInfo& info = Made(1).GetOSInfo();
    info.osKind = COSInfo::kLinux;
    EXPECT_FALSE(view.UsesLinuxDebugStub(Thread(1)));
    // The Linux kind alone was not enough just above; the stub flag is needed as well.
    info.hasStub = true;
    EXPECT_TRUE(view.UsesLinuxDebugStub(Thread(1)));

    // A reconnect is asked for by thread but carried out on the probe, so the comms has to see
    // exactly one lost probe, the one thread 1 belongs to.
    view.Reconnect(Thread(1));
    ASSERT_EQ(comms->lostProbes.size(), 1u);
    EXPECT_EQ(comms->lostProbes[0], xq_test::kTestProbe);

    EXPECT_EQ(view.GetProcessorName(Thread(0)), Made(0).GetProcessorName());
    // Endianness is a number here: 1 for big endian, 0 for little.
    EXPECT_EQ(view.GetEndian(Thread(0)), Made(0).description().cpuInfo->is_big_endian() ? 1u : 0u);

    // Two different modes are set, so texts returned in swapped order would be caught.
    Made(0).SetExecutionMode(disasm::IsaMips32, disasm::IsaMips16);
    std::string first;
    std::string second;
    view.GetISA(Thread(0), first, second);
    EXPECT_EQ(first, disasm::IsaModeName(disasm::IsaMips32));
    EXPECT_EQ(second, disasm::IsaModeName(disasm::IsaMips16));
    // Without this, two empty texts would satisfy the comparisons above.
    EXPECT_FALSE(first.empty());
}

// Reading and writing differ on purpose when there is nowhere to store the words: the read answers
// an empty list, the write raises.
TEST_F(thread_view_test, trace_words_need_a_place_to_live) {
    // The targets of the registry keep no trace configuration for their threads: nothing to
    // read, and a change is refused rather than dropped.
    EXPECT_TRUE(view.GetTraceConfigWords(Thread(1)).empty());
    EXPECT_EQ(message_of<std::runtime_error>([&] {
                  view.SetTraceConfigWords(Thread(0), {1, 2});
              }),
              "The target keeps no trace configuration words");
    EXPECT_EQ(view.GetTraceWordSize(Thread(0)), Made(0).GetTraceWordSize());
    EXPECT_EQ(view.GetTraceModeBits(Thread(0)), Made(0).GetTraceModeBits());
}

TEST_F(thread_view_test, core_count_counts_the_cores_of_the_threads_soc) {
    // A second board: three cores on SoC 0 and two on SoC 1, one hardware thread each.
    ProbeDescription board(VrellSerialNum("ZA-zez 00079"), "tcp", {});
    // The counts differ from each other, from the single core of the fixture's board and from the
    // total of 5, so counting the wrong SoC or the whole probe gives a wrong number.
    const std::int32_t cores[] = {3, 2};
    for (std::int32_t soc = 0; soc < 2; ++soc) {
        SoCDescription& described = board.AddSoC();
        for (std::int32_t core = 0; core < cores[soc]; ++core) {
            ProcessorEntry entry;
            entry.socIndex = soc;
            entry.coreIndex = core;
            entry.processorType = CGenericThread::kMips32;
            entry.cpuInfo = boost::make_shared<xq_test::configured_cpu>();
            described.AddCore().processors.push_back(entry);
        }
    }
    // Connects the second board next to the fixture's own, whose threads are still asked for
    // below.
    facade.ConnectTargets(board, log);
    // Cores 0 and 2 of SoC 0 both have to answer 3, so the count does not depend on which core of
    // the SoC the thread runs on.
    const struct {
        STPID thread;
        std::int32_t count;
    } cases[] = {
        {Thread(0), 1},
        {Thread(1), 1},
        {STPID::ForThread(STPIDCore(board.probe, 0, 0), 0), 3},
        {STPID::ForThread(STPIDCore(board.probe, 0, 2), 0), 3},
        {STPID::ForThread(STPIDCore(board.probe, 1, 1), 0), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text_of(c.thread));
        EXPECT_EQ(view.GetCoreCount(c.thread), c.count);
        // The trace word size is the thread's own answer, not a count.
        EXPECT_EQ(view.GetTraceWordSize(c.thread), 1);
    }
}

TEST_F(thread_view_test, texts_and_user_settings_reach_the_thread) {
    std::string name = "stale";
    // The same arguments gave false and an empty name for an unknown thread; a known one answers
    // true and replaces the old text.
    EXPECT_TRUE(view.GetThreadName(Thread(0), 2, name));
    EXPECT_EQ(name, "HALTED");

    EXPECT_EQ(view.GetThreadErrorText(Thread(0)), "");
    // The two words show up joined in one code, the first in the upper 16 bits: 0x12 and 0x34
    // become 0x120034.
    Made(0).SetErrorCode(StatusWords(0x12, 0x34));
    // The tests' model gives no category or detail texts.
    EXPECT_EQ(view.GetThreadErrorText(Thread(0)), "= Cat<>:Code<0x120034>:'' ");
    EXPECT_EQ(view.GetThreadErrorText(Thread(1)), "");

    Made(1).SetThreadText("second thread");
    EXPECT_EQ(view.GetThreadText(Thread(1)), "second thread");
    EXPECT_EQ(view.GetThreadText(Thread(0)), "");

    EXPECT_TRUE(view.SetOutputListenerFlag(Thread(1), 1));
    EXPECT_EQ(Made(1).GetOutputListenerFlag(), 1);
    EXPECT_EQ(Made(0).GetOutputListenerFlag(), 0);

    EXPECT_TRUE(view.SetUserSteppingMethod(Thread(0), 3));
    EXPECT_EQ(Made(0).GetUserSteppingMethod(), 3);
    bool hardware = false;
    bool modelSoftware = false;
    // Asks the thread whether it steps by software, so that the view's answer can be compared with
    // the model's and not with a fixed value.
    Made(0).GetSingleStepSupport(hardware, modelSoftware);
    std::uint8_t method = 0;
    // Starts as the opposite of the thread's answer, so it has to be written to pass.
    bool software = !modelSoftware;
    EXPECT_TRUE(view.GetUserSteppingMethod(Thread(0), method, software));
    EXPECT_EQ(method, 3);
    EXPECT_EQ(software, modelSoftware);
    // A thread debugged through an OS stub steps the stub's way.
    COSInfo& info = Made(0).GetOSInfo();
    info.osKind = COSInfo::kLinux;
    info.hasStub = true;
    // Method still holds 3 and software is set to true, so both have to be overwritten. The stored
    // method 3 is not what the view reports while the stub is in charge.
    software = true;
    EXPECT_TRUE(view.GetUserSteppingMethod(Thread(0), method, software));
    EXPECT_EQ(method, 0);
    EXPECT_FALSE(software);
}

TEST_F(thread_view_test, instruction_sets_of_the_thread) {
    EXPECT_EQ(view.GetABIs(Thread(0)), CGenericThread::kMips32);
    const std::string info = view.CpuInfo(Thread(0));
    // The fixture's CPU yields its bare name here. The test after this one shows how settings are
    // added below the name.
    EXPECT_EQ(info, Made(0).description().cpuInfo->name());

    std::vector<std::uint8_t> sizes;
    EXPECT_TRUE(view.GetInstrSizes(Thread(0), sizes));
    EXPECT_EQ(sizes, Made(0).GetInstrSizes());
    EXPECT_FALSE(sizes.empty());

    // The first text sets mode word 0 and the second word 1. Parts joined by "+" become bits
    // combined in one word, and GetISA turns them back into the same text.
    view.SetISA(Thread(0), "micromips+dsp", "mips32");
    EXPECT_EQ(Made(0).GetExecutionMode(0), disasm::IsaMicroMips | disasm::AseDsp);
    EXPECT_EQ(Made(0).GetExecutionMode(1), disasm::IsaMips32);
    std::string first;
    std::string second;
    view.GetISA(Thread(0), first, second);
    EXPECT_EQ(first, "micromips+dsp");
    EXPECT_EQ(second, "mips32");

    // A bad second text leaves both words as they were.
    EXPECT_EQ(message_of<std::runtime_error>([&] { view.SetISA(Thread(0), "mips64", "vax"); }),
              "Unrecognised ISA vax in ISA format : vax");
    // The message complains about "vax" alone, so "mips64" was accepted as a text. That word 0
    // still holds the earlier mode shows that both texts are parsed before either word is stored.
    EXPECT_EQ(Made(0).GetExecutionMode(0), disasm::IsaMicroMips | disasm::AseDsp);
    // The change to thread 0 has not touched its neighbour.
    EXPECT_EQ(Made(1).GetExecutionMode(0), 0u);
}

TEST_F(thread_view_test, cpu_info_lists_the_description_settings) {
    // One setting of each kind, a flag, a number and a text, because each is printed its own way.
    // The number comes out in decimal: 0x19300 is 65536 + 36864 + 768 = 103168.
    auto cpu = boost::make_shared<xq_test::configured_cpu>(
        targets::property_list{{"fpu", targets::property_value(true)},
                               {"prid", targets::property_value(std::int32_t(0x19300))},
                               {"kind", targets::property_value(std::string("m5150"))}});
    ProbeDescription description(VrellSerialNum(VrellSerialNum::XqSim, "7"), "tcp", {});
    ProcessorEntry entry;
    entry.processorType = CGenericThread::kMips32;
    entry.cpuInfo = cpu;
    description.AddSoC().AddCore().processors.push_back(entry);
    const std::vector<STPIDCore> cores = facade.ConnectTargets(description, log);
    // The description has one core, so one id is expected, and it must exist before cores[0] is
    // used.
    ASSERT_EQ(cores.size(), 1u);
    EXPECT_EQ(view.CpuInfo(STPID::ForThread(cores[0], 0)),
              "test core\nfpu: true\nprid: 103168\nkind: m5150");
}

TEST_F(thread_view_test, memory_maps_take_regions_and_list_them) {
    // Builds a request from plain numbers. The end is the last address inside the region, so
    // 0x1000 to 0x1fff covers 0x1000 bytes.
    const auto region = [](std::uint64_t start, std::uint64_t end, std::int32_t direction,
                           std::int32_t size) {
        return MemoryAccessRequest(direction, TargetAddress(start, 1), TargetAddress(end, 1), size,
                                   kModeNone);
    };
    EXPECT_TRUE(view.GetValidRanges(Thread(0), 0).empty());
    view.SetMemoryAccessibility(Thread(0), 0, region(0x1000, 0x1fff, kAccessRead, 4));
    // Added second but at a lower address; the list is expected in address order, so this region
    // comes out first.
    view.SetMemoryAccessibility(Thread(0), 0, region(0x100, 0x1ff, kAccessReadWrite, 4));
    const MemoryAccessRequests ranges = view.GetValidRanges(Thread(0), 0);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].start.value, 0x100u);
    EXPECT_EQ(ranges[0].end.value, 0x1ffu);
    EXPECT_EQ(ranges[0].properties.direction, kAccessReadWrite);
    EXPECT_EQ(ranges[1].start.value, 0x1000u);
    EXPECT_EQ(ranges[1].properties.size, 4);
    // The map now decides what a read may reach.
    std::uint8_t attributes[2] = {9, 9};
    // The two bytes straddle the end of the region: 0x1fff is readable, while 0x2000 lies outside
    // and gets 0. The query succeeds all the same, so a caller has to look at the attribute of
    // each byte.
    EXPECT_TRUE(view.QueryMemoryMap(Thread(0), TargetAddress(0x1fff, 1), 2, attributes, 0));
    EXPECT_EQ(attributes[0], kAccessRead);
    EXPECT_EQ(attributes[1], 0);
    EXPECT_TRUE(view.GetValidRanges(Thread(1), 0).empty());
    // A region over others becomes the only rule for its bytes.
    view.SetMemoryAccessibility(Thread(0), 0, region(0x1800, 0x27ff, kAccessReadWrite, 4));
    const MemoryAccessRequests replaced = view.GetValidRanges(Thread(0), 0);
    // The new region starts inside 0x1000 to 0x1fff and cuts it short at 0x17ff. With the
    // untouched one at 0x100, that makes three.
    ASSERT_EQ(replaced.size(), 3u);
    EXPECT_EQ(replaced[1].end.value, 0x17ffu);
    EXPECT_EQ(replaced[2].properties.direction, kAccessReadWrite);
    // An access size the map refuses is its error, and the map keeps its regions.
    EXPECT_THROW(view.SetMemoryAccessibility(Thread(0), 0, region(0x3000, 0x3fff, 3, 3)),
                 MemoryMapError);
    // The count is still 3, so the refused request neither added a region nor removed one.
    EXPECT_EQ(view.GetValidRanges(Thread(0), 0).size(), 3u);
}

// ---- Internal memory caches. ----

TEST_F(thread_view_test, internal_memory_caches_are_emptied_on_request) {
    CGenericThread& thread = Made(0);
    // The kept bytes in this test depend on two things set up here: the range is marked cacheable,
    // and the thread is put in run state 2, which stands for halted.
    thread.GetMemoryMap(0)->AddCacheableRange(TargetAddress(0x1000, 1), TargetAddress(0x1fff, 1));
    thread.SetRunState(2);
    comms->PutBytes(0x1000, {1, 2, 3, 4});
    // Starts from a zeroed buffer on every call, so bytes of an earlier read cannot pass for the
    // result of a later one.
    const auto read = [&] {
        std::vector<std::uint8_t> bytes(4, 0);
        const MemoryAccessResults results = view.ReadMemory(Thread(0), TargetAddress(0x1000, 1), 4,
                                                            bytes.data(), MemoryAccessOptions());
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
        return bytes;
    };
    // Fills the cache; the bytes themselves are checked by the next read.
    read();
    // Changed behind the debugger's back while the core stays halted: the kept bytes answer.
    comms->PutBytes(0x1000, {5, 6, 7, 8});
    EXPECT_EQ(read(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // Two reads went through the view but only one reached the comms, which shows that the second
    // was answered from the cache.
    EXPECT_EQ(comms->CountOf("ReadDataBuffer"), 1);
    // Without the reset, the next read would still answer 1, 2, 3, 4.
    view.ResetInternalMemoryCaches(Thread(0));
    EXPECT_EQ(read(), (std::vector<std::uint8_t>{5, 6, 7, 8}));
    // Threads that are not registered are passed over.
    for (const STPID& id : MissingThreads()) {
        view.ResetInternalMemoryCaches(id);
    }
}

} // namespace
