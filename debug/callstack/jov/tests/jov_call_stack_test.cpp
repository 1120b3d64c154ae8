/*
 * Checks the Jov unwinder against return stacks built by hand. Each frame test puts a block into
 * the model comms, makes a thread on top of it and compares the frames' registers and texts with
 * the values written to the expected slots. Block and the small value functions share one
 * numbering by slot, so a frame taken from the wrong slot shows up in its registers. The last test
 * needs no return stack: it feeds single instruction records to the call and return predicates.
 */
#include "debug/callstack/jov/jov_call_stack.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/models/jov/jov_layout.h"
#include "debug/threads/models/jov/jov_thread.h"
#include "targets/jov_config.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The identification words of the two core generations either side of the status word: a
// Jov 230 saves none, a Jov 310 saves one per return address.
constexpr std::uint32_t kJov230 = 0x0F010002;
constexpr std::uint32_t kJov310 = 0x0F010003;
// Lies outside the test stacks' return addresses, 0x100 to 0x170, so frame 0's pc cannot be
// mistaken for a saved one.
constexpr std::uint32_t kThreadPc = 0x345;

// Slot k of every test stack: return address 0x100 + 0x10 k, argument pointer 0x1230 + k,
// status 0xABCD0000 + k.
std::uint32_t ReturnAddressOf(std::uint32_t k) {
    // The values differ from slot to slot, so each one identifies the slot it was read from.
    return 0x100 + 0x10 * k;
}
std::uint32_t ArgPtrOf(std::uint32_t k) {
    return 0x1230 + k;
}
std::uint32_t StatusOf(std::uint32_t k) {
    return 0xABCD0000u + k;
}

void Put16(std::vector<std::uint8_t>& block, std::size_t offset, std::uint16_t value) {
    // Copies in host order, as the decoder reads. The caller keeps offset and value within the
    // block, since nothing is checked here.
    std::memcpy(block.data() + offset, &value, sizeof value);
}

void Put32(std::vector<std::uint8_t>& block, std::size_t offset, std::uint32_t value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}

// The return-stack block a core of the generation hands over.
std::vector<std::uint8_t> Block(bool withStatus, std::uint16_t depth, std::uint16_t top) {
    // The eight pairs end at byte 68, because the last argument pointer starts at 8 + 8 * 7 = 64.
    // The eight status words then fill the block up to 100.
    std::vector<std::uint8_t> block(withStatus ? 100 : 68);
    Put16(block, 0, depth);
    Put16(block, 2, top);
    for (std::uint32_t k = 0; k < 8; ++k) {
        Put32(block, 4 + 8 * k, ReturnAddressOf(k));
        Put32(block, 8 + 8 * k, ArgPtrOf(k));
        if (withStatus) {
            Put32(block, 68 + 4 * k, StatusOf(k));
        }
    }
    return block;
}

class JovCallStackTest : public ::testing::Test {
protected:
    // The thread reads through the comms the fixture holds, so the return-stack block is left to
    // each test, which sets or erases it before calling Make. The core id passed in decides
    // whether the call stack expects status words.
    std::unique_ptr<CThreadJOV> Make(std::uint32_t coreId) {
        comms->registerBlocks[jov::kGeneralContext] = std::vector<std::uint8_t>(560);
        comms->registerBlocks[jov::kStaticConfigContext] = std::vector<std::uint8_t>(88);
        comms->pc = kThreadPc;
        ProcessorEntry processor;
        processor.processorType = CThreadJOV::kProcessorType;
        processor.cpuInfo = boost::make_shared<targets::jov::config>(coreId, 0, 2);
        return std::make_unique<CThreadJOV>(xq_test::model_thread::DefaultId(), comms, processor,
                                            nullptr, nullptr);
    }

    static CCallStack_JOV& StackOf(CThreadJOV& thread) {
        // The thread creates its call stack itself; the cast checks that it chose the Jov one.
        auto* stack = dynamic_cast<CCallStack_JOV*>(thread.callStack());
        EXPECT_NE(stack, nullptr);
        return *stack;
    }

    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
};

std::uint32_t RegisterOf(const CFrameInfo& info, std::int32_t reg) {
    return static_cast<std::uint32_t>(info.GetRegisterValue(reg).to_uint64());
}

std::string Hex(const char* format, std::uint32_t value) {
    char text[40];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Frame n + 1 takes slot top - n - 1 (wrapped into 0 to 7) while n is below the depth.
TEST_F(JovCallStackTest, CallersComeFromTheReturnStackSlotsByDepthAndTop) {
    // slots lists the expected slot of each caller, innermost first, so its length is the number
    // of callers. For depth 20 and top 7 it has 15 entries and not 20: distance 15 gives 7 - 15 -
    // 1 + 8 = -1, which ends the walk.
    const struct {
        std::uint32_t core;
        std::uint16_t depth;
        std::uint16_t top;
        std::vector<std::uint32_t> slots;
    } cases[] = {
        {kJov310, 0, 0, {}},
        {kJov230, 0, 5, {}},
        {kJov310, 1, 1, {0}},
        {kJov310, 2, 0, {7, 6}},
        {kJov310, 3, 1, {0, 7, 6}},
        {kJov310, 4, 2, {1, 0, 7, 6}},
        {kJov230, 5, 7, {6, 5, 4, 3, 2}},
        {kJov310, 6, 6, {5, 4, 3, 2, 1, 0}},
        {kJov230, 7, 4, {3, 2, 1, 0, 7, 6, 5}},
        {kJov310, 8, 0, {7, 6, 5, 4, 3, 2, 1, 0}},
        {kJov310, 8, 3, {2, 1, 0, 7, 6, 5, 4, 3}},
        // A top of 8 wraps like 0 after the first slot; above it the first slot is outside.
        {kJov310, 2, 8, {7, 6}},
        {kJov310, 1, 9, {}},
        {kJov310, 3, 10, {}},
        // A depth beyond the eight slots wraps once more and ends where the slot leaves them.
        {kJov310, 9, 0, {7, 6, 5, 4, 3, 2, 1, 0}},
        {kJov230, 12, 5, {4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1}},
        {kJov310, 20, 7, {6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0}},
        // The farthest reach: a top of 8 and 16 entries, every slot twice.
        {kJov310, 16, 8, {7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.core << std::dec << " depth " << c.depth << " top " << c.top);
        const bool withStatus = c.core == kJov310;
        // The block's length must match the core: 100 bytes for the one with status words, 68 for
        // the other.
        comms->registerBlocks[jov::kCallStackContext] = Block(withStatus, c.depth, c.top);
        auto thread = Make(c.core);
        CCallStack_JOV& stack = StackOf(*thread);
        EXPECT_EQ(stack.hasStatus(), withStatus);
        // Frame 0 comes from the thread's own pc and is there even when the return stack is empty,
        // hence the one added.
        EXPECT_EQ(stack.GetFrameCount(), c.slots.size() + 1);

        CStackFrame* frame = stack.SelectFrame(0);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(RegisterOf(*frame->GetFrameInfo(), jov_frame::kPc), kThreadPc);
        // Frame 0 has made no call, so its call site is the pc itself and not one less.
        EXPECT_EQ(RegisterOf(*frame->GetFrameInfo(), jov_frame::kCallSite), kThreadPc);
        EXPECT_EQ(frame->GetText(*thread, true, 16), "");
        EXPECT_EQ(frame->GetText(*thread, false, 16), "");
        for (std::size_t n = 0; n < c.slots.size(); ++n) {
            SCOPED_TRACE(n + 1);
            // Checked before stepping outwards: the flag on a frame says that its caller was
            // found.
            EXPECT_TRUE(frame->unwound);
            frame = stack.UnwindNextFrame();
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(stack.GetCurrentFrameIndex(), static_cast<std::int32_t>(n + 1));
            const std::uint32_t k = c.slots[n];
            const CFrameInfo& info = *frame->GetFrameInfo();
            EXPECT_EQ(RegisterOf(info, jov_frame::kPc), ReturnAddressOf(k));
            // For slot 7 the return address is 0x170 and the call site 0x16f.
            EXPECT_EQ(RegisterOf(info, jov_frame::kCallSite), ReturnAddressOf(k) - 1);
            EXPECT_EQ(RegisterOf(info, jov_frame::kArgPtr), ArgPtrOf(k));
            EXPECT_EQ(info.HasRegister(jov_frame::kStatus), withStatus);
            // The return stack saves no stack pointer, so the register has to be absent and not
            // just zero.
            EXPECT_FALSE(info.HasRegister(jov_frame::kSp));
            const std::string arg = Hex("0x%05x", ArgPtrOf(k));
            const std::string status = withStatus ? ", " + Hex("Status = 0x%08x", StatusOf(k)) : "";
            EXPECT_EQ(frame->GetText(*thread, true, 16), "ArgPtr = " + arg + status);
            // Radix 10 is passed here and 16 above, yet both texts are hexadecimal: the frame
            // ignores the radix.
            EXPECT_EQ(frame->GetText(*thread, false, 10), arg + status);
            variant value;
            EXPECT_FALSE(frame->ReadRegister(jov_frame::kPc, value));
        }
        // The outermost frame found no slot for a caller, so it stays not unwound and the next
        // step gives null.
        EXPECT_FALSE(frame->unwound);
        EXPECT_EQ(stack.UnwindNextFrame(), nullptr);
    }
}

TEST_F(JovCallStackTest, TextsShowTheSavedWordsAsTheCoreKeepsThem) {
    // One entry with top 5 sits in slot 4, so the expected words are 0x1234 and 0xABCD0004. The
    // argument pointer is padded to five digits, and the hex digits are in lower case.
    comms->registerBlocks[jov::kCallStackContext] = Block(true, 1, 5);
    auto thread = Make(kJov310);
    CStackFrame* frame = StackOf(*thread).SelectFrame(1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetText(*thread, true, 16), "ArgPtr = 0x01234, Status = 0xabcd0004");
    EXPECT_EQ(frame->GetText(*thread, false, 16), "0x01234, Status = 0xabcd0004");

    // The same entry in the shorter block, read by a second thread for the core without status
    // words: the status part vanishes together with its comma.
    comms->registerBlocks[jov::kCallStackContext] = Block(false, 1, 5);
    auto old = Make(kJov230);
    frame = StackOf(*old).SelectFrame(1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetText(*old, true, 16), "ArgPtr = 0x01234");
    EXPECT_EQ(frame->GetText(*old, false, 16), "0x01234");
}

TEST_F(JovCallStackTest, AReturnAddressOfZeroGivesACallSiteOfZero) {
    // With top 2, frame 1 takes slot 1, whose return address is overwritten with zero below, and
    // frame 2 takes slot 0.
    std::vector<std::uint8_t> block = Block(true, 2, 2);
    Put32(block, 4 + 8 * 1, 0);
    comms->registerBlocks[jov::kCallStackContext] = block;
    auto thread = Make(kJov310);
    CCallStack_JOV& stack = StackOf(*thread);
    // A zero return address does not end the walk, as only depth and slot range do: both entries
    // still count.
    EXPECT_EQ(stack.GetFrameCount(), 3u);
    CStackFrame* frame = stack.SelectFrame(1);
    ASSERT_NE(frame, nullptr);
    // The caller's pc register is its call site plus the one code word of the call.
    EXPECT_EQ(RegisterOf(*frame->GetFrameInfo(), jov_frame::kCallSite), 0u);
    EXPECT_EQ(RegisterOf(*frame->GetFrameInfo(), jov_frame::kPc), 1u);
    frame = stack.UnwindNextFrame();
    ASSERT_NE(frame, nullptr);
    // Slot 0 is untouched, so the frame beyond the zero entry has the call site 0xff.
    EXPECT_EQ(RegisterOf(*frame->GetFrameInfo(), jov_frame::kCallSite), ReturnAddressOf(0) - 1);
}

TEST_F(JovCallStackTest, AnUnreadableReturnStackEndsTheStackAtFrameZero) {
    // Without a block the return stack cannot be loaded and Unwind gives up early. Frame 0 must
    // survive that, as it does not depend on the return stack.
    comms->registerBlocks.erase(jov::kCallStackContext);
    auto thread = Make(kJov310);
    CCallStack_JOV& stack = StackOf(*thread);
    EXPECT_EQ(stack.GetFrameCount(), 1u);
    CStackFrame* frame = stack.SelectFrame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->unwound);
    EXPECT_EQ(stack.UnwindNextFrame(), nullptr);
}

TEST(JovInstructionTest, CallsAndReturnsAreTheControlFieldOfTheThirdWord) {
    for (std::uint32_t field = 0; field < 16; ++field) {
        // The second pattern sets every bit outside the field, so a mask or shift that is off by
        // one bit changes the answer.
        for (std::uint32_t others : {0x0u, 0xFFFFFFE1u}) {
            SCOPED_TRACE(testing::Message() << field << " " << std::hex << others);
            InstructionRecord record;
            // The first two words are all ones. Read by mistake, either would give field 15,
            // neither a call nor a return, and the fields that should match would fail.
            record.bytes.assign(12, 0xFF);
            // Field 5 gives 0x0000000A with the first pattern and 0xFFFFFFEB with the second.
            const std::uint32_t word = others | field << 1;
            for (std::size_t i = 0; i < 4; ++i) {
                // Stored low byte first, because the record's bigEndian is left at false.
                record.bytes[8 + i] = static_cast<std::uint8_t>(word >> (8 * i));
            }
            const bool call = field == 4 || field == 5 || field == 6;
            const bool ret = field == 12 || field == 13 || field == 14;
            auto comms = boost::make_shared<xq_test::model_comms>();
            xq_test::model_thread thread(comms);
            // Built directly on a plain model thread, since the predicates look at nothing but the
            // record.
            CCallStack_JOV stack(thread, true);
            EXPECT_EQ(stack.IsCallInstruction(record), call);
            EXPECT_EQ(stack.IsReturnInstruction(record), ret);
            EXPECT_EQ(stack.GetInstructionSize(TargetAddress()), 12u);
            EXPECT_EQ(stack.GetReturnAddressOffset(TargetAddress()), 1u);
        }
    }
}

} // namespace
