#include "debug/osaware/threadx_comms_impl.h"

#include "debug/comms/comms_notification.h"
#include "debug/osaware/kernel_context_layout.h"
#include "debug/osaware/rtos_comms.h"
#include "debug/targets/generic_handles.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/tests/support/test_registry.h"
#include "debug/tests/support/test_target.h"
#include "debug/tests/support/threadx_kernel_image.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using xq_test::threadx_kernel_image;

constexpr std::uint64_t kCreatedList = 0x100;
constexpr std::uint64_t kCurrentThread = 0x104;
constexpr std::uint32_t kAppeared = 15;
constexpr std::uint32_t kGone = 17;

struct Event {
    std::uint32_t kind;
    std::uint16_t number;
    std::string text;
    std::uint32_t word;
    std::array<std::uint32_t, 5> words;
};

// A target of one core over a model comms, with a ThreadX kernel laid out in its memory by the
// test and the evaluator that reads it installed.
class ThreadxKernelTest : public ::testing::Test {
protected:
    ThreadxKernelTest() : installed(image) {
        image->createdList = kCreatedList;
        image->currentThread = kCurrentThread;
        board.target.MapAllMemory();
        board.target.SetNotifier(&notifier);
        notifier.SetCallback([this](const STPID& id, APPNOTIFY kind, const CNotifyParmeter& p) {
            events.push_back(
                {static_cast<std::uint32_t>(kind), id.softwareThread, p.text, p.word, p.words});
            return 0;
        });
        core().SetRunState(1);
    }

    CGenericThread& core() { return *board.target.GetThread(0); }

    void Word(std::uint64_t address, std::uint64_t value) {
        board.comms->PutBytes(address, {static_cast<std::uint8_t>(value),
                                        static_cast<std::uint8_t>(value >> 8),
                                        static_cast<std::uint8_t>(value >> 16),
                                        static_cast<std::uint8_t>(value >> 24)});
    }

    // A control block at the address with its name, its frame's address and its next link.
    void Block(std::uint64_t at, const std::string& name, std::uint64_t frame, std::uint64_t next) {
        const std::uint64_t text = 0x8000 + at;
        std::vector<std::uint8_t> bytes(name.begin(), name.end());
        bytes.push_back(0);
        board.comms->PutBytes(text, bytes);
        Word(at + threadx_kernel_image::kName, text);
        Word(at + threadx_kernel_image::kStackPtr, frame);
        Word(at + threadx_kernel_image::kCreatedNext, next);
    }

    // Three blocks on a circular list, the first one current.
    void ThreeThreads() {
        Block(0x1000, "alpha", 0x4000, 0x1100);
        Block(0x1100, "beta", 0x5000, 0x1200);
        Block(0x1200, "gamma", 0x6000, 0x1000);
        Word(kCreatedList, 0x1000);
        Word(kCurrentThread, 0x1000);
    }

    // Reads the list as the first status question after a stop does.
    void Stop(RTOSCommsImpl& plugin) {
        plugin.SetRunState(true);
        std::uint32_t status = 0;
        ASSERT_TRUE(plugin.GetThreadStatus(core().id(), status));
    }

    std::vector<std::uint16_t> Numbers(const RTOSCommsImpl& plugin) {
        std::vector<std::uint16_t> numbers;
        for (const auto& [id, entry] : plugin.threads()) {
            numbers.push_back(id.softwareThread);
        }
        return numbers;
    }

    std::vector<std::string> Texts(std::uint32_t kind) {
        std::vector<std::string> texts;
        for (const Event& event : events) {
            if (event.kind == kind) {
                texts.push_back(std::to_string(event.number) + " " + event.text);
            }
        }
        return texts;
    }

    std::shared_ptr<threadx_kernel_image> image = std::make_shared<threadx_kernel_image>();
    xq_test::installed_kernel_image installed;
    xq_test::one_core_target board;
    TargetNotifier notifier;
    std::vector<Event> events;
};

TEST_F(ThreadxKernelTest, ACircularListOfThreeGivesThreeThreadsNumberedInListOrder) {
    ThreeThreads();
    // Made while the thread is connected: the kernel's types are looked up in the thread's
    // symbol context, whose scope the core's pc gives, and a connection made only for that read
    // would end with a state processing whose events are not the walk's.
    std::optional<ThreadConnection> connected(std::in_place, core(), false);
    ThreadxCommsImpl plugin(core());
    connected.reset();
    EXPECT_EQ(plugin.typeName(), "TX_THREAD");
    EXPECT_FALSE(plugin.multiCore());
    Stop(plugin);
    EXPECT_EQ(Numbers(plugin), (std::vector<std::uint16_t>{1, 2, 3}));
    EXPECT_EQ(Texts(kAppeared),
              (std::vector<std::string>{"1 ThreadX Task 1: alpha", "2 ThreadX Task 2: beta",
                                        "3 ThreadX Task 3: gamma"}));
    for (const Event& event : events) {
        EXPECT_EQ(event.word, 1u);
        EXPECT_EQ(event.words, (std::array<std::uint32_t, 5>{1, 0, 0, 0, 0}));
    }
    STPID first = core().id();
    first.softwareThread = 1;
    EXPECT_EQ(plugin.GetContextAddress(first).value, 0x4000u);
    STPID running;
    ASSERT_TRUE(plugin.GetRunningThread(core().id(), running));
    EXPECT_EQ(running, first);
    // While the target runs no thread is reported running, and the list is not read.
    plugin.SetRunState(true);
    EXPECT_FALSE(plugin.GetRunningThread(core().id(), running));
    std::uint32_t status = 0;
    ASSERT_TRUE(plugin.GetThreadStatus(first, status));
    EXPECT_EQ(status, 9u);
}

TEST_F(ThreadxKernelTest, DamagedListsEndTheWalk) {
    const struct {
        const char* what;
        std::uint64_t thirdNext;
        std::vector<std::uint16_t> numbers;
    } cases[] = {
        {"a link back to the second", 0x1100, {1, 2, 3}},
        {"a null link", 0, {1, 2, 3}},
        {"a link not aligned to 4 empties the table", 0x1002, {}},
    };
    for (const auto& c : cases) {
        ThreeThreads();
        Word(0x1200 + threadx_kernel_image::kCreatedNext, c.thirdNext);
        ThreadxCommsImpl plugin(core());
        Stop(plugin);
        EXPECT_EQ(Numbers(plugin), c.numbers) << c.what;
    }
}

// A list whose links were damaged into a chain of distinct blocks, longer than a kernel has
// threads, is walked only as far as the bound.
TEST_F(ThreadxKernelTest, TheCreatedThreadWalkEndsAfterAFixedThreadCount) {
    constexpr std::uint64_t kFirst = 0x10000;
    constexpr std::uint64_t kStep = 0x50;
    constexpr std::uint64_t kChain = ThreadxCommsImpl::kMaxWalkedThreads + 100;
    for (std::uint64_t i = 0; i < kChain; ++i) {
        const std::uint64_t at = kFirst + i * kStep;
        Word(at + threadx_kernel_image::kStackPtr, 0x4000);
        Word(at + threadx_kernel_image::kCreatedNext, at + kStep);
    }
    Word(kCreatedList, kFirst);
    ThreadxCommsImpl plugin(core());
    Stop(plugin);
    EXPECT_EQ(plugin.threads().size(), ThreadxCommsImpl::kMaxWalkedThreads);
}

TEST_F(ThreadxKernelTest, TasksThatGoOrChangeTheirNameGetNewNumbers) {
    ThreeThreads();
    ThreadxCommsImpl plugin(core());
    Stop(plugin);
    // Beta leaves the list; gamma is renamed.
    Word(0x1000 + threadx_kernel_image::kCreatedNext, 0x1200);
    board.comms->PutBytes(0x8000 + 0x1200, {'d', 'e', 'l', 't', 'a', 0});
    events.clear();
    Stop(plugin);
    EXPECT_EQ(Numbers(plugin), (std::vector<std::uint16_t>{1, 4}));
    EXPECT_EQ(Texts(kGone), (std::vector<std::string>{"3 ", "2 "}));
    EXPECT_EQ(Texts(kAppeared), (std::vector<std::string>{"4 ThreadX Task 4: delta"}));
    // Beta comes back at the same address: a new number.
    Word(0x1200 + threadx_kernel_image::kCreatedNext, 0x1100);
    events.clear();
    Stop(plugin);
    EXPECT_EQ(Numbers(plugin), (std::vector<std::uint16_t>{1, 4, 5}));
    EXPECT_EQ(Texts(kAppeared), (std::vector<std::string>{"5 ThreadX Task 5: beta"}));
}

// A plug-in whose software-thread counter the test can set, as a long debugging session leaves it.
class counted_plugin : public ThreadxCommsImpl {
public:
    using RTOSCommsImpl::SetNextThreadNumber;
    using ThreadxCommsImpl::ThreadxCommsImpl;
};

TEST_F(ThreadxKernelTest, SoftwareThreadNumbersNeverWrapToZeroOrToANumberStillHeld) {
    ThreeThreads();
    counted_plugin plugin(core());
    Stop(plugin);
    // The counter is at its top; alpha still holds 1, beta 2.
    plugin.SetNextThreadNumber(0xFFFF);
    board.comms->PutBytes(0x8000 + 0x1200, {'o', 'n', 'e', 0});
    Stop(plugin);
    board.comms->PutBytes(0x8000 + 0x1200, {'t', 'w', 'o', 0});
    Stop(plugin);
    EXPECT_EQ(Numbers(plugin), (std::vector<std::uint16_t>{1, 2, 3}));
    EXPECT_EQ(Texts(kAppeared).back(), "3 ThreadX Task 3: two");
    EXPECT_EQ(Texts(kAppeared)[Texts(kAppeared).size() - 2], "65535 ThreadX Task 65535: one");
}

TEST_F(ThreadxKernelTest, TheFilterChoosesWhichThreadsAreAnnounced) {
    const struct {
        const char* filter;
        std::vector<std::string> announced;
    } cases[] = {
        {"", {"1 ThreadX Task 1: alpha", "2 ThreadX Task 2: beta", "3 ThreadX Task 3: gamma"}},
        {"BETA", {"2 ThreadX Task 2: beta"}},
        {"task [13]", {"1 ThreadX Task 1: alpha", "3 ThreadX Task 3: gamma"}},
        {"(unbalanced",
         {"1 ThreadX Task 1: alpha", "2 ThreadX Task 2: beta", "3 ThreadX Task 3: gamma"}},
    };
    for (const auto& c : cases) {
        ThreeThreads();
        setenv(RTOSCommsImpl::kThreadFilterVariable, c.filter, 1);
        events.clear();
        ThreadxCommsImpl plugin(core());
        Stop(plugin);
        unsetenv(RTOSCommsImpl::kThreadFilterVariable);
        EXPECT_EQ(Texts(kAppeared), c.announced) << c.filter;
        EXPECT_EQ(plugin.threads().size(), 3u) << c.filter;
    }
}

// The current thread as an array of cores: each core's hardware thread says its number in EBase
// (register 119); the core runs the thread of its element.
TEST_F(ThreadxKernelTest, OnAMultiCoreKernelEachCoreRunsTheThreadOfItsElement) {
    ThreeThreads();
    image->cores = 2;
    Word(kCurrentThread, 0x1000);
    Word(kCurrentThread + 4, 0x1200);
    board.comms->registers[119] = std::uint64_t{0x80000001};
    ThreadxCommsImpl plugin(core());
    EXPECT_TRUE(plugin.multiCore());
    EXPECT_EQ(plugin.coreCount(), 2);
    EXPECT_TRUE(core().osInfo().followsCore);
    Stop(plugin);
    STPID running;
    ASSERT_TRUE(plugin.GetRunningThread(core().id(), running));
    EXPECT_EQ(running.softwareThread, 3u);
    STPID gamma = core().id();
    gamma.softwareThread = 3;
    EXPECT_TRUE(plugin.IsThreadRunning(gamma));
    EXPECT_EQ(plugin.MapThreadToCore(gamma), gamma);
    // Element 0 names no core this target has: alpha waits.
    STPID alpha = core().id();
    alpha.softwareThread = 1;
    EXPECT_FALSE(plugin.IsThreadRunning(alpha));
}

TEST(RtosThreadNamesTest, NamesLoseUnprintableCharactersAndDamagedOnesAreCut) {
    const std::string forty(40, 'n');
    std::string damaged = forty;
    damaged.insert(3, "\x01\x02\x7f\x80\xff");
    const struct {
        std::string name;
        std::string kept;
    } cases[] = {
        {forty, forty},
        {damaged, std::string(32, 'n') + "..."},
        {"ab\tc\x01\x02", "abc"},
        {"worker 1", "worker 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RTOSCommsImpl::SanitiseThreadName(c.name), c.kept);
    }
}

TEST_F(ThreadxKernelTest, BuildOptionsAreReadOnceTheyCanBe) {
    ThreeThreads();
    ThreadxCommsImpl plugin(core());
    Stop(plugin);
    EXPECT_FALSE(plugin.buildOptionsRead());
    image->buildOptions = 6;
    Stop(plugin);
    EXPECT_TRUE(plugin.buildOptionsRead());
}

TEST_F(ThreadxKernelTest, RtosCommsNamesTheCoreForEveryTaskAndRefusesUnknownCategories) {
    ThreeThreads();
    ASSERT_TRUE(core().EnableOSAwareness(false, 5, ""));
    auto* rtos = dynamic_cast<RTOSComms*>(core().comms().get());
    ASSERT_NE(rtos, nullptr);
    EXPECT_EQ(rtos->osKind(), 5u);
    STPID task = core().id();
    task.softwareThread = 2;
    task.tc = 0;
    EXPECT_EQ(rtos->TranslateSTPID(task), core().id());
    std::uint8_t block[64] = {};
    EXPECT_FALSE(rtos->ReadRegisterBuffer(core().id(), 32, block, sizeof block));
    EXPECT_FALSE(rtos->ReadRegisterBuffer(task, 32, block, sizeof block));
    EXPECT_FALSE(rtos->WriteRegisterBuffer(task, 32, block, sizeof block));
    const VersionRecord version = rtos->GetOSVersion();
    EXPECT_EQ(version.name, "unknown OS version");
    EXPECT_EQ(version.major + version.minor + version.revision + version.build, 0);
    // The unwinder asks the plug-in about the kernel's saved contexts through the comms: the
    // ThreadX plug-in overlays no core registers and names no context member.
    KernelContextLayout* layout = KernelContextLayoutOf(core());
    ASSERT_EQ(layout, rtos->ContextLayout());
    EXPECT_FALSE(layout->OverlaysCoreRegisters());
    EXPECT_EQ(layout->ContextMemberName(66), rtos->plugin().ContextMemberName(66));
    EXPECT_EQ(layout->ContextMemberName(-1), "");
    EXPECT_EQ(layout->ResolvedTypeName("TX_THREAD"), rtos->plugin().ResolvedTypeName("TX_THREAD"));
    // Deleting a thread the table does not hold still tells the target.
    events.clear();
    EXPECT_FALSE(rtos->RemoveThread(task, false));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kGone);
    EXPECT_EQ(events[0].number, 2u);
}

// On a two-core kernel the registers of a thread that runs on the other core are read and
// written through that core's hardware thread: for each access the owning thread lets the probe
// session go (without handing itself back to its target) and takes it again afterwards, its
// state-processing mark as it was. A thread the owning core runs needs no such switch.
TEST(ThreadxTwoCoreTest, AThreadOnTheOtherCoreIsReachedThroughThatCoresHardwareThread) {
    xq_test::test_registry t;
    const auto image = std::make_shared<threadx_kernel_image>();
    const xq_test::installed_kernel_image installed(image);
    image->createdList = kCreatedList;
    image->currentThread = kCurrentThread;
    image->cores = 2;
    const auto word = [&](std::uint64_t address, std::uint32_t value) {
        t.comms->PutBytes(address,
                          {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                           static_cast<std::uint8_t>(value >> 16),
                           static_cast<std::uint8_t>(value >> 24)});
    };
    const auto block = [&](std::uint64_t at, std::uint64_t next) {
        word(at + threadx_kernel_image::kName, 0);
        word(at + threadx_kernel_image::kStackPtr, static_cast<std::uint32_t>(at + 0x4000));
        word(at + threadx_kernel_image::kCreatedNext, static_cast<std::uint32_t>(next));
    };
    block(0x1000, 0x1100);
    block(0x1100, 0x1000);
    word(kCreatedList, 0x1000);
    // Both cores read the same core number from EBase: the later one, core 1, takes element 1.
    word(kCurrentThread, 0x1000);
    word(kCurrentThread + 4, 0x1100);
    t.comms->registers[119] = std::uint64_t{0x80000001};
    t.comms->registerBlocks[2] = std::vector<std::uint8_t>(64, 0x5a);
    t.Connect(xq_test::DescribeProbe(xq_test::kTestProbe, {2}));
    ASSERT_EQ(t.models.made.size(), 2u);
    xq_test::core_thread& owner = *t.models.made[0];
    xq_test::core_thread& other = *t.models.made[1];
    ASSERT_NE(owner.id().corePart.core, other.id().corePart.core);
    for (xq_test::core_thread* core : t.models.made) {
        t.registry.GetTarget(core->id().corePart).MapAllMemory();
        core->SetRunState(1);
    }
    ASSERT_TRUE(owner.EnableOSAwareness(false, 5, ""));
    auto* rtos = dynamic_cast<RTOSComms*>(owner.comms().get());
    ASSERT_NE(rtos, nullptr);
    ASSERT_TRUE(owner.osInfo().followsCore);
    rtos->plugin().SetRunState(true);
    std::uint32_t status = 0;
    ASSERT_TRUE(rtos->plugin().GetThreadStatus(owner.id(), status));
    STPID onOther = owner.id();
    onOther.softwareThread = 2;
    ASSERT_TRUE(rtos->plugin().IsThreadRunning(onOther));
    EXPECT_EQ(rtos->plugin().MapThreadToCore(onOther).corePart.core, other.id().corePart.core);

    for (const bool write : {false, true}) {
        owner.SetConnectedWithStateProcessing(true);
        t.models.disconnected->clear();
        const int connects = owner.connectAttempts;
        const int otherConnects = other.connectAttempts;
        std::vector<std::uint8_t> bytes(64, 0);
        const bool done = write ? rtos->WriteRegisterBuffer(onOther, 2, bytes.data(), 64)
                                : rtos->ReadRegisterBuffer(onOther, 2, bytes.data(), 64);
        EXPECT_TRUE(done) << write;
        if (!write) {
            EXPECT_EQ(bytes, std::vector<std::uint8_t>(64, 0x5a));
        }
        // The owning thread lets go before the other core's thread connects, and holds the
        // session again afterwards.
        EXPECT_EQ(*t.models.disconnected, (std::vector<STPID>{owner.id(), other.id()})) << write;
        EXPECT_GT(other.connectAttempts, otherConnects) << write;
        EXPECT_GT(owner.connectAttempts, connects) << write;
        EXPECT_TRUE(t.comms->IsCurrentTarget(owner.id())) << write;
        EXPECT_TRUE(owner.ConnectedWithStateProcessing()) << write;
    }

    // The first thread runs on no core the kernel names; the owning core's own thread needs no
    // switch.
    STPID waiting = owner.id();
    waiting.softwareThread = 1;
    EXPECT_FALSE(rtos->plugin().IsThreadRunning(waiting));
    t.models.disconnected->clear();
    const int otherConnects = other.connectAttempts;
    std::uint8_t bytes[64] = {};
    rtos->ReadRegisterBuffer(waiting, 2, bytes, sizeof bytes);
    EXPECT_EQ(other.connectAttempts, otherConnects);
    for (const STPID& gone : *t.models.disconnected) {
        EXPECT_NE(gone, other.id());
    }
}

// What gdb-multiarch answers to the command in the program, after its " = " ("$1 = 80" gives
// "80", "type = TX_THREAD *" gives "TX_THREAD *").
std::string GdbSays(const std::string& elf, const std::string& request) {
    std::string output;
    const std::string command =
        std::string(XQ_THREADX_GDB) + " -batch -ex '" + request + "' '" + elf + "' 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        pclose(pipe);
    }
    const std::size_t equals = output.rfind(" = ");
    if (equals == std::string::npos) {
        return "gdb printed: " + output;
    }
    const std::size_t end = output.find('\n', equals);
    return output.substr(equals + 3, end == std::string::npos ? end : end - equals - 3);
}

// The ThreadX-shaped program's debug information (testing/threadx_fixture) with no expression
// evaluator installed: the control block's type and size, and the types the plug-in looks up,
// come from the symbol tables alone, as gdb-multiarch reads them; a structure's name is found
// with and without "struct " and its spelling is kept for the name as given.
TEST(RtosTypeSymbolsTest, TypesAndSizesComeFromTheSymbolTables) {
    const std::string elf = std::string(XQ_THREADX_FIXTURES) + "/threadx_o32_be.elf";
    xq_test::one_core_target board;
    CGenericThread& core = *board.target.GetThread(0);
    core.SetProgramFileContext(std::make_unique<ProgramFileContext>(
        core, CObjFileManager::Create(symbols::DwarfTableMaker())));
    ASSERT_NE(core.GetProgramFileContext()
                  ->ProgramFile()
                  ->LoadProgram(elf, false, false, false, nullptr)
                  .second,
              0)
        << elf;
    const auto previous = SetRtosExpressions(nullptr);
    const std::string blockSize = GdbSays(elf, "print sizeof(TX_THREAD)");
    {
        ThreadxCommsImpl plugin(core);
        EXPECT_EQ(plugin.typeName(), "TX_THREAD");
        EXPECT_EQ(std::to_string(plugin.blockSize()), blockSize);

        CGenericScopeHandle bare;
        CGenericScopeHandle tagged;
        std::string bareName = "TX_THREAD_STRUCT";
        std::string taggedName = "struct TX_THREAD_STRUCT";
        const CGenericSymHandle fromBare =
            plugin.FindTypeSymbol(bare, bareName, RTOSCommsImpl::kTagSymbols);
        const CGenericSymHandle fromTagged =
            plugin.FindTypeSymbol(tagged, taggedName, RTOSCommsImpl::kTagSymbols);
        ASSERT_TRUE(fromBare.InHighLevelTable());
        EXPECT_TRUE(fromBare.high == fromTagged.high);
        EXPECT_EQ(taggedName, "struct TX_THREAD_STRUCT");
        EXPECT_EQ(bareName, taggedName);
        EXPECT_EQ(plugin.ResolvedTypeName("TX_THREAD_STRUCT"), taggedName);
        std::int64_t size = -1;
        plugin.GetTypeSize("struct TX_THREAD_STRUCT", size, RTOSCommsImpl::kTagSymbols);
        EXPECT_EQ(std::to_string(size), GdbSays(elf, "print sizeof(struct TX_THREAD_STRUCT)"));
        // A name the tables do not know, with no evaluator to ask: the size stays.
        size = -1;
        plugin.GetTypeSize("TX_NO_SUCH_TYPE", size);
        EXPECT_EQ(size, -1);

        // The scope of the kernel's list holds the control block's typedef; the list's own name
        // is replaced by the spelling of its type.
        CGenericScopeHandle scope;
        std::string list = "_tx_thread_created_ptr";
        const CGenericSymHandle created =
            plugin.FindTypeScope(scope, list, RTOSCommsImpl::kObjectSymbols);
        ASSERT_TRUE(created.InHighLevelTable());
        const std::string listType = GdbSays(elf, "whatis _tx_thread_created_ptr");
        EXPECT_EQ(list, listType);
        EXPECT_EQ(plugin.ResolvedTypeName("_tx_thread_created_ptr"), listType);
        EXPECT_NE(generic_handles::LookUp(scope, "TX_THREAD", RTOSCommsImpl::kEveryAddressSpace),
                  handles::HiSymHandle());
    }
    SetRtosExpressions(previous);
}

TEST(RtosCategoriesTest, MasksMapToTheirIndexes) {
    const std::map<std::uint32_t, int> table = {
        {2, 0},    {4, 1},     {8, 2},     {16, 3},     {256, 4}, {512, 5}, {262, 6}, {2048, 8},
        {1024, 9}, {4096, 10}, {8192, 11}, {16384, 12}, {32, -1}, {0, -1},  {1, -1},  {3, -1},
    };
    for (const auto& [mask, index] : table) {
        EXPECT_EQ(RTOSComms::CategoryIndex(mask), index) << mask;
    }
}

} // namespace

namespace {

// Two hardware threads of one core, each under its own ThreadX awareness.
TEST(RtosGroupRunTest, AThreadResumedWithAnotherHearsItRuns) {
    xq_test::core_models models;
    auto comms = boost::make_shared<xq_test::model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    const STPIDCore core(xq_test::kTestProbe, 0, 1);
    CGenericTarget target(core, xq_test::MipsCore({0, 1}), comms, &shared, logger);
    CGenericThread& first = *target.GetThread(0);
    CGenericThread& second = *target.GetThread(1);
    ASSERT_TRUE(first.EnableOSAwareness(false, 5, ""));
    ASSERT_TRUE(second.EnableOSAwareness(false, 5, ""));
    auto* kernel = dynamic_cast<RTOSComms*>(second.comms().get());
    ASSERT_NE(kernel, nullptr);
    kernel->SetRunState(false);
    ASSERT_EQ(kernel->plugin().runState(), RTOSCommsImpl::kStopped);
    ASSERT_TRUE(first.ResumeThread(0, false, {second.id()}));
    EXPECT_EQ(kernel->plugin().runState(), RTOSCommsImpl::kRunning);
}

} // namespace
