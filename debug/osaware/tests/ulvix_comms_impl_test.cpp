/*
 * Runs UlvixCommsImpl and Ulvix2CommsImpl against a small kernel laid out by hand in a test
 * target's memory. UlvixImage takes the place of the expression evaluator: it parses the member
 * expressions the plugins ask for, finds the member in its type tables and reads or writes target
 * memory at the resulting address. The fixture installs it for the life of a test and records
 * thread notifications. Tests of the task list lay out tasks with Tasks(), call Stop() to have a
 * plugin take in the kernel's state, then compare the tasks it knows and what it left in memory.
 */
#include "debug/osaware/ulvix_comms_impl.h"

#include "debug/comms/comms_notification.h"
#include "debug/osaware/rtos_comms.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/korva/korva_context_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Where the test lays the kernel out (32-bit addresses).
constexpr std::uint64_t kSchedulerPointer = 0x100;
constexpr std::uint64_t kCurrentPointer = 0x104;
constexpr std::uint64_t kScheduler = 0x200;
constexpr std::uint64_t kTasks = 0x1000000;
constexpr std::uint64_t kTaskStride = 0x100;
constexpr std::uint64_t kNames = 0x2000000;
constexpr std::uint64_t kContexts = 0x10000;
// Each context gets 0x400 bytes: the thread context at the start and the floating-point context at
// 0x200, so a thread context must stay below 0x200 bytes. The largest layout here takes 75 words,
// 300 bytes.
constexpr std::uint64_t kContextStride = 0x400;

// A member of a kernel type: its place, its size and whether the evaluator types it a pointer
// (a char pointer's value also carries the text it points to).
struct Member {
    std::uint64_t offset;
    std::uint64_t size;
    bool pointer = false;
    bool text = false;
};
using TypeMembers = std::map<std::string, Member>;

// The scheduler: the live-task list's head (forward and backward links), the running task and
// the deferred one.
TypeMembers SchedulerType() {
    // Nested members are keyed by their full path, and liveTasks itself is listed over the same
    // bytes as its two links so that its size and address can be asked. The head is at offset 0,
    // which is why Tasks() can use the scheduler's address as the list head.
    return {{"liveTasks", {0, 8}},
            {"liveTasks.DQ_link.fwd", {0, 4, true}},
            {"liveTasks.DQ_link.back", {4, 4, true}},
            {"current", {8, 4, true}},
            {"deferred", {12, 4, true}}};
}
// List links hold the address of the next task's link member, not of the task. A link of
// 0x01000108 therefore means the task at 0x01000100.
constexpr std::uint64_t kTaskLink = 8;
// Tasks() writes these offsets as plain numbers (16, 20, 24 and 28), so a change here has to be
// made there too.
TypeMembers TaskType() {
    return {{"taskLink", {kTaskLink, 8}},
            {"taskLink.DQ_link.fwd", {kTaskLink, 4, true}},
            {"taskLink.DQ_link.back", {kTaskLink + 4, 4, true}},
            {"savedContext", {16, 4, true}},
            {"name", {20, 4, true, true}},
            {"fpuContext", {24, 4, true}},
            {"savedRuvContextp", {28, 4, true}}};
}

// The general registers' member names of the MIPS context, in register order from 1.
std::vector<std::string> GeneralNames() {
    // The position in this list is the register number: v[0] is 2, a[0] is 4, t[0] is 8, s[0] is
    // 16, t2[0] is 24, gp is 28 and ra is 31. Both the context layout and the register tests rely
    // on that.
    std::vector<std::string> names{"zero", "at", "v[0]", "v[1]"};
    for (int i = 0; i < 4; ++i) {
        names.push_back("a[" + std::to_string(i) + "]");
    }
    for (int i = 0; i < 8; ++i) {
        names.push_back("t[" + std::to_string(i) + "]");
    }
    for (int i = 0; i < 8; ++i) {
        names.push_back("s[" + std::to_string(i) + "]");
    }
    for (const char* name : {"t2[0]", "t2[1]", "k[0]", "k[1]", "gp", "sp", "fp", "ra"}) {
        names.push_back(name);
    }
    return names;
}

// The context type of each generation, one word per member: generation 0 flat with four hi/lo
// pairs, DSPControl, sr and 32 floating-point registers; 1 and 2 a "gp" part holding epc, hi,
// lo and status (and in 2 the extension link), then DSP registers (under "dsp" in 1).
TypeMembers ContextType(int layout) {
    // A member's position in this list fixes its offset, 4 bytes each. The 32 general registers
    // put epc at 32 * 4 = 128 in each generation; behind it the layouts part.
    std::vector<std::string> order;
    const std::string prefix = layout == 0 ? "" : "gp.";
    for (const std::string& name : GeneralNames()) {
        order.push_back(prefix + name);
    }
    order.push_back(prefix + "epc");
    if (layout == 0) {
        for (int i = 0; i < 4; ++i) {
            order.push_back("hi[" + std::to_string(i) + "]");
            order.push_back("lo[" + std::to_string(i) + "]");
        }
        order.push_back("DSPControl");
        order.push_back("sr");
        for (int i = 0; i < 32; ++i) {
            order.push_back("fpa.regs[" + std::to_string(i) + "]");
        }
    } else {
        for (const char* name : {"hi", "lo", "status"}) {
            order.push_back(prefix + name);
        }
        if (layout == 2) {
            // The link moves the DSP registers up by one word: hi[0] is at 148 in generation 2,
            // against 144 for dsp.hi[0] in generation 1. Without the dsp prefix they still differ
            // from gp.hi and gp.lo.
            order.push_back("gp.link");
        }
        const std::string dsp = layout == 1 ? "dsp." : "";
        for (int i = 0; i < 3; ++i) {
            order.push_back(dsp + "hi[" + std::to_string(i) + "]");
            order.push_back(dsp + "lo[" + std::to_string(i) + "]");
        }
        order.push_back(dsp + "dspc");
    }
    TypeMembers members;
    for (std::size_t i = 0; i < order.size(); ++i) {
        members[order[i]] = {i * 4, 4};
    }
    return members;
}
TypeMembers LinkType() {
    return {{"id", {0, 4}}, {"next", {4, 4, true}}};
}

// Takes the furthest end of any member, so overlapping entries such as taskLink and its two links
// are not counted twice. No padding is added; a task comes to 28 + 4 = 32.
std::uint64_t TypeSize(const TypeMembers& members) {
    std::uint64_t size = 0;
    for (const auto& [name, member] : members) {
        size = std::max(size, member.offset + member.size);
    }
    return size;
}

RtosValue Refused(const std::string& text) {
    RtosValue value;
    value.error = "no value for " + text;
    return value;
}

RtosValue Number(std::uint64_t number, bool pointer = false) {
    RtosValue value;
    value.number = number;
    value.typeSize = 4;
    value.pointer = pointer;
    return value;
}

// An evaluator of the kernel expressions over the target's memory, as a C evaluator over the
// kernel's types would answer them: member reads, addresses and offsets of members, sizes,
// the kernel's two globals and assignments to members. Array indexes are read in the radix
// asked. Every text asked is kept.
class UlvixImage : public RtosExpressions {
public:
    explicit UlvixImage(int layout) { SetLayout(layout); }
    // Replaces the whole table, including entries a test has added. Tests set the layout before
    // constructing the plugin, which is expected to report its generation without a stop.
    void SetLayout(int layout) {
        types = {{"KRN_SCHEDULE_T", SchedulerType()},
                 {"KRN_task_tag", TaskType()},
                 {"KRN_CTX_T", ContextType(layout)},
                 {"linkctx", LinkType()}};
    }

    std::vector<std::string> asked;
    std::map<std::string, TypeMembers> types;
    // Texts refused as the program's debug information would.
    std::set<std::string> refused;

    // Answers in stages: the two globals, then the size of a named type, then a member expression
    // that may be wrapped in sizeof or an address operator. What fits none of these is returned as
    // an error, as is a text listed in refused.
    RtosValue Evaluate(CGenericThread& thread, const std::string& asked_text,
                       std::int32_t radix) override {
        asked.push_back(asked_text);
        if (refused.count(asked_text) != 0) {
            return Refused(asked_text);
        }
        std::string text = asked_text;
        std::smatch found;
        // Read from target memory on each request, so a test can change or clear a global at any
        // time by writing its word.
        if (text == "_KRN_schedule" || text == "_KRN_current") {
            return Number(
                Get(thread, text == "_KRN_schedule" ? kSchedulerPointer : kCurrentPointer, 4),
                true);
        }
        // Matches a bare type name only. A sizeof of a member contains other characters, fails
        // this match and is unwrapped below, while an unknown type name is refused here.
        static const std::regex typeSize(R"(sizeof\((?:struct )?(\w+)\))");
        if (std::regex_match(text, found, typeSize)) {
            const auto type = types.find(found[1].str());
            return type == types.end() ? Refused(asked_text) : Number(TypeSize(type->second));
        }
        bool sized = false;
        bool addressOf = false;
        if (Strip(text, "sizeof(", ")")) {
            sized = true;
        }
        // The parenthesised form has to be tried before the bare ampersand, which would leave the
        // outer parentheses on the text and make Locate fail. A null base turns the address into
        // an offset: &((KRN_CTX_T *)0)->gp.epc gives 128.
        if (Strip(text, "(unsigned long)&", "")) {
            addressOf = true;
        } else if (Strip(text, "&(", ")") || Strip(text, "&", "")) {
            addressOf = true;
        }
        Place place;
        if (!Locate(thread, text, radix, place)) {
            return Refused(asked_text);
        }
        if (sized) {
            return Number(place.member.size);
        }
        if (addressOf) {
            return Number(place.address, !text.empty());
        }
        RtosValue value =
            Number(Get(thread, place.address, place.member.size), place.member.pointer);
        if (place.member.text) {
            for (std::uint64_t i = 0; i < 32; ++i) {
                const auto c = static_cast<char>(Get(thread, value.number + i, 1));
                if (c == 0) {
                    break;
                }
                value.text += c;
            }
        }
        return value;
    }

    // Success is reported by std::string(), failure by a message. The byte count passed in is only
    // recorded; the write itself uses the member's own size. Both records are made before the
    // destination is checked, so refused assignments appear in them too.
    std::string Assign(CGenericThread& thread, const std::string& destination, std::uint64_t value,
                       std::size_t bytes, std::int32_t radix) override {
        asked.push_back(destination + " = " + std::to_string(value));
        assigned.push_back(bytes);
        Place place;
        if (refused.count(destination) != 0 || !Locate(thread, destination, radix, place)) {
            return "Invalid destination for assignment";
        }
        Put(thread, place.address, place.member.size, value);
        return std::string();
    }

    // The byte counts of the assignments made.
    std::vector<std::size_t> assigned;

    std::size_t Count(const std::string& part) const {
        std::size_t count = 0;
        for (const std::string& text : asked) {
            count += text.find(part) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // The size may be at most 8, the length of the local buffer. LoadTarget converts from the
    // target's byte order, so callers handle plain numbers whichever order the board uses.
    static std::uint64_t Get(CGenericThread& thread, std::uint64_t at, std::uint64_t size) {
        std::uint8_t bytes[8] = {};
        thread.ReadMemoryChecked(TargetAddress(at, thread.addressKind()), size, bytes,
                                 MemoryAccessOptions());
        return rtos_blocks::LoadTarget(bytes, size, RTOSCommsImpl::TargetIsBigEndian(thread));
    }
    static void Put(CGenericThread& thread, std::uint64_t at, std::uint64_t size,
                    std::uint64_t value) {
        std::uint8_t bytes[8] = {};
        rtos_blocks::StoreTarget(bytes, size, value, RTOSCommsImpl::TargetIsBigEndian(thread));
        thread.WriteMemoryChecked(TargetAddress(at, thread.addressKind()), size, bytes,
                                  MemoryAccessOptions());
    }

private:
    struct Place {
        std::uint64_t address = 0;
        Member member{0, 0};
    };

    // Changes text only when both ends match. The length test comes before the tail comparison
    // because text.size() - tail.size() would wrap for a text shorter than the tail. It also stops
    // head and tail from sharing characters: "&(" alone is too short for a head of "&(" and a tail
    // of ")".
    static bool Strip(std::string& text, const std::string& head, const std::string& tail) {
        if (text.compare(0, head.size(), head) != 0 || text.size() < head.size() + tail.size() ||
            text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
            return false;
        }
        text = text.substr(head.size(), text.size() - head.size() - tail.size());
        return true;
    }

    // "((T *)A)->path" (or "(T *) A"): the member's address; the path's indexes in decimal.
    bool Locate(CGenericThread& thread, const std::string& text, std::int32_t radix, Place& place) {
        (void)thread;
        // The base has to be a hexadecimal address or 0. For ((KRN_SCHEDULE_T
        // *)0x00000200)->liveTasks.DQ_link.back the groups are KRN_SCHEDULE_T, 0x00000200 and
        // liveTasks.DQ_link.back, which gives address 0x204.
        static const std::regex member(
            R"(\(\((?:struct )?(\w+) \*\) ?(0x[0-9a-fA-F]+|0)\)->([\w.\[\]]+))");
        std::smatch found;
        if (!std::regex_match(text, found, member)) {
            return false;
        }
        const auto type = types.find(found[1].str());
        if (type == types.end()) {
            return false;
        }
        std::string path;
        static const std::regex index(R"(\[(\w+)\])");
        // A named copy, because the regex iterators and the position in at point into it
        // throughout the loop.
        const std::string asked_path = found[3].str();
        auto at = asked_path.cbegin();
        for (std::sregex_iterator i(asked_path.begin(), asked_path.end(), index), end; i != end;
             ++i) {
            path.append(at, (*i)[0].first);
            // The table's keys use decimal indexes, so an index is read in the caller's radix and
            // written back in decimal. fpa.regs[10] asked with radix 16 becomes fpa.regs[16], and
            // a plugin that passes the wrong radix gets another register.
            path += "[" + std::to_string(std::stoull((*i)[1].str(), nullptr, radix)) + "]";
            at = (*i)[0].second;
        }
        path.append(at, asked_path.cend());
        const auto held = type->second.find(path);
        if (held == type->second.end()) {
            return false;
        }
        place.address = std::stoull(found[2].str(), nullptr, 16) + held->second.offset;
        place.member = held->second;
        return true;
    }
};

class UlvixKernelTest : public ::testing::Test {
protected:
    // The evaluator is global, so the one in place is kept and the destructor puts it back;
    // otherwise later tests would go on asking this image.
    UlvixKernelTest() : previous(SetRtosExpressions(image)) {
        board.target.MapAllMemory();
        board.target.SetNotifier(&notifier);
        notifier.SetCallback([this](const STPID& id, APPNOTIFY kind, const CNotifyParmeter& p) {
            if (static_cast<std::uint32_t>(kind) == kAppeared) {
                appeared.push_back(std::to_string(id.softwareThread) + " " + p.text);
            } else if (static_cast<std::uint32_t>(kind) == kGone) {
                gone.push_back(id.softwareThread);
            }
            return 0;
        });
        core().SetRunState(1);
        Word(kSchedulerPointer, kScheduler);
    }
    ~UlvixKernelTest() override { SetRtosExpressions(previous); }

    static constexpr std::uint32_t kAppeared = 15;
    static constexpr std::uint32_t kGone = 17;

    CGenericThread& core() { return *board.target.GetThread(0); }
    TargetAddress At(std::uint64_t address) { return TargetAddress(address, core().addressKind()); }

    void Word(std::uint64_t at, std::uint64_t value) { UlvixImage::Put(core(), at, 4, value); }
    std::uint64_t ReadWord(std::uint64_t at) { return UlvixImage::Get(core(), at, 4); }

    // The index counts from 0 while software threads count from 1: TaskAt(0) is announced as
    // thread 1.
    static std::uint64_t TaskAt(std::size_t i) { return kTasks + i * kTaskStride; }
    static std::uint64_t ContextAt(std::size_t i) { return kContexts + i * kContextStride; }

    // Tasks 0 to count-1, each named "task<i>" with its own context (and a floating-point
    // context just past it), linked in order from the scheduler's list head and back to it;
    // the back link carries the change mark.
    void Tasks(std::size_t count, bool changed, std::uint64_t running = 0) {
        const std::uint64_t head = kScheduler;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t task = TaskAt(i);
            const std::string name = "task" + std::to_string(i);
            for (std::size_t c = 0; c <= name.size(); ++c) {
                UlvixImage::Put(core(), kNames + i * 16 + c, 1, c < name.size() ? name[c] : 0);
            }
            Word(task + 20, kNames + i * 16);
            // savedContext and savedRuvContextp get the same address, so both generations can be
            // checked against ContextAt(i) whichever member they read.
            Word(task + 16, ContextAt(i));
            Word(task + 28, ContextAt(i));
            Word(task + 24, ContextAt(i) + 0x200);
            // The last task links to the scheduler's address, where the list head lies. The tasks'
            // own back links are left unwritten.
            Word(task + kTaskLink,
                 i + 1 < count ? TaskAt(i + 1) + kTaskLink : static_cast<std::uint64_t>(head));
        }
        // An empty list is a head whose links both point to itself. With three tasks marked as
        // changed, the back link is 0x01000208 | 1 = 0x01000209; link addresses are 4-byte
        // aligned, which leaves bit 0 free for the mark.
        Word(kScheduler, count == 0 ? head : TaskAt(0) + kTaskLink);
        Word(kScheduler + 4,
             (count == 0 ? head : TaskAt(count - 1) + kTaskLink) | (changed ? 1 : 0));
        // The running task is written both in the scheduler and in the separate global; 0 means
        // none. The deferred task at offset 12 is not touched, so a test sets and clears it
        // itself.
        Word(kScheduler + 8, running);
        Word(kCurrentPointer, running);
    }

    // Acts out a run followed by a stop: the run state is set, and the status query is the call
    // after which the tests expect the task list to be up to date. A failed ASSERT in here ends
    // this helper but not the test that called it.
    void Stop(RTOSCommsImpl& plugin) {
        plugin.SetRunState(true);
        std::uint32_t status = 0;
        ASSERT_TRUE(plugin.GetThreadStatus(core().id(), status));
    }

    std::map<std::uint64_t, std::uint64_t> Known(const RTOSCommsImpl& plugin) {
        std::map<std::uint64_t, std::uint64_t> tasks;
        for (const auto& [id, entry] : plugin.threads()) {
            tasks[entry.task.value] = entry.context.value;
        }
        return tasks;
    }

    STPID TaskId(std::uint16_t number) {
        STPID id = core().id();
        id.softwareThread = number;
        return id;
    }

    // Has to stay ahead of previous: members are initialised in declaration order, and the
    // initialiser of previous passes image on.
    std::shared_ptr<UlvixImage> image = std::make_shared<UlvixImage>(1);
    std::shared_ptr<RtosExpressions> previous;
    xq_test::one_core_target board;
    TargetNotifier notifier;
    std::vector<std::string> appeared;
    std::vector<std::uint16_t> gone;
};

TEST_F(UlvixKernelTest, Ulvix2WalksTheLiveListOnlyWhileTheKernelMarksItChangedAndClearsTheMark) {
    Tasks(3, true, TaskAt(1));
    Ulvix2CommsImpl plugin(core());
    EXPECT_EQ(plugin.blockSize(), static_cast<std::int64_t>(TypeSize(TaskType())));
    Stop(plugin);
    EXPECT_EQ(appeared, (std::vector<std::string>{"1 ULVIX Task 1: task0", "2 ULVIX Task 2: task1",
                                                  "3 ULVIX Task 3: task2"}));
    EXPECT_EQ(Known(plugin), (std::map<std::uint64_t, std::uint64_t>{{TaskAt(0), ContextAt(0)},
                                                                     {TaskAt(1), ContextAt(1)},
                                                                     {TaskAt(2), ContextAt(2)}}));
    EXPECT_EQ(plugin.GetCurrentTaskAddress(core().id()).value, TaskAt(1));
    EXPECT_FALSE(plugin.OverlaysCoreRegisters());
    // The scheduler is read through its address from now on, and the mark was acknowledged in
    // memory: the back link without bit 0.
    EXPECT_EQ(plugin.schedulerExpression(), "((KRN_SCHEDULE_T *)0x00000200)");
    EXPECT_EQ(ReadWord(kScheduler + 4), TaskAt(2) + kTaskLink);
    EXPECT_EQ(image->assigned, (std::vector<std::size_t>{4}));

    // Unmarked: the list is not walked, whatever it now holds.
    Word(TaskAt(1) + kTaskLink, kScheduler);
    // The relinked list would yield two tasks if it were walked. Bit 0 of the back link is clear,
    // so the plugin keeps all three and announces nothing gone.
    Word(kScheduler + 4, TaskAt(1) + kTaskLink);
    image->asked.clear();
    appeared.clear();
    Stop(plugin);
    EXPECT_EQ(image->Count("->taskLink.DQ_link.fwd"), 0u);
    EXPECT_EQ(image->Count("_KRN_schedule"), 0u);
    EXPECT_EQ(plugin.threads().size(), 3u);
    EXPECT_TRUE(gone.empty());

    // Marked again: the third task is gone.
    Word(kScheduler + 4, (TaskAt(1) + kTaskLink) | 1);
    Stop(plugin);
    EXPECT_EQ(Known(plugin), (std::map<std::uint64_t, std::uint64_t>{{TaskAt(0), ContextAt(0)},
                                                                     {TaskAt(1), ContextAt(1)}}));
    EXPECT_EQ(gone, (std::vector<std::uint16_t>{3}));
    EXPECT_EQ(ReadWord(kScheduler + 4), TaskAt(1) + kTaskLink);
}

TEST_F(UlvixKernelTest, WalksEndAtALinkSeenBeforeAfterAFixedCountAndAtAMisalignedLink) {
    struct Case {
        const char* what;
        std::size_t tasks;
        // The last task links back to task 1 instead of the head.
        bool looped;
        // Task 1's forward link has bit 1 set.
        bool misaligned;
        // Tasks known after the stop. In the circle, tasks 0 to 3 are taken and the link back to
        // task 1 ends the walk, giving 4. A misaligned link discards the tasks already found
        // instead of keeping a partial list, giving 0.
        std::size_t known;
    } cases[] = {
        {"a list of three", 3, false, false, 3},
        {"a circle through task 1", 4, true, false, 4},
        {"a chain past the bound", TaskWalkBound::kMaxTasks + 20, false, false,
         TaskWalkBound::kMaxTasks},
        {"a misaligned link", 3, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool second : {false, true}) {
            SCOPED_TRACE(second ? "Ulvix 2" : "Ulvix");
            // Laid out afresh for each plugin, which restores the links bent below and sets the
            // change mark again.
            Tasks(c.tasks, true, TaskAt(0));
            if (c.looped) {
                Word(TaskAt(c.tasks - 1) + kTaskLink, TaskAt(1) + kTaskLink);
            }
            if (c.misaligned) {
                // Turns 0x01000208 into 0x0100020A. Tasks 0 and 1 are reached before this link is
                // followed, which accounts for the two removals the second generation announces
                // below.
                Word(TaskAt(1) + kTaskLink, (TaskAt(2) + kTaskLink) | 2);
            }
            std::unique_ptr<RTOSCommsImpl> plugin;
            if (second) {
                plugin = std::make_unique<Ulvix2CommsImpl>(core());
            } else {
                plugin = std::make_unique<UlvixCommsImpl>(core());
            }
            gone.clear();
            Stop(*plugin);
            EXPECT_EQ(plugin->threads().size(), c.known);
            if (c.misaligned) {
                // The first Ulvix drops what it knew silently, the second announces each
                // removal; neither acknowledges the change.
                EXPECT_EQ(gone.size(), second ? 2u : 0u);
                EXPECT_EQ(ReadWord(kScheduler + 4) & 1, 1u);
            }
        }
    }
}

TEST_F(UlvixKernelTest, ASingleTaskListAndAMissingSchedulerYieldNoWalk) {
    // Forward and backward links equal: the list counts as empty.
    Tasks(1, false, TaskAt(0));
    Ulvix2CommsImpl second(core());
    Stop(second);
    EXPECT_TRUE(second.threads().empty());
    UlvixCommsImpl first(core());
    Stop(first);
    EXPECT_TRUE(first.threads().empty());

    // Without the scheduler the second generation leaves the tasks it knows as they are.
    Tasks(3, true, TaskAt(0));
    Stop(second);
    ASSERT_EQ(second.threads().size(), 3u);
    // A new plugin is needed because the other one has already kept the scheduler's address and
    // would not look at the global. The pointer is cleared after construction, so the lookup
    // belongs to the stop; finding no scheduler, the plugin keeps the symbol as its expression.
    Ulvix2CommsImpl unscheduled(core());
    Word(kSchedulerPointer, 0);
    Stop(unscheduled);
    EXPECT_TRUE(unscheduled.threads().empty());
    EXPECT_EQ(unscheduled.schedulerExpression(), "_KRN_schedule");
}

TEST_F(UlvixKernelTest, ADeferredTaskIsTheRunningOneAndTheCoreReturnsToItsSavedPc) {
    Tasks(3, true, 0);
    // Offset 12 is the deferred member. No current task was given, so the plugin has to take the
    // deferred one as running.
    Word(kScheduler + 12, TaskAt(2));
    Ulvix2CommsImpl plugin(core());
    Stop(plugin);
    EXPECT_EQ(plugin.GetCurrentTaskAddress(core().id()).value, TaskAt(2));
    EXPECT_TRUE(plugin.OverlaysCoreRegisters());
    const TypeMembers context = ContextType(1);
    // epc and ra get different addresses, so the expected 0x80001234 in slot 31 shows that the
    // return address comes from the saved pc and not from the saved ra.
    Word(ContextAt(2) + context.at("gp.epc").offset, 0x80001234);
    Word(ContextAt(2) + context.at("gp.ra").offset, 0x80005678);
    // The core's own registers come in through block, and slot 27 decides whether they are
    // changed. With 0 there, slot 31 is replaced by the saved pc; with 7 the block stays as it
    // was.
    for (const std::uint32_t k1 : {0u, 7u}) {
        SCOPED_TRACE(k1);
        std::vector<std::uint32_t> block(38, 0x11);
        block[27] = k1;
        ASSERT_TRUE(plugin.ReadThreadRegisters(core(), core().id(), At(ContextAt(2)), 0, 38 * 4,
                                               block.data()));
        std::vector<std::uint32_t> expected(38, 0x11);
        expected[27] = k1;
        expected[31] = k1 == 0 ? 0x80001234 : 0x11;
        EXPECT_EQ(block, expected);
    }
    // Without the deferred task the walk removes what it knew.
    Word(kScheduler + 12, 0);
    // The mark was cleared by the first stop and has to be set again, or the list would not be
    // walked. With neither a current nor a deferred task left, the walk ends with no tasks.
    Word(kScheduler + 4, ReadWord(kScheduler + 4) | 1);
    Stop(plugin);
    EXPECT_TRUE(plugin.threads().empty());
}

TEST_F(UlvixKernelTest, TheContextGenerationDecidesTheGroupsAndTheirMembers) {
    struct Case {
        int layout;
        int end;
        const char* epc;
        const char* link;
        const char* dspControl;
    } cases[] = {
        {0, 3, "epc", "", "DSPControl"},
        {1, 3, "gp.epc", "", "dsp.dspc"},
        {2, 4, "gp.epc", "gp.link", "dspc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        image->SetLayout(c.layout);
        Ulvix2CommsImpl plugin(core());
        EXPECT_EQ(plugin.layout(), c.layout);
        EXPECT_EQ(plugin.EndContextRecord(), c.end);
        EXPECT_EQ(plugin.ContextMemberName(86), c.epc);
        EXPECT_EQ(plugin.ContextMemberName(66), c.epc);
        EXPECT_EQ(plugin.ContextMemberName(Ulvix2CommsImpl::kLinkMember), c.link);
        EXPECT_EQ(plugin.ContextMemberName(334), c.dspControl);
        EXPECT_EQ(plugin.ContextMemberName(84), c.layout == 0 ? "sr" : "gp.status");
        // Floating-point register f has number 32 + f, so 42 is register 10. The contexts of the
        // later generations have no such member.
        EXPECT_EQ(plugin.ContextMemberName(42), c.layout == 0 ? "fpa.regs[10]" : "");
        EXPECT_FALSE(plugin.floatingBlock());
    }
}

TEST_F(UlvixKernelTest, SavedRegistersAreReadAndWrittenMemberByMemberInEachGeneration) {
    for (const int layout : {0, 1, 2}) {
        SCOPED_TRACE(layout);
        image->SetLayout(layout);
        const TypeMembers context = ContextType(layout);
        // Each word holds 0xC0000000 plus its own offset, so a register read from the wrong member
        // tells which one: epc, at 128, reads as 0xC0000080.
        for (std::uint64_t w = 0; w < 128; ++w) {
            Word(ContextAt(0) + w * 4, 0xC0000000 + w * 4);
        }
        // In generation 2 a zero link means there is no extension context to follow. The other
        // generations write to 0x3FC instead, past the 128 words filled above.
        Word(ContextAt(0) + (layout == 2 ? context.at("gp.link").offset : 0x3FC), 0);
        Ulvix2CommsImpl plugin(core());
        const STPID task = TaskId(1);
        std::vector<std::uint32_t> block(38, 0x11);
        ASSERT_TRUE(
            plugin.ReadThreadRegisters(core(), task, At(ContextAt(0)), 0, 38 * 4, block.data()));
        const std::string prefix = layout == 0 ? "" : "gp.";
        const auto value = [&](const std::string& member) {
            return static_cast<std::uint32_t>(0xC0000000 + context.at(member).offset);
        };
        const std::vector<std::string> names = GeneralNames();
        for (std::size_t r = 0; r < 32; ++r) {
            EXPECT_EQ(block[r], value(prefix + names[r])) << r;
        }
        EXPECT_EQ(block[32], value(layout == 0 ? "hi[0]" : "gp.hi"));
        EXPECT_EQ(block[33], value(layout == 0 ? "lo[0]" : "gp.lo"));
        EXPECT_EQ(block[34], value(prefix + "epc"));
        // Generation 0 leaves slot 35 alone although its context has an sr member.
        EXPECT_EQ(block[35], layout == 0 ? 0x11u : value("gp.status"));
        EXPECT_EQ(block[36], 0x11u);
        EXPECT_EQ(block[37], value(prefix + "epc"));

        // Floating point: the first generation's 32 registers (fpa.regs[10] is register 42,
        // indexes read in decimal); the later ones save none and leave the block as it was.
        std::vector<std::uint32_t> floating(37, 0x22);
        ASSERT_TRUE(
            plugin.ReadThreadRegisters(core(), task, At(ContextAt(0)), 1, 37 * 4, floating.data()));
        for (std::size_t f = 0; f < 32; ++f) {
            EXPECT_EQ(floating[f],
                      layout == 0 ? value("fpa.regs[" + std::to_string(f) + "]") : 0x22u)
                << f;
        }

        // A pc written through the block is where the task resumes (pc and EPC are one member).
        block[34] = 0x80009000;
        block[5] = 0x55;
        // Slot 37 still holds the old value here. Both slots belong to epc, and the check below
        // expects the new pc from slot 34 to win.
        ASSERT_TRUE(
            plugin.WriteThreadRegisters(core(), task, At(ContextAt(0)), 0, 38 * 4, block.data()));
        EXPECT_EQ(ReadWord(ContextAt(0) + context.at(prefix + "epc").offset), 0x80009000u);
        EXPECT_EQ(ReadWord(ContextAt(0) + context.at(prefix + "a[1]").offset), 0x55u);

        // Kinds without data succeed untouched; the others fail.
        for (const std::uint32_t kind : {2u, 6u, 8u, 9u}) {
            EXPECT_TRUE(plugin.ReadThreadRegisters(core(), task, At(ContextAt(0)), kind, 38 * 4,
                                                   block.data()));
        }
        for (const std::uint32_t kind : {3u, 4u, 7u, 10u}) {
            EXPECT_FALSE(plugin.ReadThreadRegisters(core(), task, At(ContextAt(0)), kind, 38 * 4,
                                                    block.data()));
            EXPECT_FALSE(plugin.WriteThreadRegisters(core(), task, At(ContextAt(0)), kind, 38 * 4,
                                                     block.data()));
        }
    }
}

TEST_F(UlvixKernelTest, DspRegistersOfTheThirdGenerationComeFromTheTaggedExtensionContext) {
    image->SetLayout(2);
    const TypeMembers context = ContextType(2);
    const std::uint64_t link = context.at("gp.link").offset;
    const std::uint64_t dspHi0 = context.at("hi[0]").offset;
    // Memory at address 0 holds words a read there would return.
    for (std::uint64_t w = 0; w < 64; ++w) {
        // Catches a search that follows a chain's final null link: the tag there would read
        // 0xDEAD0000 and the DSP words 0xDEAD0025 onwards. The 64 words end at 0xFF, just below
        // the scheduler pointer at 0x100.
        Word(w * 4, 0xDEAD0000 + w);
    }
    struct Case {
        const char* what;
        // The chain: each context's tag; the last links to the first when looped.
        std::vector<std::uint32_t> tags;
        bool looped;
        // The context whose DSP words are read; -1 for none.
        int found;
    } cases[] = {
        {"tags 1 and DSP", {1, Ulvix2CommsImpl::kDspTag}, false, 1},
        {"no DSP tag", {1, 2}, false, -1},
        {"a circle without the tag", {1, 2, 3}, true, -1},
        {"the tag past the chain's bound", std::vector<std::uint32_t>(80, 9), false, -1},
    };
    // Puts the tag on the last of 80 contexts, which lies beyond the number the plugin is expected
    // to follow, so the read fails even though the tag exists.
    cases[3].tags.back() = Ulvix2CommsImpl::kDspTag;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto extension = [](std::size_t i) { return 0x40000 + i * 0x100; };
        Word(ContextAt(0) + link, extension(0));
        for (std::size_t i = 0; i < c.tags.size(); ++i) {
            Word(extension(i), c.tags[i]);
            const bool last = i + 1 == c.tags.size();
            Word(extension(i) + 4, last ? (c.looped ? extension(0) : 0) : extension(i + 1));
            for (std::uint64_t w = 0; w < 7; ++w) {
                // Names both the context and the word: word 2 of extension 1 holds 0xD0000012.
                Word(extension(i) + dspHi0 + w * 4, 0xD0000000 + i * 16 + w);
            }
        }
        Ulvix2CommsImpl plugin(core());
        std::vector<std::uint32_t> dsp(7, 0x33);
        const bool read =
            plugin.ReadThreadRegisters(core(), TaskId(1), At(ContextAt(0)), 5, 28, dsp.data());
        if (c.found < 0) {
            // A failed search leaves the caller's block untouched rather than filling it from the
            // task's own context.
            EXPECT_FALSE(read);
            EXPECT_EQ(dsp, std::vector<std::uint32_t>(7, 0x33));
            continue;
        }
        ASSERT_TRUE(read);
        std::vector<std::uint32_t> expected;
        for (std::uint32_t w = 0; w < 7; ++w) {
            expected.push_back(0xD0000000 + static_cast<std::uint32_t>(c.found) * 16 + w);
        }
        EXPECT_EQ(dsp, expected);
        // Written, they go to the task's own context.
        const std::vector<std::uint32_t> put{1, 2, 3, 4, 5, 6, 7};
        ASSERT_TRUE(
            plugin.WriteThreadRegisters(core(), TaskId(1), At(ContextAt(0)), 5, 28, put.data()));
        EXPECT_EQ(ReadWord(ContextAt(0) + context.at("dspc").offset), 7u);
    }
}

TEST_F(UlvixKernelTest, TheSecondGenerationsDspRegistersSitUnderDspInItsContext) {
    image->SetLayout(1);
    const TypeMembers context = ContextType(1);
    for (std::uint64_t w = 0; w < 64; ++w) {
        Word(ContextAt(0) + w * 4, 0xC0000000 + w * 4);
    }
    Ulvix2CommsImpl plugin(core());
    std::vector<std::uint32_t> dsp(7, 0);
    ASSERT_TRUE(plugin.ReadThreadRegisters(core(), TaskId(1), At(ContextAt(0)), 5, 28, dsp.data()));
    std::vector<std::uint32_t> expected;
    // hi and lo alternate and the control word comes last. The values run from 0xC0000090 for
    // dsp.hi[0] at 144 to 0xC00000A8 for dsp.dspc at 168.
    for (const char* member : {"dsp.hi[0]", "dsp.lo[0]", "dsp.hi[1]", "dsp.lo[1]", "dsp.hi[2]",
                               "dsp.lo[2]", "dsp.dspc"}) {
        expected.push_back(static_cast<std::uint32_t>(0xC0000000 + context.at(member).offset));
    }
    EXPECT_EQ(dsp, expected);
    // A block too short for the seven words is refused.
    EXPECT_FALSE(
        plugin.ReadThreadRegisters(core(), TaskId(1), At(ContextAt(0)), 5, 24, dsp.data()));
}

TEST_F(UlvixKernelTest, VersionSymbolsParseInOrderAndNumbersPastTheRecordDoNotMatch) {
    struct Case {
        std::vector<std::string> names;
        std::int32_t major, minor, revision;
        const char* text;
        // How many names at the front fail and are reported before one matches. With the names
        // ending in 3, 3_1z and 4_5, the first two are reported and the third supplies major 4 and
        // minor 5.
        std::size_t reported;
    } cases[] = {
        {{"ULVIX_VERSION_SYMBOL_1_2"}, 1, 2, 0, "", 0},
        {{"ULVIX_VERSION_SYMBOL_2_0p1"}, 2, 0, 1, "p", 0},
        {{"ULVIX_VERSION_SYMBOL_1_3p40"}, 1, 3, 40, "p", 0},
        {{"ULVIX_VERSION_SYMBOL_17_16x3"}, 17, 16, 3, "x", 0},
        {{"ULVIX_VERSION_SYMBOL_17_16a3"}, 17, 16, 3, "a", 0},
        {{"ULVIX_VERSION_SYMBOL_17_16b3"}, 17, 16, 3, "b", 0},
        {{"ULVIX_VERSION_SYMBOL_17_16rc3"}, 17, 16, 3, "rc", 0},
        {{"ULVIX_VERSION_SYMBOL_3", "ULVIX_VERSION_SYMBOL_3_1z", "ULVIX_VERSION_SYMBOL_4_5"},
         4,
         5,
         0,
         "",
         2},
        // Numbers past 32 bits (atoi would wrap them into small ones) and past the record's
        // signed fields.
        {{"ULVIX_VERSION_SYMBOL_4294967297_1", "ULVIX_VERSION_SYMBOL_1_4294967298",
          "ULVIX_VERSION_SYMBOL_1_1p99999999999", "ULVIX_VERSION_SYMBOL_3000000000_1",
          "ULVIX_VERSION_SYMBOL_6_7"},
         6,
         7,
         0,
         "",
         4},
        {{"ULVIX_VERSION_SYMBOL_x"}, 0, 0, 0, "unknown OS version", 1},
        {{}, 0, 0, 0, "unknown OS version", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.empty() ? std::string("none") : c.names.front());
        std::ostringstream report;
        const VersionRecord version = Ulvix2CommsImpl::VersionFromSymbols(c.names, report);
        EXPECT_EQ(version.major, c.major);
        EXPECT_EQ(version.minor, c.minor);
        EXPECT_EQ(version.revision, c.revision);
        EXPECT_EQ(version.build, 0);
        EXPECT_EQ(version.name, c.text);
        std::string expected;
        for (std::size_t i = 0; i < c.reported; ++i) {
            expected += "GetOSVersionNumber failed: " + c.names[i] +
                        " : ExtractOSVersionNumber did not find match\n";
        }
        EXPECT_EQ(report.str(), expected);
    }
}

TEST_F(UlvixKernelTest,
       TheFirstUlvixTakesTheRuvContextOrItsCtxAndTheFloatingPointContextOfEachTask) {
    // The mark is not set, yet the tasks are expected to be found: the first generation walks the
    // list regardless.
    Tasks(3, false, TaskAt(0));
    // Task 1 keeps its context behind a ".ctx" member; task 2 has none at all.
    const std::string task1 = "((struct KRN_task_tag *)0x01000100)->savedRuvContextp";
    const std::string task2 = "((struct KRN_task_tag *)0x01000200)->savedRuvContextp";
    // Task 1 refuses the plain member and so forces the .ctx form, while task 2 refuses both and
    // ends up with context 0. The texts have to match the plugin's spelling exactly, struct
    // keyword and eight-digit address included.
    image->refused = {task1, task2, task2 + ".ctx"};
    image->types["KRN_task_tag"]["savedRuvContextp.ctx"] = {28, 4, true};
    UlvixCommsImpl plugin(core());
    EXPECT_EQ(plugin.blockSize(),
              static_cast<std::int64_t>(TypeSize(image->types["KRN_task_tag"])));
    Stop(plugin);
    EXPECT_EQ(image->Count(task1 + ".ctx"), 1u);
    EXPECT_EQ(Known(plugin),
              (std::map<std::uint64_t, std::uint64_t>{
                  {TaskAt(0), ContextAt(0)}, {TaskAt(1), ContextAt(1)}, {TaskAt(2), 0}}));
    // A task without a saved context has no registers to read.
    std::vector<std::uint32_t> block(KorvaContextReader::kCoreWords, 0);
    EXPECT_FALSE(plugin.ReadThreadRegisters(core(), TaskId(3), plugin.GetContextAddress(TaskId(3)),
                                            0, static_cast<std::uint16_t>(block.size() * 4),
                                            block.data()));
    for (const auto& [id, entry] : plugin.threads()) {
        // The floating-point context is found even for the task whose saved context is missing:
        // for task 2 it is 0x10800 + 0x200 = 0x10A00.
        EXPECT_EQ(entry.aux.value, ContextAt((entry.task.value - kTasks) / kTaskStride) + 0x200);
    }
}

TEST_F(UlvixKernelTest, TheFirstUlvixReadsTaskRegistersThroughTheKorvaReader) {
    for (std::uint64_t w = 0; w < 256; ++w) {
        Word(ContextAt(0) + w * 4, 0x10000 + w);
    }
    Tasks(2, false, TaskAt(1));
    UlvixCommsImpl plugin(core());
    Stop(plugin);
    const STPID task = TaskId(1);
    ASSERT_EQ(plugin.GetContextAddress(task).value, ContextAt(0));
    std::vector<std::uint32_t> block(KorvaContextReader::kCoreWords, 0x77);
    ASSERT_TRUE(plugin.ReadThreadRegisters(core(), task, At(ContextAt(0)), 0,
                                           static_cast<std::uint16_t>(block.size() * 4),
                                           block.data()));
    // The reader's own reading of the same context and floating-point context.
    KorvaContextReader reader(core());
    ASSERT_TRUE(reader.Read(ContextAt(0), ContextAt(0) + 0x200));
    // Starts with the same filler as block, so entries the reader does not export compare equal as
    // well.
    std::vector<std::uint32_t> expected(KorvaContextReader::kCoreWords, 0x77);
    reader.ExportGroup(KorvaContextReader::Group::kCore, expected.data());
    EXPECT_EQ(block, expected);
    EXPECT_EQ(block[KorvaContextReader::kPc], reader.savedPc());
    // A null context, a short block and the kinds without a group fail.
    EXPECT_FALSE(plugin.ReadThreadRegisters(
        core(), task, At(0), 0, static_cast<std::uint16_t>(block.size() * 4), block.data()));
    EXPECT_FALSE(plugin.ReadThreadRegisters(core(), task, At(ContextAt(0)), 0, 16, block.data()));
    for (const std::uint32_t kind : {3u, 4u, 7u, 10u}) {
        EXPECT_FALSE(plugin.ReadThreadRegisters(core(), task, At(ContextAt(0)), kind,
                                                static_cast<std::uint16_t>(block.size() * 4),
                                                block.data()));
    }
    EXPECT_TRUE(plugin.ReadThreadRegisters(core(), task, At(ContextAt(0)), 2, 0, nullptr));
    // A write puts the core group back where the reader reads it.
    block[3] = 0xABCD0003;
    ASSERT_TRUE(plugin.WriteThreadRegisters(core(), task, At(ContextAt(0)), 0,
                                            static_cast<std::uint16_t>(block.size() * 4),
                                            block.data()));
    // A new reader, because the first still holds the values from before the write and is needed
    // for the comparison.
    KorvaContextReader again(core());
    ASSERT_TRUE(again.Read(ContextAt(0), ContextAt(0) + 0x200));
    // The new value is expected only if the saved context holds core word 3; otherwise the write
    // must have left it alone, and the value matches the first reading.
    EXPECT_EQ(again.Value(KorvaContextReader::Group::kCore, 3),
              again.Valid(KorvaContextReader::Group::kCore, 3)
                  ? 0xABCD0003u
                  : reader.Value(KorvaContextReader::Group::kCore, 3));
}

TEST_F(UlvixKernelTest, RtosCommsMakesBothGenerationsForTheirKinds) {
    Tasks(2, true, TaskAt(0));
    for (const std::uint32_t kind : {3u, 4u}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(core().EnableOSAwareness(false, kind, ""));
        auto* rtos = dynamic_cast<RTOSComms*>(core().comms().get());
        ASSERT_NE(rtos, nullptr);
        EXPECT_EQ(rtos->osKind(), kind);
        if (kind == 3) {
            EXPECT_NE(dynamic_cast<UlvixCommsImpl*>(&rtos->plugin()), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<Ulvix2CommsImpl*>(&rtos->plugin()), nullptr);
        }
        // Taken down before the next round so that each kind gets a plugin of its own.
        core().DisableOSAwareness();
    }
}

} // namespace
