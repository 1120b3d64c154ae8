// The Linux task details of a Korva IP thread over the task-list program's debug information and
// the expression evaluator: the kernel's tasks and their saved contexts are laid into the model
// comms' memory at the places gdb-multiarch gives the program's types and globals, and the tasks
// announced and withdrawn, the task found for a software thread and the registers read from its
// context are compared with what the test wrote there.

#include "debug/osaware/linux_thread_details.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/targets/os_info.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/korva/korva_ip_thread.h"
#include "debug/threads/korva/tests/korva_test_support.h"
#include "expr/context/tests/gdb_numbers.h"
#include "expr/values/tests/support_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Program(const char* name) {
    return std::string(XQ_KORVA_LINUX_FIXTURES) + "/" + name + ".elf";
}

// The program's layout of a task and the places of its globals, as gdb reads its debug
// information.
struct TaskPlaces {
    // The member expressions give offsets from the start of a task; the last two give the
    // addresses of the globals, whose contents the tests write. The n[] indices follow the order
    // of the expressions, so both lists must change together.
    explicit TaskPlaces(const std::string& elf) {
        const std::vector<std::uint64_t> n = expr_test::GdbNumbers(
            XQ_GDB, elf,
            {"&((struct task_struct *)0)->state", "&((struct task_struct *)0)->mm",
             "&((struct task_struct *)0)->pid", "&((struct task_struct *)0)->next_task",
             "&((struct task_struct *)0)->comm", "sizeof(((struct task_struct *)0)->comm)",
             "&((struct task_struct *)0)->thread.kernel_context", "sizeof(struct task_struct)",
             "&init_tasks", "&current"});
        state = n[0];
        mm = n[1];
        pid = n[2];
        next = n[3];
        comm = n[4];
        commBytes = n[5];
        context = n[6];
        taskBytes = n[7];
        initTasks = n[8];
        current = n[9];
    }
    std::uint64_t state, mm, pid, next, comm, commBytes, context, taskBytes, initTasks, current;
};

// What a test chooses for one task; its address, link and saved context pointer come from its
// index in the list.
struct Task {
    std::uint32_t pid;
    std::uint32_t state;
    std::uint32_t mm;
    std::string name;
};

// Lays a task list into the model memory, builds the reader over it and records the notifications
// it sends, so that a test compares plain strings.
class KorvaLinuxTasksTest : public ::testing::Test {
protected:
    // Tasks and saved contexts get separate regions, far enough apart that the few tasks of a test
    // cannot run into the contexts.
    static constexpr std::uint64_t kFirstTask = 0x40000000;
    static constexpr std::uint64_t kContexts = 0x48000000;

    // The program's name is a parameter so that a derived fixture can run the same setup over
    // another task layout.
    explicit KorvaLinuxTasksTest(const char* program = "korva_linux_tasks_le")
        : elf(Program(program)), places(elf),
          thread(korva_test::HardwareThread(0), board.comms,
                 korva_test::Processor(0x1200, korva_test::KorvaCore(0x01020000)), &board.target,
                 nullptr) {
        expr_test::AttachFixtureProgram(thread, elf, loaded);
        board.target.SetNotifier(&notifier);
        notifier.SetCallback([this](const STPID& id, APPNOTIFY kind, const CNotifyParmeter& p) {
            // Keeps only the kinds for a task that appeared (15) and one that is gone (17). The
            // line is kind, software thread, first word, word and text, in the form that
            // Appeared() and Gone() build.
            if (kind == 15 || kind == 17) {
                events.push_back(std::to_string(kind) + " " + std::to_string(id.softwareThread) +
                                 " " + std::to_string(p.words[0]) + " " + std::to_string(p.word) +
                                 " " + p.text);
            }
            return 0;
        });
    }

    // Copies the value in the host's byte order, which on a little-endian host is also that of the
    // little-endian fixture programs.
    void Word(std::uint64_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        board.comms->PutBytes(at, bytes);
    }
    // Rounds the task size up to a multiple of 0x100 so that tasks never overlap: a size of 0x1A4
    // would give a stride of 0x200 and put task 2 at 0x40000400.
    std::uint64_t TaskAt(std::size_t index) const {
        return kFirstTask + index * ((places.taskBytes + 0xFF) & ~0xFFull);
    }
    // The tasks in a ring from the first, which init_tasks[0] names; links[i] is the index the
    // task i's next_task names (the ring's order when empty).
    void Tasks(const std::vector<Task>& tasks, std::vector<std::size_t> links = {}) {
        // By default each task names the one after it, and the modulo brings the last back to
        // index 0.
        if (links.empty()) {
            for (std::size_t i = 0; i < tasks.size(); ++i) {
                links.push_back((i + 1) % tasks.size());
            }
        }
        Word(places.initTasks, static_cast<std::uint32_t>(TaskAt(0)));
        // Each call rewrites the tasks in place, so a second call with a changed list acts as the
        // kernel changing its own.
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            const std::uint64_t at = TaskAt(i);
            Word(at + places.pid, tasks[i].pid);
            Word(at + places.state, tasks[i].state);
            Word(at + places.mm, tasks[i].mm);
            Word(at + places.next, static_cast<std::uint32_t>(TaskAt(links[i])));
            std::vector<std::uint8_t> name(tasks[i].name.begin(), tasks[i].name.end());
            // Zeros fill the name member, but at most 64 bytes are written however wide the
            // program declares it.
            name.resize(places.commBytes < 64 ? places.commBytes : 64, 0);
            board.comms->PutBytes(at + places.comm, name);
            // The task holds a pointer to its saved context, not the context. The words at that
            // address are left to the test that needs them.
            Word(at + places.context, static_cast<std::uint32_t>(kContexts + 0x100 * i));
        }
    }
    // Fills in the two things the reader depends on, the Linux kind and the stub; the first test
    // shows that either one alone is not enough.
    std::unique_ptr<OSThreadDetails> Details() {
        COSInfo info;
        info.osKind = COSInfo::kLinux;
        info.hasStub = true;
        return thread.CreateOSThreadDetails(info);
    }
    // Swapping empties the record, so each call returns only what arrived since the previous one.
    std::vector<std::string> Events() {
        std::vector<std::string> taken;
        taken.swap(events);
        return taken;
    }
    // The word is printed in decimal, so kthreadd gives "15 2 1 2147483649 kthreadd".
    static std::string Appeared(std::uint32_t pid, const std::string& name) {
        return "15 " + std::to_string(pid) + " 1 " + std::to_string(0x80000001u) + " " + name;
    }
    // The trailing space belongs to the match: the callback writes a space before the text, which
    // is empty here.
    static std::string Gone(std::uint32_t pid) { return "17 " + std::to_string(pid) + " 0 0 "; }

    // The order of these members matters: the places are read from elf, and the thread is built on
    // the board's comms and target, so both must be declared first.
    xq_test::one_core_target board;
    std::string elf;
    TaskPlaces places;
    CThreadKorvaIP thread;
    bool loaded = false;
    TargetNotifier notifier;
    std::vector<std::string> events;
};

// The kernel of the tests: the idle task, init (a user process), two kernel threads, a user
// process and a kernel thread that is leaving.
const std::vector<Task> kKernel = {
    {0, 0, 0, "swapper"},   {1, 1, 0x7000, "init"},   {2, 1, 0, "kthreadd"},
    {300, 0, 0x7100, "sh"}, {7, 4, 0, "kworker/0:1"}, {3, 1, 0, "ksoftirqd/0"},
};

TEST_F(KorvaLinuxTasksTest, TheOSInformationChoosesTheReaderAndItsLayoutIsTheDebugInformations) {
    ASSERT_TRUE(loaded) << elf;
    COSInfo info;
    info.osKind = COSInfo::kLinux;
    // Linux with hasStub left at its default gives the null reader.
    EXPECT_NE(dynamic_cast<NullOSThreadDetails*>(thread.CreateOSThreadDetails(info).get()),
              nullptr);
    info.osKind = 5;
    info.hasStub = true;
    // The stub with a kind other than Linux gives the null reader as well.
    EXPECT_NE(dynamic_cast<NullOSThreadDetails*>(thread.CreateOSThreadDetails(info).get()),
              nullptr);
    Tasks(kKernel);
    const std::unique_ptr<OSThreadDetails> made = Details();
    auto* details = dynamic_cast<KORVALinuxThreadDetails*>(made.get());
    ASSERT_NE(details, nullptr);
    // The address comes from the first word of init_tasks, which Tasks() pointed at task 0.
    EXPECT_EQ(details->initialTask().value, TaskAt(0));
    using Index = LinuxThreadDetails::MemberIndex;
    // Each member's offset and size must equal gdb's; the name is the only one whose size is not
    // 4.
    const std::map<Index, std::pair<std::uint64_t, std::int32_t>> wanted = {
        {Index::kName, {places.comm, static_cast<std::int32_t>(places.commBytes)}},
        {Index::kProcessId, {places.pid, 4}},
        {Index::kState, {places.state, 4}},
        {Index::kMemoryDescriptor, {places.mm, 4}},
        {Index::kNextTask, {places.next, 4}},
        {Index::kSavedContext, {places.context, 4}},
    };
    for (const auto& [index, place] : wanted) {
        EXPECT_EQ(details->member(index).offset.to_uint64(), place.first) << index;
        EXPECT_EQ(details->member(index).size, place.second) << index;
    }
    // The hardware thread is software thread 0: the idle task's.
    EXPECT_EQ(details->selectedTask().value, TaskAt(0));
}

TEST_F(KorvaLinuxTasksTest, AProgramWithoutTheKernelsSymbolsMakesNoReader) {
    // No program is attached to this thread, so the kernel's symbols cannot be found from it.
    CThreadKorvaIP bare(korva_test::HardwareThread(1), board.comms,
                        korva_test::Processor(0x1200, korva_test::KorvaCore(0x01020000)),
                        &board.target, nullptr);
    // Caught by hand so that the message can be compared too. FAIL() returns from the test, so
    // reaching it does not end in the handler.
    try {
        COSInfo info;
        info.osKind = COSInfo::kLinux;
        info.hasStub = true;
        bare.CreateOSThreadDetails(info);
        FAIL() << "made without the kernel's symbols";
    } catch (const OSThreadDetails::Error& error) {
        EXPECT_STREQ(error.what(), "Unable to evaulate expression");
    }
}

TEST_F(KorvaLinuxTasksTest, TasksComeAndGoAsTheKernelsListChanges) {
    Tasks(kKernel);
    const std::unique_ptr<OSThreadDetails> details = Details();
    details->ScanThreads();
    // Not the idle task, not the user process, not the leaving task; init whatever its memory.
    EXPECT_EQ(Events(), (std::vector<std::string>{Appeared(1, "init"), Appeared(2, "kthreadd"),
                                                  Appeared(3, "ksoftirqd/0")}));
    // Nothing changed in memory, so a second scan has nothing to report: only differences from the
    // previous scan are announced.
    details->ScanThreads();
    EXPECT_EQ(Events(), std::vector<std::string>{});

    // kthreadd leaves (state 4), ksoftirqd is taken off the list, a new kernel thread is put on.
    std::vector<Task> changed = kKernel;
    // The task stays linked in the list; its state alone makes it count as gone.
    changed[2].state = 4;
    changed[5] = {12, 1, 0, "kswapd0"};
    Tasks(changed);
    details->ScanThreads();
    // New tasks are reported before the withdrawn ones. Process 3 is gone because its place in the
    // list now holds process 12.
    EXPECT_EQ(Events(), (std::vector<std::string>{Appeared(12, "kswapd0"), Gone(2), Gone(3)}));
    details->ScanThreads();
    EXPECT_EQ(Events(), std::vector<std::string>{});
}

TEST_F(KorvaLinuxTasksTest, WalksWhoseLinksNeverLeadBackEnd) {
    // swapper -> init -> kthreadd -> init -> ...: the ring is broken.
    Tasks({{0, 0, 0, "swapper"}, {1, 1, 0, "init"}, {2, 1, 0, "kthreadd"}}, {1, 2, 1});
    // The links 1, 2, 1 never return to task 0, so a walk that stopped only at the first task
    // would not end. Each task is still announced once, although the loop passes it again.
    const std::unique_ptr<OSThreadDetails> details = Details();
    details->ScanThreads();
    EXPECT_EQ(Events(), (std::vector<std::string>{Appeared(1, "init"), Appeared(2, "kthreadd")}));
    // The walk for a process id the list does not hold ends too.
    details->SelectThread(99);
    // A zero address means that no task was found.
    EXPECT_EQ(dynamic_cast<LinuxThreadDetails&>(*details).selectedTask().value, 0u);
    // The failed search does not spoil the next one: a process that is in the broken list is still
    // found.
    details->SelectThread(2);
    EXPECT_EQ(dynamic_cast<LinuxThreadDetails&>(*details).selectedTask().value, TaskAt(2));
}

TEST_F(KorvaLinuxTasksTest, AWaitingTasksRegistersComeFromItsSavedContext) {
    Tasks(kKernel);
    // Each saved word carries its own index, so a value in the register block tells which word it
    // came from.
    std::vector<std::uint32_t> saved(30);
    for (std::uint32_t i = 0; i < saved.size(); ++i) {
        saved[i] = 0xC0DE0000u + i;
        // Index 2 is kthreadd, whose context pointer Tasks() set to kContexts + 0x200.
        Word(kContexts + 0x100 * 2 + 4 * i, saved[i]);
    }
    // The current task is deliberately not the one whose registers are read, so the two lookups
    // below cannot be confused.
    Word(places.current, static_cast<std::uint32_t>(TaskAt(1)));
    const std::unique_ptr<OSThreadDetails> first = Details();
    STPID id = thread.id();
    // The software thread number is the process id that selects the task, here kthreadd.
    id.softwareThread = 2;
    CThreadKorvaIP software(id, board.comms,
                            korva_test::Processor(0x1200, korva_test::KorvaCore(0x01020000)),
                            &board.target, &thread);
    bool softwareLoaded = false;
    // This thread is a separate object and gets the program's debug information attached for
    // itself.
    expr_test::AttachFixtureProgram(software, elf, softwareLoaded);
    ASSERT_TRUE(softwareLoaded);
    const std::unique_ptr<OSThreadDetails> details = first->CreateForThread(software);
    EXPECT_EQ(dynamic_cast<LinuxThreadDetails&>(*details).selectedTask().value, TaskAt(2));

    constexpr std::uint32_t kBlock = 392;
    std::vector<std::uint8_t> shorter(kBlock - 1, 0xEE);
    // A buffer one byte short of the block is refused and left untouched.
    EXPECT_FALSE(details->ReadThreadRegisters(2, shorter.data(), kBlock - 1));
    EXPECT_EQ(shorter, std::vector<std::uint8_t>(kBlock - 1, 0xEE));
    std::vector<std::uint8_t> block(kBlock, 0xEE);
    // Type 4 is answered with success, yet nothing is written into the block.
    EXPECT_TRUE(details->ReadThreadRegisters(4, block.data(), kBlock));
    EXPECT_EQ(block, std::vector<std::uint8_t>(kBlock, 0xEE));
    // Both types must give the same register block.
    for (const std::uint32_t type : {2u, 262u}) {
        std::vector<std::uint8_t> read(kBlock, 0xEE);
        ASSERT_TRUE(details->ReadThreadRegisters(type, read.data(), kBlock));
        std::map<std::size_t, std::uint32_t> words;
        // Only words that lost the filler are collected, so a word written where none is expected
        // shows up as an extra entry. No saved value equals the filler.
        for (std::size_t i = 0; i < kBlock / 4; ++i) {
            const std::uint32_t word = rtos_blocks::BlockWord(read.data(), i);
            if (word != 0xEEEEEEEEu) {
                words[i] = word;
            }
        }
        // Slot 97 is expected to be written as zero, which differs from being left alone.
        std::map<std::size_t, std::uint32_t> wanted{
            {96, saved[1]},  {97, 0},         {64, saved[22]}, {80, saved[23]},
            {65, saved[24]}, {81, saved[25]}, {66, saved[28]}, {82, saved[29]}};
        // Saved words 2 to 17 are pairs split over two banks: words 2 and 3 go to slots 0 and 32,
        // words 16 and 17 to slots 7 and 39.
        for (std::size_t i = 0; i < 8; ++i) {
            wanted[i] = saved[2 + 2 * i];
            wanted[32 + i] = saved[3 + 2 * i];
        }
        EXPECT_EQ(words, wanted) << type;
    }

    // The task in "current" is init.
    board.comms->status = 6;
    OSThreadRecord record;
    ASSERT_TRUE(details->GetCurrentThreadInfo(record));
    // The answer is init's process id, taken from the global, although this reader has kthreadd
    // selected.
    EXPECT_EQ(record.identifier, 1u);

    // A running thread tells no task.
    board.comms->status = KORVALinuxThreadDetails::kRunningStatus;
    CThreadKorvaIP running(korva_test::HardwareThread(2), board.comms,
                           korva_test::Processor(0x1200, korva_test::KorvaCore(0x01020000)),
                           &board.target, nullptr);
    bool runningLoaded = false;
    expr_test::AttachFixtureProgram(running, elf, runningLoaded);
    ASSERT_TRUE(runningLoaded);
    OSThreadRecord none;
    // A value no task has, to show that a refused question leaves the record as it was.
    none.identifier = 77;
    EXPECT_FALSE(first->CreateForThread(running)->GetCurrentThreadInfo(none));
    EXPECT_EQ(none.identifier, 77u);
}

// Repeats the setup over a program whose name member is wider than the reader accepts.
class KorvaLinuxWideNameTest : public KorvaLinuxTasksTest {
protected:
    KorvaLinuxWideNameTest() : KorvaLinuxTasksTest("korva_linux_tasks_wide_comm_le") {}
};

TEST_F(KorvaLinuxWideNameTest, ANameMemberBeyondTheBoundReadsNoText) {
    // Makes sure the fixture program really exceeds the bound; otherwise the test would prove
    // nothing.
    ASSERT_GT(places.commBytes, static_cast<std::uint64_t>(LinuxThreadDetails::kMaxMemberBytes));
    Tasks({{0, 0, 0, "swapper"}, {2, 1, 0, "kthreadd"}});
    const std::unique_ptr<OSThreadDetails> details = Details();
    details->ScanThreads();
    // The task is still announced, but without its name, although the text "kthreadd" is there in
    // memory.
    EXPECT_EQ(Events(), std::vector<std::string>{Appeared(2, "")});
}

} // namespace
