/*
 * Runs the RIOT plug-in against a model of the kernel that answers C expressions as text, in place
 * of a debugger's evaluator. The fixture installs the model before a plug-in is made, because the
 * plug-in asks for the array's capacity while it is constructed. A test then fills the thread
 * table, stops the core so that the plug-in scans it, and compares the expressions asked, the
 * threads found and the notifications sent. The last test needs no scan: it moves register words
 * between target memory and a register block.
 */
#include "debug/osaware/riot_comms_impl.h"

#include "debug/comms/comms_notification.h"
#include "debug/osaware/rtos_comms.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The saved context of the RIOT MIPS port, one word per member in this order.
const std::vector<std::string>& ContextMembers() {
    static const std::vector<std::string> members = [] {
        std::vector<std::string> names{"at", "v[0]", "v[1]"};
        for (const char* group : {"a", "t", "s"}) {
            // The "a" group has four registers; "t" and "s" have eight each.
            const int count = std::string(group) == "a" ? 4 : 8;
            for (int i = 0; i < count; ++i) {
                names.push_back(std::string(group) + "[" + std::to_string(i) + "]");
            }
        }
        for (const char* name : {"t2[0]", "t2[1]", "k[0]", "k[1]", "gp", "sp", "fp", "ra", "epc",
                                 "hi", "lo", "status"}) {
            names.push_back(name);
        }
        return names;
    }();
    return members;
}

// A refusal is a value with its error text filled in, not an exception. The plug-in's constructor
// passes the same wording on when the thread array is missing.
RtosValue Refused(const std::string& text) {
    RtosValue value;
    value.error = "no symbol \"" + text + "\" in current context.";
    return value;
}

// Each value is given a size of four bytes; the flag marks the ones a C evaluator would type as
// pointers.
RtosValue Number(std::uint64_t number, bool pointer = false) {
    RtosValue value;
    value.number = number;
    value.typeSize = 4;
    value.pointer = pointer;
    return value;
}

// The RIOT kernel as a C evaluator over its types would read it: the thread array, the count,
// the running thread, each thread's saved stack pointer and name. Every text asked is kept.
class RiotImage : public RtosExpressions {
public:
    struct Thread {
        std::uint64_t sp = 0;
        std::string name;
    };
    std::uint64_t capacity = 32;
    bool hasArray = true;
    bool hasCount = true;
    std::int64_t count = 0;
    std::uint64_t active = 0;
    // Array index to thread address. An index that is absent here reads as a null pointer, like an
    // unused slot in the kernel.
    std::map<std::uint64_t, std::uint64_t> slots;
    // Thread address to what is stored in that thread. An address that stands in a slot but not
    // here models a pointer whose target cannot be read.
    std::map<std::uint64_t, Thread> threads;
    std::vector<std::string> asked;

    // Each pattern has to match the whole text, so an expression spelled differently from what the
    // model knows ends in the refusal at the bottom instead of a plausible number.
    RtosValue Evaluate(CGenericThread&, const std::string& text, std::int32_t radix) override {
        // Recorded before anything is decided, so refused expressions are kept too.
        asked.push_back(text);
        static const std::regex element(R"(sched_threads\[(\d+)\])");
        static const std::regex context(R"(sched_threads\[(\d+)\]->sp \+ 16)");
        static const std::regex name(R"(\(\(struct _thread \*\)0x([0-9a-f]{8})\)->name)");
        static const std::regex offset(R"(\(unsigned long\)&\(\(struct gpctx \*\) 0\)->(.+))");
        static const std::regex memberSize(R"(sizeof\(\(\(struct gpctx \*\) 0\)->(.+)\))");
        std::smatch found;
        if (text == "sizeof(sched_threads)/sizeof(sched_threads[0])") {
            return hasArray ? Number(capacity) : Refused("sched_threads");
        }
        if (text == "sched_num_threads") {
            return hasCount ? Number(static_cast<std::uint64_t>(count)) : Refused(text);
        }
        if (text == "sched_active_thread") {
            return Number(active, true);
        }
        // The second pattern is tried only if the first fails, so the captured index belongs to
        // whichever one matched.
        const bool isElement = std::regex_match(text, found, element);
        if (isElement || std::regex_match(text, found, context)) {
            // The index is read in the radix the plug-in asks for.
            const std::uint64_t index = std::stoull(found[1].str(), nullptr, radix);
            const auto slot = slots.find(index);
            const std::uint64_t thread = slot == slots.end() ? 0 : slot->second;
            if (isElement) {
                return Number(thread, true);
            }
            const auto known = threads.find(thread);
            // The context starts 16 bytes above the saved stack pointer: 0x7100 gives 0x7110. A
            // null or unknown thread is refused here, although reading its slot succeeded.
            return known == threads.end() ? Refused(text) : Number(known->second.sp + 16, true);
        }
        if (std::regex_match(text, found, name)) {
            // The thread is looked up by the address in the text, not by its index. That address
            // is hexadecimal whatever radix was passed.
            const auto known = threads.find(std::stoull(found[1].str(), nullptr, 16));
            if (known == threads.end()) {
                return Refused(text);
            }
            RtosValue value = Number(0x9000, true);
            value.text = known->second.name;
            return value;
        }
        if (text == "sizeof(struct gpctx)") {
            return Number(ContextMembers().size() * 4);
        }
        const bool isOffset = std::regex_match(text, found, offset);
        if (isOffset || std::regex_match(text, found, memberSize)) {
            const auto& names = ContextMembers();
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (names[i] == found[1].str()) {
                    // For "s[0]", found at position 15, the offset is 60; the size of any member
                    // is 4. A name that is not in the list falls through to the refusal.
                    return Number(isOffset ? i * 4 : 4);
                }
            }
        }
        return Refused(text);
    }

    bool Asked(const std::string& text) const {
        return std::find(asked.begin(), asked.end(), text) != asked.end();
    }
    // The array indexes the plug-in read, in the order it read them.
    std::vector<std::uint64_t> IndexesRead() const {
        static const std::regex element(R"(sched_threads\[(\d+)\])");
        std::vector<std::uint64_t> read;
        std::smatch found;
        for (const std::string& text : asked) {
            // Only the plain element expression counts. The one for the stack pointer contains the
            // same text but does not match as a whole, so an index is not listed twice for one
            // visit.
            if (std::regex_match(text, found, element)) {
                read.push_back(std::stoull(found[1].str()));
            }
        }
        return read;
    }
};

class RiotKernelTest : public ::testing::Test {
protected:
    RiotKernelTest() : previous(SetRtosExpressions(image)) {
        board.target.MapAllMemory();
        board.target.SetNotifier(&notifier);
        // Keeps two of the notifications, as code, software thread and text. Code 15 comes with
        // the name of a thread that was found, code 17 with an empty text when one is gone.
        notifier.SetCallback([this](const STPID& id, APPNOTIFY kind, const CNotifyParmeter& p) {
            const auto code = static_cast<std::uint32_t>(kind);
            if (code == 15 || code == 17) {
                events.push_back(std::to_string(code) + " " + std::to_string(id.softwareThread) +
                                 " " + p.text);
            }
            return 0;
        });
        core().SetRunState(1);
    }
    // The evaluator is shared beyond this fixture, so the one found at the start is put back for
    // whatever runs next.
    ~RiotKernelTest() override { SetRtosExpressions(previous); }

    CGenericThread& core() { return *board.target.GetThread(0); }

    // Fills both tables for one live thread. Calling it again for the same index redirects the
    // slot but leaves the entry of the former address in place.
    void Thread(std::uint64_t index, std::uint64_t at, std::uint64_t sp, const std::string& name) {
        image->slots[index] = at;
        image->threads[at] = {sp, name};
    }
    // Takes the plug-in through one stop of the core; its threads are worth looking at only
    // afterwards. The assertion returns from this helper alone, so a test continues after a
    // failure here.
    void Stop(RTOSCommsImpl& plugin) {
        plugin.SetRunState(true);
        std::uint32_t status = 0;
        ASSERT_TRUE(plugin.GetThreadStatus(core().id(), status));
    }
    // Leaves out the identifiers the plug-in hands out, so that a test can compare addresses
    // without knowing the numbering.
    std::map<std::uint64_t, std::uint64_t> Contexts(const RTOSCommsImpl& plugin) {
        std::map<std::uint64_t, std::uint64_t> tasks;
        for (const auto& [id, entry] : plugin.threads()) {
            tasks[entry.task.value] = entry.context.value;
        }
        return tasks;
    }
    // Stores the word in the target's own byte order, the order in which it has to be read back.
    void PutWord(std::uint64_t at, std::uint32_t value) {
        std::uint8_t bytes[4];
        rtos_blocks::SetFrameWord(bytes, 0, value, RTOSCommsImpl::TargetIsBigEndian(core()));
        board.comms->PutBytes(at, {bytes, bytes + 4});
    }

    // Must stay declared before the next member, whose initialiser installs this image: members
    // are initialised in the order of declaration, and the other way round it would be used before
    // it exists.
    std::shared_ptr<RiotImage> image = std::make_shared<RiotImage>();
    std::shared_ptr<RtosExpressions> previous;
    xq_test::one_core_target board;
    TargetNotifier notifier;
    std::vector<std::string> events;
};

TEST_F(RiotKernelTest, KindEightMakesThePluginAndAProgramWithoutThreadArrayThrowsItsReason) {
    image->hasArray = false;
    ASSERT_TRUE(FindRTOSPlugin(8));
    try {
        FindRTOSPlugin(8)(core());
        FAIL() << "made without a thread array";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no symbol \"sched_threads\" in current context.");
    }
    image->hasArray = true;
    image->capacity = 17;
    const RTOSCommsImplPtr plugin = FindRTOSPlugin(8)(core());
    // The cast to a reference throws if kind 8 produced some other plug-in, so the type is checked
    // along with the capacity.
    EXPECT_EQ(dynamic_cast<RIOTCommsImpl&>(*plugin).capacity(), 17u);
}

TEST_F(RiotKernelTest, ScanFromIndexOneStopsWhenTheCountIsFoundAndNamesEachThread) {
    // Index 0 holds a pointer the scan must never read; a count of 2 with threads at 1 and 5.
    Thread(0, 0x2000, 0x7000, "zero");
    Thread(1, 0x2100, 0x7100, "idle");
    Thread(5, 0x2500, 0x7500, "main");
    Thread(6, 0x2600, 0x7600, "late");
    image->count = 2;
    image->active = 0x2500;
    RIOTCommsImpl plugin(core());
    Stop(plugin);
    // Slots 2 to 4 are empty and are passed over without ending the scan. The second thread turns
    // up at index 5, which meets the count, so the live thread at index 6 is not looked at.
    EXPECT_EQ(image->IndexesRead(), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Contexts(plugin),
              (std::map<std::uint64_t, std::uint64_t>{{0x2100, 0x7110}, {0x2500, 0x7510}}));
    // The number in the name is the plug-in's own, given in the order of discovery: the thread at
    // index 5 becomes task 2.
    EXPECT_EQ(events,
              (std::vector<std::string>{"15 1 RIOT Task 1: idle", "15 2 RIOT Task 2: main"}));
    EXPECT_EQ(plugin.GetCurrentTaskAddress(core().id()).value, 0x2500u);
}

TEST_F(RiotKernelTest, IndexesFromTenAreReadAsDecimal) {
    // A hexadecimal reading of "sched_threads[10]" would name index 16.
    Thread(10, 0x3000, 0x7000, "ten");
    Thread(16, 0x3600, 0x7600, "sixteen");
    // With one thread to find, the wrong radix would settle on the thread at 0x3600 and report
    // context 0x7610.
    image->count = 1;
    RIOTCommsImpl plugin(core());
    Stop(plugin);
    EXPECT_EQ(Contexts(plugin), (std::map<std::uint64_t, std::uint64_t>{{0x3000, 0x7010}}));
}

TEST_F(RiotKernelTest, ACountAboveTheLiveThreadsEndsAtTheCapacity) {
    Thread(3, 0x2300, 0x7300, "one");
    image->count = 9;
    image->capacity = 8;
    RIOTCommsImpl plugin(core());
    Stop(plugin);
    // A capacity of 8 makes 7 the last valid index. The count of 9 is never met, and the one
    // thread found is still kept.
    EXPECT_EQ(image->IndexesRead(), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Contexts(plugin).size(), 1u);
}

TEST_F(RiotKernelTest, AThreadSeenBeforeEndsTheScan) {
    // The array was overwritten: one thread in every slot, and a count that never fills.
    for (std::uint64_t index = 1; index < 32; ++index) {
        image->slots[index] = 0x2100;
    }
    image->threads[0x2100] = {0x7100, "idle"};
    // High enough that the count would let the scan visit all the slots; the repeated address at
    // index 2 is what ends it.
    image->count = 31;
    RIOTCommsImpl plugin(core());
    Stop(plugin);
    EXPECT_EQ(image->IndexesRead(), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(Contexts(plugin).size(), 1u);
}

TEST_F(RiotKernelTest, AHugeCapacityIsScannedOnlyAFixedNumberOfIndexes) {
    Thread(1, 0x2100, 0x7100, "idle");
    image->count = 2;
    image->capacity = RIOTCommsImpl::kMaxScannedIndexes * 4;
    RIOTCommsImpl plugin(core());
    Stop(plugin);
    const std::vector<std::uint64_t> read = image->IndexesRead();
    ASSERT_EQ(read.size(), RIOTCommsImpl::kMaxScannedIndexes);
    // The scan starts at 1, so the last index read equals the number of reads.
    EXPECT_EQ(read.back(), RIOTCommsImpl::kMaxScannedIndexes);
}

TEST_F(RiotKernelTest, AThreadWhoseStackPointerDoesNotEvaluateIsNotCounted) {
    Thread(1, 0x2100, 0x7100, "idle");
    image->slots[2] = 0x2200; // no thread the evaluator can read
    Thread(3, 0x2300, 0x7300, "main");
    // If the unreadable thread at index 2 were counted, the scan would end there and the one at
    // index 3 would be missed.
    image->count = 2;
    RIOTCommsImpl plugin(core());
    Stop(plugin);
    EXPECT_EQ(Contexts(plugin),
              (std::map<std::uint64_t, std::uint64_t>{{0x2100, 0x7110}, {0x2300, 0x7310}}));
}

TEST_F(RiotKernelTest, ACountThatDoesNotEvaluateOrIsZeroPrunesEveryThread) {
    Thread(1, 0x2100, 0x7100, "idle");
    image->count = 1;
    RIOTCommsImpl plugin(core());
    Stop(plugin);
    ASSERT_EQ(plugin.threads().size(), 1u);
    // The first pass has the count refused, the second has it read as zero. Both must drop the
    // known thread, and both then bring one back.
    for (const bool countEvaluates : {false, true}) {
        image->hasCount = countEvaluates;
        image->count = 0;
        Stop(plugin);
        EXPECT_TRUE(plugin.threads().empty());
        // The first pass returns the thread at its old address 0x2100, the second puts it at
        // 0x3100.
        Thread(1, 0x2100 + (countEvaluates ? 0x1000 : 0), 0x7100, "idle");
        image->hasCount = true;
        image->count = 1;
        Stop(plugin);
        ASSERT_EQ(plugin.threads().size(), 1u);
    }
    // Numbers are not used again: even the thread that comes back at the same address is announced
    // as task 2 and not as task 1.
    EXPECT_EQ(events,
              (std::vector<std::string>{"15 1 RIOT Task 1: idle", "17 1 ", "15 2 RIOT Task 2: idle",
                                        "17 2 ", "15 3 RIOT Task 3: idle"}));
}

TEST_F(RiotKernelTest, OnlyAGeneralBlockThatHoldsEveryWordIsFilledOrStored) {
    RIOTCommsImpl plugin(core());
    const TargetAddress context(0x7110, core().addressKind());
    const auto& members = ContextMembers();
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Each word carries its own position in the low half, so a value in the block tells which
        // member it was copied from.
        PutWord(0x7110 + 4 * i, 0xC0DE0000u + static_cast<std::uint32_t>(i));
    }
    constexpr std::size_t kBlock = rtos_blocks::kGeneralWords * 4;
    // One byte too short. The filling shows that a refused read leaves the buffer alone and does
    // not fill the part that would fit.
    std::vector<std::uint8_t> shorter(kBlock - 1, 0xEE);
    EXPECT_FALSE(plugin.ReadThreadRegisters(core(), core().id(), context, 0,
                                            static_cast<std::uint16_t>(shorter.size()),
                                            shorter.data()));
    EXPECT_EQ(shorter, std::vector<std::uint8_t>(kBlock - 1, 0xEE));
    EXPECT_FALSE(plugin.WriteThreadRegisters(core(), core().id(), context, 0,
                                             static_cast<std::uint16_t>(shorter.size()),
                                             shorter.data()));
    std::vector<std::uint8_t> block(kBlock, 0xEE);
    // These kinds are refused although the block is large enough for the general registers.
    for (const std::uint32_t kind : {1u, 5u, 2u}) {
        EXPECT_FALSE(
            plugin.ReadThreadRegisters(core(), core().id(), context, kind, kBlock, block.data()));
    }
    ASSERT_TRUE(plugin.ReadThreadRegisters(core(), core().id(), context, 0, kBlock, block.data()));
    // r1 is the first member, sp the saved one as it is, EPC both pc and EPC; r0 untouched.
    EXPECT_EQ(rtos_blocks::BlockWord(block.data(), 0), 0xEEEEEEEEu);
    EXPECT_EQ(rtos_blocks::BlockWord(block.data(), 1), 0xC0DE0000u);
    // Register 29 comes from member 28, one place lower because r0 is not saved. The value is not
    // adjusted for the size of the context.
    EXPECT_EQ(rtos_blocks::BlockWord(block.data(), 29), 0xC0DE0000u + 28);
    EXPECT_EQ(rtos_blocks::BlockWord(block.data(), rtos_blocks::kPcWord), 0xC0DE0000u + 31);
    EXPECT_EQ(rtos_blocks::BlockWord(block.data(), rtos_blocks::kEpcWord), 0xC0DE0000u + 31);
    EXPECT_EQ(rtos_blocks::BlockWord(block.data(), rtos_blocks::kHiWord), 0xC0DE0000u + 32);
    EXPECT_EQ(rtos_blocks::BlockWord(block.data(), rtos_blocks::kLoWord), 0xC0DE0000u + 33);
    EXPECT_EQ(rtos_blocks::BlockWord(block.data(), rtos_blocks::kStatusWord), 0xC0DE0000u + 34);
    // No saved member supplies this word, so it keeps its filling, as r0 does.
    EXPECT_EQ(rtos_blocks::BlockWord(block.data(), 36), 0xEEEEEEEEu);

    // Register 16 is "s[0]", member 15, so the write has to land 60 bytes into the context, at
    // 0x714C.
    rtos_blocks::SetBlockWord(block.data(), 16, 0x5A5A0016);
    ASSERT_TRUE(plugin.WriteThreadRegisters(core(), core().id(), context, 0, kBlock, block.data()));
    std::uint8_t bytes[4] = {};
    // Read from target memory and not through the plug-in's own register read, where the same
    // mistake in both directions would cancel out.
    ASSERT_TRUE(RTOSCommsImpl::ReadThreadMemory(
        core(), TargetAddress(0x7110 + 4 * 15, core().addressKind()), 4, bytes));
    EXPECT_EQ(rtos_blocks::FrameWord(bytes, 0, RTOSCommsImpl::TargetIsBigEndian(core())),
              0x5A5A0016u);
}

} // namespace
