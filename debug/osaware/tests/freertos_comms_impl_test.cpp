/*
 * Runs the FreeRTOS plug-in against a kernel laid out word by word in the memory of a test target.
 * The fixture installs FreeRTOSImage as the evaluator, so the expressions the plug-in asks are
 * answered from that same memory, and a test changes the kernel simply by writing words. One group
 * of tests calls Stop to make the plug-in walk the task lists and then checks its thread table;
 * the other puts recognisable words in a saved context and checks which block word each one
 * reaches, and the way back.
 */
#include "debug/osaware/freertos_comms_impl.h"

#include "debug/comms/comms_notification.h"
#include "debug/osaware/rtos_comms.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/tests/support/freertos_frame_words.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Where the test lays the kernel out in the target's memory (32-bit).
constexpr std::uint64_t kCurrentTcb = 0x100;
// The ready lists are an array of three 20-byte lists at 0x200, 0x214 and 0x228. The array ends at
// 0x23C, clear of the pending list.
constexpr std::uint64_t kReadyLists = 0x200;
constexpr std::uint64_t kReadyListCount = 3;
constexpr std::uint64_t kPendingList = 0x300;
// The two delayed lists are reached through pointer variables, unlike the pending and suspended
// lists, which are objects themselves. A test can therefore null the pointer and leave the list
// behind it intact.
constexpr std::uint64_t kDelayedPointer = 0x320;
constexpr std::uint64_t kOverflowPointer = 0x324;
constexpr std::uint64_t kDelayedList = 0x340;
constexpr std::uint64_t kOverflowList = 0x360;
constexpr std::uint64_t kSuspendedList = 0x380;

// xLIST, xLIST_ITEM and the control block as the kernel's 32-bit build has them.
constexpr std::uint64_t kListSize = 20;
constexpr std::uint64_t kListCount = 0;
// The list's end marker is an item embedded at offset 8, and an item's next link is at offset 4,
// which makes 12.
constexpr std::uint64_t kListEndNext = 12;
constexpr std::uint64_t kItemNext = 4;
constexpr std::uint64_t kItemOwner = 12;
constexpr std::uint64_t kTopOfStack = 0;
// The state item sits inside the control block, so list links point at the task's address plus 4.
// For the task at 0x1000 the item is at 0x1004 and its owner word at 0x1010.
constexpr std::uint64_t kStateItem = 4;
constexpr std::uint64_t kTaskName = 52;
constexpr std::uint64_t kTaskNameBytes = 16;
// The name is the last member: 52 + 16 = 68.
constexpr std::uint64_t kBlockSize = 68;

// The generic MIPS port's saved context: one word per member, in this order.
const std::vector<std::string>& GpctxMembers() {
    // The position in this list is the member's word index in the saved context: "at" is word 0,
    // "s[0]" word 15, "lo" word 31, "hi" word 32, "epc" word 33 and "status" word 34. The 35
    // members make a context of 140 bytes.
    static const std::vector<std::string> members = [] {
        std::vector<std::string> names{"at", "v[0]", "v[1]"};
        for (int i = 0; i < 4; ++i) {
            names.push_back("a[" + std::to_string(i) + "]");
        }
        for (int i = 0; i < 8; ++i) {
            names.push_back("t[" + std::to_string(i) + "]");
        }
        for (int i = 0; i < 8; ++i) {
            names.push_back("s[" + std::to_string(i) + "]");
        }
        for (const char* name : {"t2[0]", "t2[1]", "k[0]", "k[1]", "gp", "sp", "fp", "ra", "lo",
                                 "hi", "epc", "status"}) {
            names.push_back(name);
        }
        return names;
    }();
    return members;
}

RtosValue Refused(const std::string& text) {
    RtosValue value;
    value.error = "no value for " + text;
    return value;
}

RtosValue Number(std::uint64_t number) {
    RtosValue value;
    value.number = number;
    value.typeSize = 4;
    return value;
}

RtosValue Pointer(std::uint64_t number) {
    RtosValue value = Number(number);
    value.pointer = true;
    return value;
}

// An evaluator that answers the kernel expressions of the FreeRTOS plug-in from the target's
// memory, as a C evaluator over the kernel's types would: every member is read where the
// kernel's layout puts it, and every text it is asked is kept.
class FreeRTOSImage : public RtosExpressions {
public:
    std::vector<std::string> asked;
    // Globals that the program does not have.
    std::set<std::string> missing;

    // Each regular expression must match the whole text, so the tests also fix how the plug-in
    // spells its expressions; a text that fits no form is refused at the end. The radix is ignored
    // because the addresses accepted here carry their 0x prefix.
    RtosValue Evaluate(CGenericThread& thread, const std::string& text, std::int32_t) override {
        asked.push_back(text);
        // The address must have exactly eight lower-case hex digits. "((struct xLIST_ITEM
        // *)0x00001004)->pvOwner" reads the word at 0x1004 + 12 = 0x1010.
        static const std::regex member(R"(\(\(struct (\w+) \*\) ?0x([0-9a-f]{8})\)->(\w+))");
        // A list may be named in three ways: as a plain global, as an element such as
        // pxReadyTasksLists[2], or through a pointer as (*pxDelayedTaskList). ListAddress resolves
        // the captured part.
        static const std::regex listPart(
            R"((\w+|\w+\[\d+\]|\(\*\w+\))\.(uxNumberOfItems|xListEnd\.pxNext))");
        // The member is captured with .+ rather than \w+ because names such as v[0] contain
        // brackets.
        static const std::regex offset(R"(\(unsigned long\)&\(\(struct gpctx \*\) 0\)->(.+))");
        static const std::regex memberSize(R"(sizeof\(\(\(struct gpctx \*\) 0\)->(.+)\))");
        std::smatch found;
        if (std::regex_match(text, found, member)) {
            const std::uint64_t at = std::stoull(found[2].str(), nullptr, 16);
            const std::string type = found[1].str();
            const std::string name = found[3].str();
            if (type == "tskTaskControlBlock" && name == "pcTaskName") {
                RtosValue value = Number(at + kTaskName);
                value.array = true;
                value.typeSize = kTaskNameBytes;
                // A name that fills all 16 bytes has no terminating zero, so the member's size
                // ends the loop as well as a zero byte does.
                for (std::uint64_t i = 0; i < kTaskNameBytes; ++i) {
                    const std::uint8_t c = Byte(thread, at + kTaskName + i);
                    if (c == 0) {
                        break;
                    }
                    value.text += static_cast<char>(c);
                }
                return value;
            }
            const std::map<std::pair<std::string, std::string>, std::uint64_t> members = {
                {{"tskTaskControlBlock", "pxTopOfStack"}, kTopOfStack},
                {{"xLIST_ITEM", "pvOwner"}, kItemOwner},
                {{"xLIST_ITEM", "pxNext"}, kItemNext},
            };
            const auto place = members.find({type, name});
            if (place == members.end()) {
                return Refused(text);
            }
            return Pointer(Word(thread, at + place->second));
        }
        if (std::regex_match(text, found, listPart)) {
            std::uint64_t list = 0;
            if (!ListAddress(thread, found[1].str(), list)) {
                return Refused(text);
            }
            return found[2].str() == "uxNumberOfItems" ? Number(Word(thread, list + kListCount))
                                                       : Pointer(Word(thread, list + kListEndNext));
        }
        if (text == "sizeof(pxReadyTasksLists) / sizeof(struct xLIST)") {
            return missing.count("pxReadyTasksLists") != 0 ? Refused(text)
                                                           : Number(kReadyListCount);
        }
        if (text == "pxCurrentTCB" || text == "pxDelayedTaskList" ||
            text == "pxOverflowDelayedTaskList") {
            if (missing.count(text) != 0) {
                return Refused(text);
            }
            // The pointers are fetched from target memory for each question, so a test that
            // overwrites one of these words changes the next walk without touching the evaluator.
            const std::uint64_t at = text == "pxCurrentTCB"        ? kCurrentTcb
                                     : text == "pxDelayedTaskList" ? kDelayedPointer
                                                                   : kOverflowPointer;
            return Pointer(Word(thread, at));
        }
        if (text == "sizeof(struct gpctx)") {
            return Number(GpctxMembers().size() * 4);
        }
        if (text == "sizeof(struct tskTaskControlBlock)") {
            return Number(kBlockSize);
        }
        // When the offset form matches, the second match is skipped, which leaves the captured
        // member name in found for the loop below. For "s[0]" the offset form gives 15 * 4 = 60
        // and the sizeof form gives 4.
        const bool isOffset = std::regex_match(text, found, offset);
        if (isOffset || std::regex_match(text, found, memberSize)) {
            const auto& names = GpctxMembers();
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (names[i] == found[1].str()) {
                    return Number(isOffset ? i * 4 : 4);
                }
            }
        }
        return Refused(text);
    }

    // Counts the asked texts that contain the part, each at most once. Tests use it to show that
    // an expression was asked exactly once or not at all.
    std::size_t Count(const std::string& part) const {
        std::size_t count = 0;
        for (const std::string& text : asked) {
            count += text.find(part) != std::string::npos ? 1 : 0;
        }
        return count;
    }

private:
    // Finds where a list lies, or returns false so that the caller refuses the expression. Element
    // 2 of the ready lists is at 0x200 + 2 * 20 = 0x228, and an index of 3 or more is refused. A
    // missing pxReadyTasksLists is not checked here: it shows in the refused element count that
    // Evaluate answers.
    bool ListAddress(CGenericThread& thread, const std::string& text, std::uint64_t& list) {
        static const std::regex element(R"((\w+)\[(\d+)\])");
        static const std::regex through(R"(\(\*(\w+)\))");
        std::smatch found;
        const std::map<std::string, std::uint64_t> lists = {
            {"xPendingReadyList", kPendingList},
            {"xSuspendedTaskList", kSuspendedList},
        };
        if (std::regex_match(text, found, element) && found[1].str() == "pxReadyTasksLists") {
            const std::uint64_t index = std::stoull(found[2].str());
            list = kReadyLists + index * kListSize;
            return index < kReadyListCount;
        }
        if (std::regex_match(text, found, through)) {
            const std::string name = found[1].str();
            if (missing.count(name) != 0 ||
                (name != "pxDelayedTaskList" && name != "pxOverflowDelayedTaskList")) {
                return false;
            }
            // The pointer variable is read first and the list is where it points. A null pointer
            // has no list, so dereferencing it is refused instead of reading a list at address 0.
            list = Word(thread, name == "pxDelayedTaskList" ? kDelayedPointer : kOverflowPointer);
            return list != 0;
        }
        const auto plain = lists.find(text);
        if (plain == lists.end() || missing.count(text) != 0) {
            return false;
        }
        list = plain->second;
        return true;
    }

    static std::uint8_t Byte(CGenericThread& thread, std::uint64_t at) {
        std::uint8_t byte = 0;
        thread.ReadMemoryChecked(TargetAddress(at, thread.addressKind()), 1, &byte,
                                 MemoryAccessOptions());
        return byte;
    }

    static std::uint64_t Word(CGenericThread& thread, std::uint64_t at) {
        std::uint8_t bytes[4] = {};
        thread.ReadMemoryChecked(TargetAddress(at, thread.addressKind()), 4, bytes,
                                 MemoryAccessOptions());
        // Decoded in the thread's byte order, the one the fixture's Word encodes with, so the
        // kernel image reads back the same on a target of either order.
        return rtos_blocks::FrameWord(bytes, 0, RTOSCommsImpl::TargetIsBigEndian(thread));
    }
};

// The plug-in with its port's layout fixed by the test, as the program's port file would.
class LaidOutFreeRTOS : public FreeRTOSCommsImpl {
public:
    LaidOutFreeRTOS(CGenericThread& thread, PortLayout layout) : FreeRTOSCommsImpl(thread) {
        UseLayout(layout);
    }
};

using Layout = FreeRTOSCommsImpl::PortLayout;

// The evaluator is one slot for the whole program, so the fixture installs its image on
// construction and puts the previous evaluator back on destruction; otherwise later tests would be
// answered by this one's image.
class FreeRTOSKernelTest : public ::testing::Test {
protected:
    FreeRTOSKernelTest() : previous(SetRtosExpressions(image)) {
        board.target.MapAllMemory();
        board.target.SetNotifier(&notifier);
        // Only notifications of kind kAppeared are kept, each as the software-thread number, a
        // space and the notification's text. Their order is the order in which the plug-in
        // announced the tasks.
        notifier.SetCallback([this](const STPID& id, APPNOTIFY kind, const CNotifyParmeter& p) {
            if (static_cast<std::uint32_t>(kind) == kAppeared) {
                appeared.push_back(std::to_string(id.softwareThread) + " " + p.text);
            }
            return 0;
        });
        core().SetRunState(1);
    }
    ~FreeRTOSKernelTest() override { SetRtosExpressions(previous); }

    static constexpr std::uint32_t kAppeared = 15;

    CGenericThread& core() { return *board.target.GetThread(0); }
    bool big() { return RTOSCommsImpl::TargetIsBigEndian(core()); }

    void Word(std::uint64_t at, std::uint32_t value) {
        std::uint8_t bytes[4];
        rtos_blocks::SetFrameWord(bytes, 0, value, big());
        board.comms->PutBytes(at, {bytes, bytes + 4});
    }
    // Reads through the plug-in's own memory service. A failed read is reported as a test failure,
    // but the test goes on.
    std::uint32_t ReadWord(std::uint64_t at) {
        std::uint8_t bytes[4] = {};
        EXPECT_TRUE(RTOSCommsImpl::ReadThreadMemory(core(), TargetAddress(at, core().addressKind()),
                                                    4, bytes));
        return rtos_blocks::FrameWord(bytes, 0, big());
    }

    // A control block with its name and saved stack pointer; its state item is owned by it.
    void Task(std::uint64_t at, const std::string& name, std::uint32_t stack) {
        std::vector<std::uint8_t> text(name.begin(), name.end());
        // Pads a short name with zeros up to the member's 16 bytes and cuts a longer one there, so
        // the name never runs past the end of the block.
        text.resize(kTaskNameBytes, 0);
        board.comms->PutBytes(at + kTaskName, text);
        Word(at + kTopOfStack, stack);
        Word(at + kStateItem + kItemOwner, static_cast<std::uint32_t>(at));
    }
    // A list of the tasks' state items linked in order, the last back to the list's end; the
    // count is the kernel's word, which may say otherwise.
    void List(std::uint64_t list, const std::vector<std::uint64_t>& tasks, std::uint32_t count) {
        Word(list + kListCount, count);
        // An empty list's end marker links to itself. For the tasks 0x1100 and 0x1200 on the list
        // at 0x228, the end marker is at 0x230, the word at 0x234 holds 0x1104, the one at 0x1108
        // holds 0x1204, and the one at 0x1208 holds 0x230.
        const std::uint64_t end = list + 8;
        Word(list + kListEndNext, static_cast<std::uint32_t>(tasks.empty() ? end : tasks[0] + 4));
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            const std::uint64_t next = i + 1 < tasks.size() ? tasks[i + 1] + kStateItem : end;
            Word(tasks[i] + kStateItem + kItemNext, static_cast<std::uint32_t>(next));
        }
    }
    // Four tasks: one running, two ready at different priorities, one delayed; the other lists
    // empty.
    void FourTasks() {
        Task(0x1000, "idle", 0x5000);
        Task(0x1100, "producer", 0x6000);
        Task(0x1200, "consumer", 0x7000);
        Task(0x1300, "logger", 0x8000);
        // The producer is both the current task and an item of the third ready list, so a walk
        // meets it twice while the thread table must hold it once.
        Word(kCurrentTcb, 0x1100);
        List(kReadyLists, {0x1000}, 1);
        List(kReadyLists + kListSize, {}, 0);
        List(kReadyLists + 2 * kListSize, {0x1100, 0x1200}, 2);
        List(kPendingList, {}, 0);
        Word(kDelayedPointer, kDelayedList);
        Word(kOverflowPointer, kOverflowList);
        List(kDelayedList, {0x1300}, 1);
        List(kOverflowList, {}, 0);
        List(kSuspendedList, {}, 0);
    }

    void Stop(RTOSCommsImpl& plugin) {
        // Going through the running state makes the following status query for the core count as a
        // new stop and walk the task lists again. Without it a second call would find the list
        // already read. The ASSERT below leaves only this helper when it fails, not the calling
        // test.
        plugin.SetRunState(true);
        std::uint32_t status = 0;
        ASSERT_TRUE(plugin.GetThreadStatus(core().id(), status));
    }

    // Keyed by control-block address, so the expected tables do not depend on the thread numbers.
    // The value is the context address, which for these tasks is the saved top of stack.
    std::map<std::uint64_t, std::uint64_t> Tasks(const RTOSCommsImpl& plugin) {
        std::map<std::uint64_t, std::uint64_t> tasks;
        for (const auto& [id, entry] : plugin.threads()) {
            tasks[entry.task.value] = entry.context.value;
        }
        return tasks;
    }

    // Must stay declared before previous: members are constructed in declaration order, and
    // previous is initialised by installing this image.
    std::shared_ptr<FreeRTOSImage> image = std::make_shared<FreeRTOSImage>();
    std::shared_ptr<RtosExpressions> previous;
    xq_test::one_core_target board;
    TargetNotifier notifier;
    std::vector<std::string> appeared;
};

TEST_F(FreeRTOSKernelTest, EveryListIsWalkedAndTasksAreNamedFromTheirBlocks) {
    FourTasks();
    LaidOutFreeRTOS plugin(core(), Layout::Pic32Mz);
    Stop(plugin);
    // The running task first, then the lists in the kernel's order.
    EXPECT_EQ(appeared, (std::vector<std::string>{
                            "1 FreeRTOS Task 1: producer", "2 FreeRTOS Task 2: idle",
                            "3 FreeRTOS Task 3: consumer", "4 FreeRTOS Task 4: logger"}));
    EXPECT_EQ(Tasks(plugin),
              (std::map<std::uint64_t, std::uint64_t>{
                  {0x1000, 0x5000}, {0x1100, 0x6000}, {0x1200, 0x7000}, {0x1300, 0x8000}}));
    EXPECT_EQ(plugin.GetCurrentTaskAddress(core().id()).value, 0x1100u);
    // Every list and array element was asked for its count.
    for (const char* list : {"pxReadyTasksLists[0]", "pxReadyTasksLists[1]", "pxReadyTasksLists[2]",
                             "xPendingReadyList", "(*pxDelayedTaskList)",
                             "(*pxOverflowDelayedTaskList)", "xSuspendedTaskList"}) {
        EXPECT_EQ(image->Count(std::string(list) + ".uxNumberOfItems"), 1u) << list;
    }

    // The delayed task wakes and leaves; the next walk drops it.
    List(kDelayedList, {}, 0);
    // Emptied so that the check after the second stop sees only new announcements; the three tasks
    // that remain are already known and must not be announced again.
    appeared.clear();
    Stop(plugin);
    EXPECT_EQ(Tasks(plugin), (std::map<std::uint64_t, std::uint64_t>{
                                 {0x1000, 0x5000}, {0x1100, 0x6000}, {0x1200, 0x7000}}));
    EXPECT_TRUE(appeared.empty());
}

TEST_F(FreeRTOSKernelTest, ANullCurrentTaskIsRecordedAndANullDelayedListSkipped) {
    FourTasks();
    Word(kCurrentTcb, 0);
    Word(kDelayedPointer, 0);
    LaidOutFreeRTOS plugin(core(), Layout::Pic32Mz);
    Stop(plugin);
    const TargetAddress current = plugin.GetCurrentTaskAddress(core().id());
    EXPECT_EQ(current.value, 0u);
    // The kind shows that the null pointer was recorded as an address of the core, since an
    // address that was never set would have all its fields 0.
    EXPECT_EQ(current.kind, core().addressKind());
    // The running task is still found in its ready list; the delayed one is not.
    EXPECT_EQ(Tasks(plugin), (std::map<std::uint64_t, std::uint64_t>{
                                 {0x1000, 0x5000}, {0x1100, 0x6000}, {0x1200, 0x7000}}));
    // The plug-in must look at the pointer's value before it builds any expression through it. The
    // overflow list's own pointer is still set, so that list is asked for its count as usual.
    EXPECT_EQ(image->Count("(*pxDelayedTaskList)"), 0u);
    EXPECT_EQ(image->Count("(*pxOverflowDelayedTaskList).uxNumberOfItems"), 1u);
}

TEST_F(FreeRTOSKernelTest, AMissingListIsSkippedAndTheOthersAreWalked) {
    FourTasks();
    image->missing = {"pxReadyTasksLists", "pxCurrentTCB"};
    LaidOutFreeRTOS plugin(core(), Layout::Pic32Mz);
    Stop(plugin);
    // Idle, producer and consumer are reachable only through the two missing symbols, so the
    // logger on the delayed list is the one task left.
    EXPECT_EQ(Tasks(plugin), (std::map<std::uint64_t, std::uint64_t>{{0x1300, 0x8000}}));
    // Without the kernel's lists at all, every task goes.
    image->missing = {"pxReadyTasksLists", "pxCurrentTCB", "pxDelayedTaskList"};
    // The pending, overflow and suspended lists still answer but are empty. The walk reports no
    // task, and the logger known from the stop before must be dropped.
    Stop(plugin);
    EXPECT_TRUE(plugin.threads().empty());
}

TEST_F(FreeRTOSKernelTest, AListWalkEndsAtItsCountAtAnItemSeenBeforeAndAtTheBound) {
    LaidOutFreeRTOS plugin(core(), Layout::Pic32Mz);
    // With the current task and both delayed pointers null and the other lists empty, each task
    // found below comes from the suspended list, so the counts measure that one walk.
    Word(kCurrentTcb, 0);
    Word(kDelayedPointer, 0);
    Word(kOverflowPointer, 0);
    for (std::uint64_t list : {kReadyLists, kReadyLists + kListSize, kReadyLists + 2 * kListSize,
                               kPendingList, kSuspendedList}) {
        List(list, {}, 0);
    }
    // Each case gives the count word the list claims, the number of tasks really linked, and what
    // the walk should yield. The third links 4096 + 10 = 4106 tasks, of which 4096 are to be
    // registered.
    struct Case {
        const char* what;
        std::uint32_t count;
        // The tasks on the list, linked in a circle (the last to the first) when looped.
        std::uint64_t tasks;
        bool looped;
        std::size_t registered;
        // The number of pvOwner reads expected. It shows that the walk stops before it reads an
        // excess item, where the table's size alone would not reveal an item read twice.
        std::size_t owners;
    } cases[] = {
        // Links that run on past the count: only the count's items.
        {"count 2 of 4", 2, 4, false, 2, 2},
        // A circle of three with a count far beyond it: each item once.
        {"circle of 3, count 1000000", 1000000, 3, true, 3, 3},
        // A chain longer than any kernel's task count: the walk ends at its bound.
        {"chain beyond the bound", 0xFFFFFFFF, TaskWalkBound::kMaxTasks + 10, false,
         TaskWalkBound::kMaxTasks, TaskWalkBound::kMaxTasks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint64_t> tasks;
        for (std::uint64_t i = 0; i < c.tasks; ++i) {
            // The step of 0x100 leaves room for the 68-byte block. The cases reuse the same
            // addresses and the same plug-in, so a task left over from a longer earlier walk would
            // make the table's size wrong.
            const std::uint64_t at = 0x100000 + i * 0x100;
            Task(at, "t" + std::to_string(i), static_cast<std::uint32_t>(0x900000 + i * 0x100));
            tasks.push_back(at);
        }
        List(kSuspendedList, tasks, c.count);
        if (c.looped) {
            // Replaces the link that List pointed at the end marker, closing the circle from the
            // last task's state item to the first one's. The end marker is then never reached.
            Word(tasks.back() + kStateItem + kItemNext,
                 static_cast<std::uint32_t>(tasks.front() + kStateItem));
        }
        image->asked.clear();
        Stop(plugin);
        EXPECT_EQ(plugin.threads().size(), c.registered);
        EXPECT_EQ(image->Count("->pvOwner"), c.owners);
        for (std::size_t i = 0; i < c.registered; ++i) {
            EXPECT_EQ(Tasks(plugin).count(tasks[i]), 1u) << i;
        }
    }
}

// A PIC32 frame of distinct words at the context address: word i holds 0xA0000000 + i.
constexpr std::uint64_t kFrame = 0x20000;
// Every word differs, so a wrong value names the frame word it came from: 0xA000001F is word 31.
constexpr std::uint32_t FrameValue(std::size_t word) {
    return 0xA0000000u + static_cast<std::uint32_t>(word);
}

struct FrameCase {
    Layout layout;
    FreeRTOSCommsImpl::FrameShape shape;
};
const FrameCase kFrames[] = {
    {Layout::Pic32Mz, FreeRTOSCommsImpl::kPic32MzFrame},
    {Layout::Pic32Mx, FreeRTOSCommsImpl::kPic32MxFrame},
};

// The result maps a word of the general block to the frame word it is loaded from. The two PIC32
// shapes supply their own places for EPC and Status.
std::map<std::size_t, std::size_t> GeneralWords(const FreeRTOSCommsImpl::FrameShape& shape) {
    return xq_test::pic32_general_words(shape.epcWord, shape.statusWord);
}

TEST_F(FreeRTOSKernelTest, Pic32FramesFillTheGeneralBlockWordByWord) {
    for (const FrameCase& c : kFrames) {
        SCOPED_TRACE(c.shape.bytes);
        // Forty words are written whichever frame is tested, so that the words past the frame's
        // end can be checked for stray stores.
        for (std::size_t w = 0; w < 40; ++w) {
            Word(kFrame + w * 4, FrameValue(w));
        }
        LaidOutFreeRTOS plugin(core(), c.layout);
        const STPID task = core().id();
        const TargetAddress context(kFrame, core().addressKind());
        // The block has 39 words (156 bytes), one more than the 38 of a general block. The fill
        // pattern must survive in each word that the frame has no value for.
        std::vector<std::uint32_t> block(39, 0x5A5A5A5A);
        ASSERT_TRUE(plugin.ReadThreadRegisters(core(), task, context, 0, 156, block.data()));
        const auto words = GeneralWords(c.shape);
        for (std::size_t i = 0; i < block.size(); ++i) {
            const auto from = words.find(i);
            EXPECT_EQ(block[i], from == words.end() ? 0x5A5A5A5Au : FrameValue(from->second))
                << "block word " << i;
        }

        // A write puts every mapped word back and the EPC from its own word, not the pc's.
        std::vector<std::uint32_t> written(39);
        for (std::size_t i = 0; i < written.size(); ++i) {
            written[i] = 0xC0000000u + static_cast<std::uint32_t>(i);
        }
        ASSERT_TRUE(plugin.WriteThreadRegisters(core(), task, context, 0, 156, written.data()));
        for (std::size_t w = 0; w < 40; ++w) {
            // A frame word keeps its old value unless a block word maps to it. Block words 34 (pc)
            // and 37 (EPC) both belong to the EPC's frame word; leaving out 34 expects the value
            // of 37 there.
            std::uint32_t expected = FrameValue(w);
            for (const auto& [reg, frameWord] : words) {
                if (frameWord == w && reg != 34) {
                    expected = written[reg];
                }
            }
            // Words past the frame's size must be untouched. The PIC32MX frame of 132 bytes has 33
            // words, so words 33 to 39 are checked this way.
            if (w >= c.shape.bytes / 4) {
                expected = FrameValue(w);
            }
            EXPECT_EQ(ReadWord(kFrame + w * 4), expected) << "frame word " << w;
        }
        // Only the pc changed: the task still resumes where its EPC says.
        std::vector<std::uint32_t> again(39, 0);
        ASSERT_TRUE(plugin.ReadThreadRegisters(core(), task, context, 0, 156, again.data()));
        again[34] = 0x12345678;
        ASSERT_TRUE(plugin.WriteThreadRegisters(core(), task, context, 0, 156, again.data()));
        // The expected value is 0xC0000025, stored by the full write above, and not the 0x12345678
        // just put in the pc's word.
        EXPECT_EQ(ReadWord(kFrame + c.shape.epcWord * 4), written[37]);
    }
}

TEST_F(FreeRTOSKernelTest, DspBlocksAreThePic32MzFramesOnly) {
    for (std::size_t w = 0; w < 40; ++w) {
        Word(kFrame + w * 4, FrameValue(w));
    }
    const TargetAddress context(kFrame, core().addressKind());
    LaidOutFreeRTOS mz(core(), Layout::Pic32Mz);
    std::vector<std::uint32_t> dsp(7, 0);
    ASSERT_TRUE(mz.ReadThreadRegisters(core(), core().id(), context, 5, 28, dsp.data()));
    // The block takes frame words 31 to 36 with each pair exchanged, then word 37: block word 0 is
    // frame word 32 and block word 1 is frame word 31. A plain copy of the seven words would fail
    // here.
    EXPECT_EQ(dsp, (std::vector<std::uint32_t>{FrameValue(32), FrameValue(31), FrameValue(34),
                                               FrameValue(33), FrameValue(36), FrameValue(35),
                                               FrameValue(37)}));
    const std::vector<std::uint32_t> put{1, 2, 3, 4, 5, 6, 7};
    // Storing applies the same exchange in reverse, so the 1 in block word 0 lands in frame word
    // 32 and the 2 in block word 1 in frame word 31.
    ASSERT_TRUE(mz.WriteThreadRegisters(core(), core().id(), context, 5, 28, put.data()));
    EXPECT_EQ((std::vector<std::uint32_t>{ReadWord(kFrame + 31 * 4), ReadWord(kFrame + 32 * 4),
                                          ReadWord(kFrame + 33 * 4), ReadWord(kFrame + 34 * 4),
                                          ReadWord(kFrame + 35 * 4), ReadWord(kFrame + 36 * 4),
                                          ReadWord(kFrame + 37 * 4)}),
              (std::vector<std::uint32_t>{2, 1, 4, 3, 6, 5, 7}));
    // The words on either side of the seven must not change.
    EXPECT_EQ(ReadWord(kFrame + 30 * 4), FrameValue(30));
    EXPECT_EQ(ReadWord(kFrame + 38 * 4), FrameValue(38));

    LaidOutFreeRTOS mx(core(), Layout::Pic32Mx);
    std::vector<std::uint32_t> untouched(7, 0x77);
    EXPECT_FALSE(mx.ReadThreadRegisters(core(), core().id(), context, 5, 28, untouched.data()));
    EXPECT_FALSE(mx.WriteThreadRegisters(core(), core().id(), context, 5, 28, put.data()));
    EXPECT_EQ(untouched, std::vector<std::uint32_t>(7, 0x77));
    // The 2 is what the PIC32MZ write left there; the refused PIC32MX write, made with the same
    // values, must not have touched the frame.
    EXPECT_EQ(ReadWord(kFrame + 31 * 4), 2u);
}

// What each block kind answers on each layout: a read of kinds without a block succeeds
// without data, a block kind the layout has no words for fails.
TEST_F(FreeRTOSKernelTest, EachKindAnswersAsItsLayoutSays) {
    // The answers for reading and writing are listed apart because they differ. The MIPS layout
    // refuses to read kind 1 but accepts a write of it, and the PIC32MZ layout answers the other
    // way round for kind 2.
    struct Row {
        Layout layout;
        std::uint32_t kind;
        bool read;
        bool write;
    } rows[] = {
        {Layout::Pic32Mz, 1, false, false}, {Layout::Pic32Mz, 2, true, false},
        {Layout::Pic32Mz, 9, true, false},  {Layout::Pic32Mz, 3, false, false},
        {Layout::Pic32Mx, 6, true, false},  {Layout::Pic32Mx, 5, false, false},
        {Layout::Mips, 1, false, true},     {Layout::Mips, 2, true, true},
        {Layout::Mips, 5, false, true},     {Layout::Mips, 9, false, true},
        {Layout::Mips, 3, false, false},    {Layout::Mips, 10, false, false},
        {Layout::None, 0, false, false},    {Layout::None, 2, false, false},
        {Layout::None, 5, false, false},
    };
    for (std::size_t w = 0; w < 40; ++w) {
        Word(kFrame + w * 4, FrameValue(w));
    }
    const TargetAddress context(kFrame, core().addressKind());
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(static_cast<int>(row.layout)) + " kind " +
                     std::to_string(row.kind));
        LaidOutFreeRTOS plugin(core(), row.layout);
        std::vector<std::uint32_t> block(39, 0x33);
        EXPECT_EQ(
            plugin.ReadThreadRegisters(core(), core().id(), context, row.kind, 156, block.data()),
            row.read);
        // Checked for every row, so a read that answers true must also leave the buffer as it was.
        // The frame check below does the same for writes that answer true without storing.
        EXPECT_EQ(block, std::vector<std::uint32_t>(39, 0x33));
        EXPECT_EQ(
            plugin.WriteThreadRegisters(core(), core().id(), context, row.kind, 156, block.data()),
            row.write);
        for (std::size_t w = 0; w < 40; ++w) {
            EXPECT_EQ(ReadWord(kFrame + w * 4), FrameValue(w)) << w;
        }
    }
}

// A block too short for every word its layout uses is neither filled nor stored.
TEST_F(FreeRTOSKernelTest, ABlockShorterThanItsLayoutIsRefused) {
    for (std::size_t w = 0; w < 40; ++w) {
        Word(kFrame + w * 4, FrameValue(w));
    }
    const TargetAddress context(kFrame, core().addressKind());
    struct Row {
        Layout layout;
        std::uint32_t kind;
        // The smallest size accepted: 38 words of 4 bytes make 152 for the general block, and 7
        // words make 28 for the DSP block.
        std::uint16_t enough;
    } rows[] = {
        {Layout::Pic32Mz, 0, 152},
        {Layout::Pic32Mx, 0, 152},
        {Layout::Pic32Mz, 5, 28},
        {Layout::Mips, 0, 152},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(static_cast<int>(row.layout)) + " kind " +
                     std::to_string(row.kind));
        LaidOutFreeRTOS plugin(core(), row.layout);
        // The buffer is really larger than the size passed, so a layout that ignored the size
        // would overwrite the 0xEE bytes and be noticed instead of running past the end.
        std::vector<std::uint8_t> block(row.enough + 8, 0xEE);
        EXPECT_FALSE(plugin.ReadThreadRegisters(core(), core().id(), context, row.kind,
                                                static_cast<std::uint16_t>(row.enough - 4),
                                                block.data()));
        EXPECT_EQ(block, std::vector<std::uint8_t>(row.enough + 8, 0xEE));
        EXPECT_FALSE(plugin.WriteThreadRegisters(core(), core().id(), context, row.kind,
                                                 static_cast<std::uint16_t>(row.enough - 4),
                                                 block.data()));
        for (std::size_t w = 0; w < 40; ++w) {
            EXPECT_EQ(ReadWord(kFrame + w * 4), FrameValue(w)) << w;
        }
        // The exact size holds the layout.
        EXPECT_TRUE(plugin.ReadThreadRegisters(core(), core().id(), context, row.kind, row.enough,
                                               block.data()));
    }
}

// A PIC32MX frame saved at the top of memory: its 132 bytes are all there is.
TEST_F(FreeRTOSKernelTest, APic32MxFrameAtTheTopOfMemoryIsRead) {
    const std::uint64_t top = 0x40000;
    // 0x40000 less 132 bytes is 0x3FF7C, so the frame's last word ends exactly where the unmapped
    // range begins. Reading even one word more than the frame has would fail.
    const std::uint64_t context = top - FreeRTOSCommsImpl::kPic32MxFrame.bytes;
    for (std::size_t w = 0; w < FreeRTOSCommsImpl::kPic32MxFrame.bytes / 4; ++w) {
        Word(context + w * 4, FrameValue(w));
    }
    board.comms->unmapped.emplace_back(top, top + 0x1000);
    LaidOutFreeRTOS plugin(core(), Layout::Pic32Mx);
    const TargetAddress at(context, core().addressKind());
    std::vector<std::uint32_t> block(39, 0);
    ASSERT_TRUE(plugin.ReadThreadRegisters(core(), core().id(), at, 0, 156, block.data()));
    EXPECT_EQ(block[29], FrameValue(0));
    EXPECT_EQ(block[34], FrameValue(31));
    // Status is word 32, the last of the frame, so this value and the write below prove that the
    // whole frame is reached right up to the boundary.
    EXPECT_EQ(block[35], FrameValue(32));
    block[35] = 0x1234;
    ASSERT_TRUE(plugin.WriteThreadRegisters(core(), core().id(), at, 0, 156, block.data()));
    EXPECT_EQ(ReadWord(context + 32 * 4), 0x1234u);
    // The PIC32MZ frame there reaches past the top and fails.
    LaidOutFreeRTOS mz(core(), Layout::Pic32Mz);
    EXPECT_FALSE(mz.ReadThreadRegisters(core(), core().id(), at, 0, 156, block.data()));
}

TEST_F(FreeRTOSKernelTest, TheGenericPortReadsTheSavedContextMemberByMember) {
    const auto& members = GpctxMembers();
    for (std::size_t i = 0; i < members.size(); ++i) {
        Word(kFrame + i * 4, FrameValue(i));
    }
    LaidOutFreeRTOS plugin(core(), Layout::Mips);
    const TargetAddress context(kFrame, core().addressKind());
    // Words 0, 36 and 38 have no member in the context and must keep this fill. The expected block
    // starts from the same value for that reason.
    std::vector<std::uint32_t> block(39, 0x44);
    ASSERT_TRUE(plugin.ReadThreadRegisters(core(), core().id(), context, 0, 156, block.data()));
    const auto word = [&](const std::string& name) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i] == name) {
                return FrameValue(i);
            }
        }
        // No frame word holds 0, so a name missing from the member list shows up as a mismatch.
        return 0u;
    };
    std::vector<std::uint32_t> expected(39, 0x44);
    // Indexed by register number. Registers 24 and 25 are t2[0] and t2[1], apart from the t array
    // that ends at register 15. Register 0 has no member, which is why the loops start at 1.
    const char* names[32] = {nullptr, "at",    "v[0]", "v[1]", "a[0]", "a[1]", "a[2]", "a[3]",
                             "t[0]",  "t[1]",  "t[2]", "t[3]", "t[4]", "t[5]", "t[6]", "t[7]",
                             "s[0]",  "s[1]",  "s[2]", "s[3]", "s[4]", "s[5]", "s[6]", "s[7]",
                             "t2[0]", "t2[1]", "k[0]", "k[1]", "gp",   "sp",   "fp",   "ra"};
    for (std::size_t r = 1; r < 32; ++r) {
        expected[r] = word(names[r]);
    }
    // The stack pointer is the one before the context was pushed.
    expected[29] = static_cast<std::uint32_t>(kFrame + members.size() * 4);
    // The context holds lo before hi while the block has hi first, so a copy in member order would
    // exchange them. The saved epc fills both the pc's word and the EPC's.
    expected[32] = word("hi");
    expected[33] = word("lo");
    expected[34] = word("epc");
    expected[35] = word("status");
    expected[37] = word("epc");
    EXPECT_EQ(block, expected);

    // Written back: every named member from its block word, EPC from the EPC word.
    std::vector<std::uint32_t> put(39);
    for (std::size_t i = 0; i < put.size(); ++i) {
        put[i] = 0xD0000000u + static_cast<std::uint32_t>(i);
    }
    ASSERT_TRUE(plugin.WriteThreadRegisters(core(), core().id(), context, 0, 156, put.data()));
    // This includes the stack pointer: a write stores block word 29 in the "sp" member as given,
    // although a read does not take register 29 from that member.
    for (std::size_t r = 1; r < 32; ++r) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i] == names[r]) {
                EXPECT_EQ(ReadWord(kFrame + i * 4), put[r]) << names[r];
            }
        }
    }
    // The epc member must receive 0xD0000025 from block word 37. Block word 34, the pc, is stored
    // nowhere.
    const std::map<std::string, std::size_t> others{
        {"hi", 32}, {"lo", 33}, {"status", 35}, {"epc", 37}};
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto other = others.find(members[i]);
        if (other != others.end()) {
            EXPECT_EQ(ReadWord(kFrame + i * 4), put[other->second]) << members[i];
        }
    }
}

TEST(FreeRTOSPortTest, ThePortDirectorySelectsTheLayoutWhateverItsCase) {
    // The directory name is compared as a whole apart from its case. MIPS64 therefore selects no
    // layout although it starts like two names that do, and an unknown or empty name selects none
    // either.
    const std::pair<const char*, Layout> cases[] = {
        {"PIC32MZ", Layout::Pic32Mz}, {"pic32mz", Layout::Pic32Mz}, {"PIC32MX", Layout::Pic32Mx},
        {"MIPS", Layout::Mips},       {"Mips32", Layout::Mips},     {"MIPS64", Layout::None},
        {"ARM_CM3", Layout::None},    {"", Layout::None},
    };
    for (const auto& [directory, layout] : cases) {
        EXPECT_EQ(FreeRTOSCommsImpl::LayoutOfPortDirectory(directory), layout) << directory;
    }
}

TEST_F(FreeRTOSKernelTest, KindSixAwarenessMakesTheFreeRTOSPlugIn) {
    FourTasks();
    // Kind 6 is the kind that the kernel names list as FreeRTOS. Once enabled, the core's comms is
    // the kernel-aware one that owns the plug-in, which is how the test gets hold of it.
    ASSERT_TRUE(core().EnableOSAwareness(false, 6, ""));
    auto* rtos = dynamic_cast<RTOSComms*>(core().comms().get());
    ASSERT_NE(rtos, nullptr);
    EXPECT_EQ(rtos->osKind(), 6u);
    auto* plugin = dynamic_cast<FreeRTOSCommsImpl*>(&rtos->plugin());
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->EndContextRecord(), 1);
    EXPECT_EQ(plugin->FirstContextRecord(), 0);
    // Both sizes come from sizeof expressions that the image answers: 68 for the control block and
    // 35 * 4 = 140 for the saved context.
    EXPECT_EQ(plugin->blockSize(), static_cast<std::int64_t>(kBlockSize));
    EXPECT_EQ(plugin->contextSize(), static_cast<std::int64_t>(GpctxMembers().size() * 4));
}

// Through the kernel-aware comms of the core: a waiting task's general registers are read from
// its saved context, and a written one is stored there; a plug-in made for a task's own thread
// (one with a parent) finds no port and refuses every read and write.
TEST_F(FreeRTOSKernelTest, AWaitingTasksRegistersComeThroughTheCoresComms) {
    FourTasks();
    const auto& members = GpctxMembers();
    // The stack value FourTasks gives the consumer, which the plug-in reports as its context
    // address. The consumer is ready but not current, so its registers must come from here and not
    // from the core.
    const std::uint64_t consumerContext = 0x7000;
    for (std::size_t i = 0; i < members.size(); ++i) {
        Word(consumerContext + i * 4, FrameValue(i));
    }
    // The core's own general registers, which the task's saved ones replace.
    board.comms->registerBlocks[2] = std::vector<std::uint8_t>(156, 0x5a);
    ASSERT_TRUE(core().EnableOSAwareness(false, 6, ""));
    auto* rtos = dynamic_cast<RTOSComms*>(core().comms().get());
    ASSERT_NE(rtos, nullptr);
    auto* plugin = dynamic_cast<FreeRTOSCommsImpl*>(&rtos->plugin());
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->layout(), Layout::Mips);
    // Fills the thread table; before this walk there is no identifier by which the consumer could
    // be addressed.
    Stop(*plugin);
    STPID consumer;
    for (const auto& [id, entry] : plugin->threads()) {
        // Found by control-block address because the software-thread number depends on the order
        // of the walk. If no entry matches, the check that the identifier names a thread ends the
        // test.
        if (entry.task.value == 0x1200) {
            consumer = id;
        }
    }
    ASSERT_TRUE(consumer.NamesThread());
    ASSERT_FALSE(plugin->IsThreadRunning(consumer));
    std::vector<std::uint32_t> block(39, 0x11111111);
    // The thread the target holds for the task, as the facade adds it when the task appears.
    CGenericThread* task =
        board.target.AddChildThread(consumer, core(), 0, 0, "task", board.logger);
    ASSERT_NE(task, nullptr);
    // The comms is asked for kind 2, where the plug-in's own calls above use kind 0 for the same
    // general block.
    ASSERT_TRUE(rtos->ReadRegisterBuffer(consumer, 2, block.data(), 156));
    const auto member = [&](const std::string& name) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i] == name) {
                return i;
            }
        }
        return members.size();
    };
    EXPECT_EQ(block[1], FrameValue(member("at")));
    // Member 15 holds s[0], so 0xA000000F is expected in block word 16. The stack pointer checked
    // below is 0x7000 + 140 = 0x708C, the address just past the saved context.
    EXPECT_EQ(block[16], FrameValue(member("s[0]")));
    EXPECT_EQ(block[31], FrameValue(member("ra")));
    EXPECT_EQ(block[29], static_cast<std::uint32_t>(consumerContext + members.size() * 4));
    EXPECT_EQ(block[34], FrameValue(member("epc")));
    EXPECT_EQ(block[35], FrameValue(member("status")));
    // r0 is the core's (its model's block holds 64 bytes); the word no kernel keeps, past the
    // core's block, stays as the caller had it.
    EXPECT_EQ(block[0], 0x5a5a5a5au);
    EXPECT_EQ(block[36], 0x11111111u);
    // One register is changed in the block just read and the whole block is written back. The new
    // value must appear at 0x7000 + 15 * 4 = 0x703C.
    block[16] = 0x5EED5EED;
    ASSERT_TRUE(rtos->WriteRegisterBuffer(consumer, 2, block.data(), 156));
    EXPECT_EQ(ReadWord(consumerContext + member("s[0]") * 4), 0x5EED5EEDu);

    ASSERT_EQ(board.target.FindThread(consumer), task);
    ASSERT_NE(task->parent(), nullptr);
    // Built on the task's thread, which has the core as its parent. It has no layout and both
    // sizes are 0, although the plug-in made for the core found the MIPS port in the same setup.
    FreeRTOSCommsImpl own(*task);
    EXPECT_EQ(own.layout(), Layout::None);
    EXPECT_EQ(own.blockSize(), 0);
    EXPECT_EQ(own.contextSize(), 0);
    const TargetAddress context(consumerContext, core().addressKind());
    std::vector<std::uint32_t> untouched(39, 0x66);
    EXPECT_FALSE(own.ReadThreadRegisters(*task, consumer, context, 0, 156, untouched.data()));
    // The size passed is 0 here, and the write is refused all the same. The last check shows that
    // the context still holds the value stored through the core's comms.
    EXPECT_FALSE(own.WriteThreadRegisters(*task, consumer, context, 0, 0, untouched.data()));
    EXPECT_EQ(untouched, std::vector<std::uint32_t>(39, 0x66));
    EXPECT_EQ(ReadWord(consumerContext + member("s[0]") * 4), 0x5EED5EEDu);
}

} // namespace
