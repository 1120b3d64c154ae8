// The frame cursor over the toy stack of the test thread: frames are built only when a request
// needs them and kept until the stack is cleared; the reads of stack memory, with registers whose
// save slot cannot be read left absent.

#include "debug/callstack/call_stack.h"

#include "debug/tests/support/frame_thread.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/toy_call_stack.h"
#include "debug/threads/generic_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <vector>

using xq_test::frame_thread;
using xq_test::model_comms;
using xq_test::toy_call_stack;
namespace toy = xq_test::toy;

namespace {

std::vector<std::uint8_t> Word(std::uint32_t value, bool bigEndian = false) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * (bigEndian ? 3 - i : i))));
    }
    return bytes;
}

ProcessorEntry Core(bool bigEndian) {
    ProcessorEntry core;
    core.threadWord = bigEndian ? 1 : 0;
    return core;
}

// A thread whose special code region is 0x9000 to 0x9fff.
class special_region_thread : public frame_thread {
public:
    using frame_thread::frame_thread;
    bool AccessSpecialCodeMemory(const TargetAddress& address) override {
        return address.value >= 0x9000 && address.value < 0xa000;
    }
};

// The pc at 0x1000 and the stack pointer at 0x8000; frame n's return address in the word at
// 0x8000 + 32n, for as many frames as the test puts there. Memory that was not put cannot be
// read (a whole block of the "CallStack" cache at a time).
class CallStackTest : public ::testing::Test {
protected:
    explicit CallStackTest(bool bigEndian = false)
        : comms(boost::make_shared<model_comms>()),
          thread(comms, TargetAddress::kind_32, Core(bigEndian)), stack(thread) {
        comms->strictMemory = true;
        comms->pc = 0x1000;
        comms->registers[frame_thread::kPc] = std::uint64_t{0x1000};
        comms->registers[toy::kThreadSp] = std::uint64_t{0x8000};
        thread.SetCallStack(&stack);
    }
    ~CallStackTest() override { thread.SetCallStack(nullptr); }

    // The bytes at the address, padded with zeros to a whole block of the "CallStack" cache.
    void PutBlock(std::uint64_t address, std::vector<std::uint8_t> bytes) {
        bytes.resize(32, 0);
        comms->PutBytes(address, bytes);
    }

    // Frames 0 to n-1 return to 0x2004, 0x3004, ...: n + 1 frames, the last not unwound.
    void PutReturnAddresses(int n, bool same = false) {
        for (int i = 0; i < n; ++i) {
            PutBlock(0x8000 + 32 * static_cast<std::uint64_t>(i),
                     Word(same ? 0x2004 : 0x2004 + 0x1000 * static_cast<std::uint32_t>(i)));
        }
    }

    boost::shared_ptr<model_comms> comms;
    special_region_thread thread;
    toy_call_stack stack;
};

TEST_F(CallStackTest, FramesAreBuiltWhenARequestNeedsThemAndKept) {
    PutReturnAddresses(2);
    EXPECT_EQ(stack.FrameListSize(), 0u);
    EXPECT_EQ(stack.GetCurrentFrame(), nullptr);
    EXPECT_EQ(stack.GetCurrentFrameIndex(), 0);

    CStackFrame* innermost = stack.SelectFrame(0);
    ASSERT_NE(innermost, nullptr);
    EXPECT_EQ(stack.FrameListSize(), 1u);
    EXPECT_EQ(innermost->GetFrameInfo()->CallSiteValue().value, 0x1000u);
    EXPECT_EQ(innermost->GetCalleeFrame(), nullptr);

    // Each level by its index: the call site the return address less the offset, the pc the
    // return address itself, the stack pointer of the caller.
    const struct {
        int level;
        std::uint64_t callSite;
        std::uint64_t pc;
        std::uint64_t sp;
    } levels[] = {
        {1, 0x2000, 0x2004, 0x8020}, {2, 0x3000, 0x3004, 0x8040}, {0, 0x1000, 0x1000, 0x8000}};
    for (const auto& l : levels) {
        CStackFrame* frame = stack.SelectFrame(l.level);
        ASSERT_NE(frame, nullptr) << l.level;
        EXPECT_EQ(stack.GetCurrentFrameIndex(), l.level);
        CFrameInfo& info = *frame->GetFrameInfo();
        EXPECT_EQ(info.CallSiteValue().value, l.callSite) << l.level;
        EXPECT_EQ(info.PCValue().value, l.pc) << l.level;
        EXPECT_EQ(info.RegisterValue(toy::kSp).value, l.sp) << l.level;
        EXPECT_EQ(info.GetRegisterState(toy::kPc), CFrameInfo::kKnown) << l.level;
    }
    // Going back inward and out again reuses the frames.
    EXPECT_EQ(stack.FrameListSize(), 3u);
    CStackFrame* outer = stack.SelectFrame(2);
    EXPECT_EQ(stack.GetInnermostFrame(false), innermost);
    EXPECT_EQ(stack.GetCurrentFrame(), outer);
    EXPECT_EQ(outer->GetCalleeFrame()->GetCalleeFrame(), innermost);

    // Beyond the stack: the outermost frame stays selected and the answer is null.
    EXPECT_EQ(stack.SelectFrame(5), nullptr);
    EXPECT_EQ(stack.GetCurrentFrameIndex(), 2);
    EXPECT_EQ(stack.GetCurrentFrame(), outer);
    EXPECT_EQ(stack.FrameListSize(), 3u);
    EXPECT_EQ(stack.MoveToCalleeFrame(), outer->GetCalleeFrame());
    EXPECT_EQ(stack.GetCurrentFrameIndex(), 1);

    // Counting leaves the selection where it was.
    EXPECT_EQ(stack.GetFrameCount(), 3);
    EXPECT_EQ(stack.GetCurrentFrameIndex(), 1);

    // Cleared, the next request unwinds again.
    stack.Clear();
    EXPECT_EQ(stack.FrameListSize(), 0u);
    EXPECT_EQ(stack.GetCurrentFrame(), nullptr);
    EXPECT_EQ(stack.GetCurrentFrameIndex(), 0);
    EXPECT_NE(stack.GetInnermostFrame(true), nullptr);
    EXPECT_EQ(stack.FrameListSize(), 1u);
}

TEST_F(CallStackTest, AFrameIteratorPutsTheEarlierSelectionBack) {
    PutReturnAddresses(2);
    const struct {
        int before;
        int level;
        bool reached;
        int inside;
    } cases[] = {
        {0, 2, true, 2}, {2, 1, true, 1}, {1, -1, true, 1}, {0, 7, false, 2}, {2, 0, true, 0},
    };
    for (const auto& c : cases) {
        stack.Clear();
        stack.SelectFrame(c.before);
        {
            CCallStack::FrameIterator iterator(stack, c.level, true);
            EXPECT_EQ(iterator.Reached(), c.reached) << c.level;
            EXPECT_EQ(stack.GetCurrentFrameIndex(), c.inside) << c.level;
        }
        EXPECT_EQ(stack.GetCurrentFrameIndex(), c.before) << c.level;
    }
    // On a fresh stack level 0 without unwinding builds nothing; with it, frame 0.
    stack.Clear();
    {
        CCallStack::FrameIterator iterator(stack, 0, false);
        EXPECT_EQ(stack.FrameListSize(), 0u);
    }
    {
        CCallStack::FrameIterator iterator(stack, 0, true);
        EXPECT_EQ(stack.FrameListSize(), 1u);
        EXPECT_TRUE(iterator.Reached());
    }
}

TEST_F(CallStackTest, UnwindingStopsAt129FramesWhateverTheChain) {
    // Every frame returns to the same function, its caller a block further up: no end.
    PutReturnAddresses(200, true);
    EXPECT_EQ(stack.GetFrameCount(), 129);
    EXPECT_EQ(stack.SelectFrame(128)->GetFrameInfo()->RegisterValue(toy::kSp).value,
              0x8000u + 32 * 128);
    EXPECT_EQ(stack.UnwindNextFrame(), nullptr);
    EXPECT_EQ(stack.GetCurrentFrameIndex(), 128);
}

TEST_F(CallStackTest, AnUnreadablePcFailsTheStackUntilItIsCleared) {
    PutReturnAddresses(2);
    comms->Fail("GetStatusPC");
    thread.pc = CGenericThread::kNoRegister;
    EXPECT_EQ(stack.GetInnermostFrame(true), nullptr);
    EXPECT_EQ(stack.GetCurrentFrameIndex(), -1);
    EXPECT_EQ(stack.GetFrameCount(), 1);
    EXPECT_EQ(stack.SelectFrame(1), nullptr);
    // The pc can be read again, but the failed stack is not retried.
    thread.pc = frame_thread::kPc;
    EXPECT_EQ(stack.GetInnermostFrame(true), nullptr);
    EXPECT_EQ(stack.GetCurrentFrameIndex(), -1);
    stack.Clear();
    EXPECT_EQ(stack.GetFrameCount(), 3);
}

TEST_F(CallStackTest, ASaveSlotThatCannotBeReadLeavesTheRegisterAbsent) {
    std::vector<std::uint8_t> slots = Word(0);
    const std::vector<std::uint8_t> second = Word(0x12345678);
    slots.insert(slots.end(), second.begin(), second.end());
    PutBlock(0x8100, slots);
    const struct {
        std::uint64_t slot;
        bool restored;
        std::uint64_t value;
    } cases[] = {{0x8100, true, 0}, {0x8104, true, 0x12345678}, {0x8200, false, 0}};
    for (const auto& c : cases) {
        xq_test::toy_frame_info info(true);
        info.SetRegister(5, variant(std::uint32_t{0xdead}), CFrameInfo::kUnverified);
        const TargetAddress slot(c.slot, TargetAddress::kind_32);
        EXPECT_EQ(stack.RestoreRegisterFromMemory(info, 5, slot, CFrameInfo::kKnown), c.restored)
            << std::hex << c.slot;
        const variant read = stack.ReadRegisterFromMemory(slot, 5);
        if (c.restored) {
            EXPECT_EQ(info.GetRegisterState(5), CFrameInfo::kKnown);
            EXPECT_EQ(info.GetRegisterValue(5).to_uint64(), c.value);
            EXPECT_EQ(read.to_uint64(), c.value);
        } else {
            // The earlier entry stays as it was; the read itself gives no value at all.
            EXPECT_EQ(info.GetRegisterState(5), CFrameInfo::kUnverified);
            EXPECT_FALSE(read.valid());
        }
        // An empty value never becomes an entry.
        info.SetRegister(6, stack.ReadRegisterFromMemory(TargetAddress(0x8200, 1), 6),
                         CFrameInfo::kKnown);
        EXPECT_FALSE(info.HasRegister(6));
    }
    // A frame whose return-address slot cannot be read is the outermost.
    EXPECT_EQ(stack.GetFrameCount(), 1);
    EXPECT_FALSE(stack.SelectFrame(0)->unwound);
    EXPECT_FALSE(stack.GetCurrentFrame()->GetUnwoundFrameInfo()->HasRegister(toy::kPc));
}

TEST_F(CallStackTest, ValuesAndAddressesOfStackMemory) {
    PutBlock(0x8000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    const struct {
        std::uint32_t size;
        bool valid;
        std::uint64_t value;
    } cases[] = {{1, true, 0x11},       {2, true, 0x2211},
                 {4, true, 0x44332211}, {8, true, 0x8877665544332211},
                 {3, false, 0},         {16, false, 0}};
    for (const auto& c : cases) {
        const variant value = stack.ReadValue(TargetAddress(0x8000, 1), c.size);
        EXPECT_EQ(value.valid(), c.valid) << c.size;
        if (c.valid) {
            EXPECT_EQ(value.to_uint64(), c.value) << c.size;
            EXPECT_EQ(value.width(), c.size);
        }
    }
    EXPECT_FALSE(stack.ReadValue(TargetAddress(0x8200, 1), 4).valid());
    EXPECT_EQ(stack.ReadAddress(TargetAddress(0x8000, 1)).value, 0x44332211u);
    EXPECT_EQ(stack.ReadAddress(TargetAddress(0x8000, 1)).kind, TargetAddress::kind_32);
    EXPECT_TRUE(IsNullCallStackAddress(stack.ReadAddress(TargetAddress(0x8200, 1))));
}

TEST_F(CallStackTest, CodeInASpecialRegionIsTheSecondWordOfAnEightByteRead) {
    PutBlock(0x9000, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    PutBlock(0x8000, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    std::uint8_t bytes[4] = {};
    ASSERT_TRUE(stack.ReadMemory(TargetAddress(0x9000, 1), 4, 1, bytes, true));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4),
              (std::vector<std::uint8_t>{0x05, 0x06, 0x07, 0x08}));
    // Outside the region, or without the hook, the four bytes themselves.
    ASSERT_TRUE(stack.ReadMemory(TargetAddress(0x8000, 1), 4, 1, bytes, true));
    EXPECT_EQ(bytes[0], 0x01);
    ASSERT_TRUE(stack.ReadMemory(TargetAddress(0x9000, 1), 4, 1, bytes, false));
    EXPECT_EQ(bytes[0], 0x01);
}

TEST_F(CallStackTest, CodeAndStackWordsShareOneBlockReadUntilAWrite) {
    std::vector<std::uint8_t> code;
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::vector<std::uint8_t> word = Word(0x24000000 + i);
        code.insert(code.end(), word.begin(), word.end());
    }
    PutBlock(0x1000, code);
    comms->ClearCalls();
    // A scan forwards and back again over the block, then the block's words as stack data.
    InstructionRecord record;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t i = 0; i < 8; ++i) {
            const std::uint32_t at = pass == 0 ? i : 7 - i;
            std::uint8_t bytes[4] = {};
            ASSERT_TRUE(stack.ReadMemory(TargetAddress(0x1000 + 4 * at, 1), 4, 4, bytes, true));
            EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4), Word(0x24000000 + at));
            ASSERT_TRUE(stack.ReadInstruction(TargetAddress(0x1000 + 4 * at, 1), record));
            EXPECT_EQ(record.bytes, Word(0x24000000 + at));
        }
    }
    EXPECT_EQ(stack.ReadValue(TargetAddress(0x101c, 1), 4).to_uint64(), 0x24000007u);
    EXPECT_EQ(comms->CallsOf("ReadDataBuffer"),
              std::vector<std::string>{"ReadDataBuffer 0 4096 32 4"});
    // A word written through the thread is what the next code read gives.
    const std::vector<std::uint8_t> written = Word(0x03e00008);
    ASSERT_TRUE(
        thread
            .WriteMemoryChecked(TargetAddress(0x1004, 1), 4, written.data(), MemoryAccessOptions())
            .AllSucceeded());
    ASSERT_TRUE(stack.ReadInstruction(TargetAddress(0x1004, 1), record));
    EXPECT_EQ(record.bytes, written);
    std::uint8_t bytes[4] = {};
    ASSERT_TRUE(stack.ReadMemory(TargetAddress(0x1004, 1), 4, 4, bytes, true));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4), written);
}

TEST_F(CallStackTest, CodeThatOnlyOneShotReadsMayReachIsReadOneShotAndUnwidened) {
    const MemoryMapPtr map = thread.GetMemoryMap(0);
    map->AddValidRange(MemoryAccessRequest(kAccessReadWrite, TargetAddress(0, 1),
                                           TargetAddress(0x9fff, 1), 4, kModeNone));
    map->AddValidRange(MemoryAccessRequest(kAccessRead, TargetAddress(0xa000, 1),
                                           TargetAddress(0xafff, 1), 4, kModeOneShot));
    PutBlock(0xa000, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    comms->ClearCalls();
    std::uint8_t bytes[4] = {};
    ASSERT_TRUE(stack.ReadMemory(TargetAddress(0xa004, 1), 4, 4, bytes, true));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4),
              (std::vector<std::uint8_t>{0x05, 0x06, 0x07, 0x08}));
    InstructionRecord record;
    ASSERT_TRUE(stack.ReadInstruction(TargetAddress(0xa000, 1), record));
    EXPECT_EQ(record.bytes, (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04}));
    // Only the bytes asked for reach the target: no block around them is read.
    for (const std::string& call : comms->CallsOf("ReadDataBuffer")) {
        EXPECT_TRUE(call == "ReadDataBuffer 0 40964 4 4" || call == "ReadDataBuffer 0 40960 4 4")
            << call;
    }
    EXPECT_FALSE(comms->CallsOf("ReadDataBuffer").empty());
    // Stack data there is refused: a plain read has no right to those bytes.
    EXPECT_FALSE(stack.ReadValue(TargetAddress(0xa004, 1), 4).valid());
}

class BigEndianCallStackTest : public CallStackTest {
protected:
    BigEndianCallStackTest() : CallStackTest(true) {}
};

TEST_F(BigEndianCallStackTest, ValuesOfABigEndianThreadAreSwappedToHostOrder) {
    PutBlock(0x8000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    EXPECT_EQ(stack.ReadValue(TargetAddress(0x8000, 1), 2).to_uint64(), 0x1122u);
    EXPECT_EQ(stack.ReadValue(TargetAddress(0x8000, 1), 4).to_uint64(), 0x11223344u);
    EXPECT_EQ(stack.ReadValue(TargetAddress(0x8000, 1), 8).to_uint64(), 0x1122334455667788u);
    // A width that cannot be swapped is refused rather than given unswapped.
    std::uint8_t bytes[8] = {};
    EXPECT_FALSE(stack.ReadMemory(TargetAddress(0x8000, 1), 6, 6, bytes, false));
    comms->PutBytes(0x8000, Word(0x2004, true));
    thread.ResetMemoryCache();
    EXPECT_EQ(stack.GetFrameCount(), 2);
    EXPECT_EQ(stack.SelectFrame(1)->GetFrameInfo()->CallSiteValue().value, 0x2000u);
}

TEST_F(CallStackTest, TheBackwardCodeOptionDefaultsToOn) {
    EXPECT_TRUE(stack.GetCodeReadBackwardsForPrologue());
    EXPECT_EQ(stack.GetPrologueBackstepLimit(), 4u);
    EXPECT_EQ(stack.GetAddressSize(), 4u);
}

} // namespace
