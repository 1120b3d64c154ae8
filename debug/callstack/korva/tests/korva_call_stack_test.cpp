// The Korva call stack's own answers over a model Korva core: the instruction words of its
// pattern table as the analyses classify them, the unwinder's register numbering, the live
// registers frame 0 starts from, the frame's register reads, compiler-local labels and the
// function-start hint taken from the return address.

#include "debug/callstack/korva/korva_call_stack.h"

#include "debug/callstack/korva/korva_instruction_patterns.h"
#include "debug/callstack/korva/tests/korva_test_thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using xq_test::korva_target;

namespace {

InstructionRecord Record(std::uint32_t word) {
    InstructionRecord record;
    record.bytes = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                    static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    return record;
}

TargetAddress At(std::uint64_t address) {
    return TargetAddress(address, TargetAddress::kind_32);
}

class KorvaCallStackTest : public ::testing::Test {
protected:
    KorvaCallStackTest() : stack(target.thread, 16, 8) { target.thread.SetCallStack(&stack); }
    ~KorvaCallStackTest() override { target.thread.SetCallStack(nullptr); }

    korva_target target;
    CCallStack_Korva stack;
};

// ---- The pattern table. ----

struct pattern_case {
    std::uint32_t word;
    std::uint32_t prologue;
    bool epilogue;
    bool call;
    bool ret;
};

TEST_F(KorvaCallStackTest, EveryPatternOfTheTableIsClassifiedAsItsRowSays) {
    const pattern_case cases[] = {
        // Stack allocate, low and high forms; one bit outside the mask breaks each.
        {0x82000080, 1, false, false, false},
        {0x82000011, 1, false, false, false},
        {0x82000002, 0, false, false, false},
        {0x82000004, 0, false, false, false},
        // Frame pointer from the stack pointer, with and without an offset.
        {0x86080226, 1, false, false, false},
        {0x86080027, 0, false, false, false},
        {0x80080004, 1, false, false, false},
        // The caller's frame pointer parked in D0.4, by each of the three words.
        {0xA3090C20, 1, false, false, false},
        {0xA3090E21, 1, false, false, false},
        {0x00203205, 1, false, false, false},
        // Pair pushes, data and address; multiple pair push; the prologue marker.
        {0xB72001E3, 1, false, false, false},
        {0xB70801E7, 1, false, false, false},
        {0xB70001E1, 0, false, false, false},
        {0xB91801E8, 1, false, false, false},
        {0xA3210A21, 1, false, false, false},
        // Pair pops in both forms, the multiple pair pop, stack release.
        {0xC7203FE2, 0, true, false, false},
        {0xC7203FE3, 0, true, false, false},
        {0xC71041E3, 0, true, false, false},
        {0xC71441E3, 0, true, false, false},
        {0xC90001C0, 0, true, false, false},
        {0xC9000001, 0, false, false, false},
        {0x8A0000C0, 0, true, false, false},
        // Stack pointer from the frame pointer, frame pointer restored, no-effect words.
        {0x8E004026, 0, true, false, false},
        {0x80081805, 0, true, false, false},
        {0xA3204460, 0, true, false, false},
        {0xA3204661, 0, true, false, false},
        {0x8E000002, 0, true, false, false},
        {0x8E000001, 0, false, false, false},
        {0xA2212081, 0, true, false, false},
        // The return is an epilogue word too.
        {0xA32008A0, 0, true, false, true},
        // The three call forms.
        {0xAC000004, 0, false, true, false},
        {0xAC123457, 0, false, true, false},
        {0xAC000003, 0, false, false, false},
        {0xA0000800, 0, false, true, false},
        {0xA0000801, 0, false, false, false},
        {0xAB000000, 0, false, true, false},
        {0xABFFFFFF, 0, false, true, false},
        // Ordinary words.
        {0x00000000, 0, false, false, false},
        {0x12345678, 0, false, false, false},
    };
    for (const pattern_case& c : cases) {
        const InstructionRecord record = Record(c.word);
        EXPECT_EQ(stack.ClassifyPrologueInstruction(record, false, true), c.prologue)
            << std::hex << c.word;
        EXPECT_EQ(stack.IsEpilogueInstruction(record, false), c.epilogue) << std::hex << c.word;
        EXPECT_EQ(stack.IsCallInstruction(record), c.call) << std::hex << c.word;
        EXPECT_EQ(stack.IsReturnInstruction(record), c.ret) << std::hex << c.word;
    }
}

TEST_F(KorvaCallStackTest, ThePatternsFieldsDecodeAsTheTableGivesThem) {
    using namespace korva_unwind;
    // Amounts: (w >> 3) & 0xFFFF, shifted by 16 in the high form.
    EXPECT_EQ(StackAllocateAmount(0x82000080), 0x10u);
    EXPECT_EQ(StackAllocateAmount(0x82000011), 0x20000u);
    EXPECT_EQ(StackAllocateAmount(0x8207FFF8), 0xFFFFu);
    EXPECT_EQ(StackReleaseAmount(0x8A0000C0), 0x18u);
    EXPECT_EQ(FramePointerOffset(0x86080226), 8u);
    EXPECT_EQ(FramePointerOffset(0x86083FE6), 0xFFu);
    // Pair registers and the address-pair form.
    EXPECT_EQ(PairRegister(0xB72001E3), 4u);
    EXPECT_FALSE(PushesAddressPair(0xB72001E3));
    EXPECT_EQ(PairRegister(0xB70801E7), 1u);
    EXPECT_TRUE(PushesAddressPair(0xB70801E7));
    EXPECT_EQ(PairRegister(0xB7F801E3), 31u);
    // Multiple pairs: ((w >> 6) & 0xFE) + 1.
    EXPECT_EQ(MultiplePairMask(0xB91801E8), 7u);
    EXPECT_EQ(PairRegister(0xB91801E8), 3u);
    EXPECT_EQ(MultiplePairMask(0xB9000068), 1u);
    EXPECT_EQ(MultiplePairMask(0xC9003FC0), 0xFFu);
    // A direct call's target: its address plus (w & 0xFFFFE0) >> 3.
    EXPECT_EQ(DirectCallTarget(0x80001000, 0xA0000800), 0x80001100u);
    EXPECT_EQ(DirectCallTarget(0x80001000, 0xA0FFFFE0), 0x80001000u + 0x1FFFFCu);
    // The return check takes two more words as calls.
    EXPECT_TRUE(IsCallForReturnCheck(0xA3200AA0));
    EXPECT_TRUE(IsCallForReturnCheck(0xA3011640));
    EXPECT_FALSE(IsCallForReturnCheck(0xA32008A0));
}

// ---- Register numbering. ----

TEST_F(KorvaCallStackTest, ThreadRegisterIdsMapToTheUnwindersIndices) {
    const struct {
        std::uint32_t id;
        std::int32_t index;
    } cases[] = {{80, 0},  {95, 15}, {96, -1}, {111, -1}, {112, 16}, {127, 31}, {128, -1},
                 {48, 32}, {55, 39}, {56, -1}, {63, -1},  {64, 40},  {71, 47},  {72, -1},
                 {40, 48}, {41, -1}, {0, -1},  {32, -1},  {160, -1}, {200, -1}, {79, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(KorvaDwarfRegisterToIndex(c.id), c.index) << c.id;
    }
}

TEST_F(KorvaCallStackTest, CompilerLocalLabelsAreTheDollarLAndRunTimeNamesWithADot) {
    const struct {
        const char* name;
        bool local;
    } cases[] = {{"$L12", true},           {"$L", false},     {"$La", true},
                 {"L12", false},           {"___RUV", false}, {"___RUVx.1", true},
                 {"___RUVTrigger", false}, {"___RUV.", true}, {"__RUVx.1", false},
                 {"main", false},          {".L1", false},    {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(stack.IsLocalLabelName(c.name), c.local) << c.name;
    }
}

// ---- Frame 0. ----

// Every register the unwinder keeps gets a value of its own; the stack pointer is 0xA0000000.
void SetAllRegisters(xq_test::korva_test_thread& thread, std::uint32_t pc) {
    thread.SetLiveRegisters(pc, 0xA0000000, 0xA0000001, 0xD1000004);
}

TEST_F(KorvaCallStackTest, FrameZeroHoldsTheLiveRegistersTheCountsName) {
    SetAllRegisters(target.thread, 0x80001000);
    for (const std::uint32_t addressCount : {8u, 0u, 3u}) {
        CCallStack_Korva counted(target.thread, 16, addressCount);
        counted.UnwindFirstFrame();
        CStackFrame* frame = counted.GetCurrentFrame();
        ASSERT_NE(frame, nullptr);
        auto& korva = dynamic_cast<CStackFrame_Korva&>(*frame);
        for (std::uint32_t i = 0; i < 16; ++i) {
            variant value;
            ASSERT_TRUE(korva.ReadRegister(static_cast<std::int32_t>(80 + i), value)) << i;
            EXPECT_EQ(value.to_uint64(), 0xD0000000u + i);
            ASSERT_TRUE(korva.ReadRegister(static_cast<std::int32_t>(112 + i), value)) << i;
            EXPECT_EQ(value.to_uint64(), 0xD1000000u + i);
        }
        for (std::uint32_t i = 0; i < 8; ++i) {
            variant value;
            const bool seeded = i < addressCount;
            EXPECT_EQ(korva.ReadRegister(static_cast<std::int32_t>(48 + i), value), seeded) << i;
            EXPECT_EQ(korva.ReadRegister(static_cast<std::int32_t>(64 + i), value), seeded) << i;
            if (seeded) {
                EXPECT_EQ(value.to_uint64(), 0xA1000000u + i);
            }
        }
        // The frame base is the stack pointer (no frame pointer), or absent without it.
        CFrameInfo* info = frame->GetFrameInfo();
        EXPECT_EQ(info, counted.liveInfo());
        EXPECT_EQ(info->HasRegister(korva_frame::kFrameBase), addressCount != 0);
        if (addressCount != 0) {
            EXPECT_EQ(info->GetRegisterValue(korva_frame::kFrameBase).to_uint64(), 0xA0000000u);
        }
        EXPECT_EQ(info->PCValue().value, 0x80001000u);
    }
}

TEST_F(KorvaCallStackTest, AStopOfReasonNineGivesFrameZeroWithoutAnalysisOrCaller) {
    SetAllRegisters(target.thread, 0x80001000);
    // D1.4 points after a direct call: an analysis would read code there.
    target.thread.SetRegister(116, 0x80002004);
    target.thread.StoreWords(0x80002000, {0xA0000800});
    target.thread.MarkStopped(9);
    target.comms->ClearCalls();
    stack.UnwindFirstFrame();
    CStackFrame* frame = stack.GetCurrentFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->unwound);
    EXPECT_EQ(frame->GetFrameInfo()->GetRegisterValue(korva_frame::kFrameBase).to_uint64(),
              0xA0000000u);
    EXPECT_EQ(target.comms->CountOf("ReadDataBuffer"), 0);
    EXPECT_EQ(stack.UnwindNextFrame(), nullptr);
    EXPECT_EQ(stack.GetCurrentFrameIndex(), 0);
}

TEST_F(KorvaCallStackTest, AnUnreadablePcFailsTheStack) {
    SetAllRegisters(target.thread, 0x80001000);
    target.comms->Fail("GetStatusPC");
    target.thread.pcReadable = false;
    stack.UnwindFirstFrame();
    EXPECT_EQ(stack.GetCurrentFrameIndex(), -1);
    EXPECT_EQ(stack.GetCurrentFrame(), nullptr);
}

// ---- Register reads in a frame. ----

TEST_F(KorvaCallStackTest, EightByteReadsTakeTheUpperHalfFromThePairRegister) {
    SetAllRegisters(target.thread, 0x80001000);
    stack.UnwindFirstFrame();
    auto* frame = dynamic_cast<CStackFrame_Korva*>(stack.GetCurrentFrame());
    ASSERT_NE(frame, nullptr);
    const struct {
        std::int32_t id;
        std::uint32_t size;
        bool read;
        std::uint64_t value;
    } cases[] = {
        {83, 8, true, 0xD1000003D0000003u},
        {83, 4, true, 0xD0000003u},
        {83, 5, true, 0xD1000003D0000003u},
        {50, 8, true, 0xA1000002A0000002u},
        {115, 8, true, 0xD1000003u},
        {40, 8, true, 0x80001000u},
        {200, 8, false, 0},
        {96, 4, false, 0},
    };
    for (const auto& c : cases) {
        variant value;
        EXPECT_EQ(frame->ReadRegister(c.id, value, c.size), c.read) << c.id;
        if (c.read) {
            EXPECT_EQ(value.to_uint64(), c.value) << c.id << "/" << c.size;
        }
    }
    // An absent pair register reads as 0 in the upper half.
    frame->GetFrameInfo()->RemoveRegister(korva_frame::kD1 + 3);
    variant value;
    ASSERT_TRUE(frame->ReadRegister(83, value, 8));
    EXPECT_EQ(value.to_uint64(), 0xD0000003u);
    // The thread reads an outer frame's registers through the same numbering.
    EXPECT_EQ(frame->FrameRegisterOf(83), 3);
    EXPECT_EQ(frame->FrameRegisterOf(40), korva_frame::kPc);
    EXPECT_EQ(frame->FrameRegisterOf(41), -1);
}

// ---- The function-start hint. ----

TEST_F(KorvaCallStackTest, TheReturnAddressAfterADirectCallGivesTheFunctionStart) {
    // At 0x80001000 a function whose first word is no prologue word; ordinary code before it.
    target.thread.StoreWords(0x80000F00, std::vector<std::uint32_t>(0x40, 0x12345678));
    target.thread.StoreWords(0x80001000, {0x12345678, 0x12345678, 0xA32008A0});
    // The caller at 0x80000000 calls 0x80001000 directly: its offset field is 0x1000 << 3.
    const std::uint32_t call = 0xA0000000u | ((0x1000u << 3) & 0x00FFFFE0u);
    target.thread.StoreWords(0x80000000, {call});
    const struct {
        std::uint32_t returnAddress;
        bool hinted;
    } cases[] = {{0x80000004, true}, {0x80000F04, false}};
    for (const auto& c : cases) {
        target.thread.SetRegister(116, c.returnAddress);
        FunctionStartHint hint;
        TargetAddress result;
        TargetAddress stop;
        TargetAddress epilogueStart;
        TargetAddress epilogueEnd;
        bool sawEpilogue = false;
        stack.ScanForPrologue(At(0x80001000), hint, result, stop, epilogueStart, epilogueEnd,
                              sawEpilogue, false);
        if (c.hinted) {
            EXPECT_EQ(result, At(0x80001000)) << std::hex << c.returnAddress;
        } else {
            EXPECT_TRUE(IsNullCallStackAddress(result)) << std::hex << result.value;
        }
    }
}

TEST_F(KorvaCallStackTest, AnUnreadableWordBeforeTheReturnAddressEndsTheScanUntouched) {
    target.thread.SetRegister(116, 0x90000004);
    FunctionStartHint hint;
    hint.Set(At(0x1234));
    TargetAddress result = At(0x5555);
    TargetAddress stop = At(0x6666);
    TargetAddress epilogueStart = At(0x7777);
    TargetAddress epilogueEnd = At(0x8888);
    bool sawEpilogue = true;
    target.comms->ClearCalls();
    stack.ScanForPrologue(At(0x80001000), hint, result, stop, epilogueStart, epilogueEnd,
                          sawEpilogue, false);
    EXPECT_FALSE(hint.IsSet());
    EXPECT_EQ(result, At(0x5555));
    EXPECT_EQ(stop, At(0x6666));
    EXPECT_EQ(epilogueStart, At(0x7777));
    EXPECT_EQ(epilogueEnd, At(0x8888));
    EXPECT_TRUE(sawEpilogue);
    // One read, of the word before the return address, and nothing of the code at the pc.
    const std::vector<std::string> reads = target.comms->CallsOf("ReadDataBuffer");
    ASSERT_FALSE(reads.empty());
    for (const std::string& read : reads) {
        std::istringstream fields(read);
        std::string name;
        std::uint64_t type = 0;
        std::uint64_t address = 0;
        fields >> name >> type >> address;
        EXPECT_GE(address, 0x90000000u) << read;
    }
}

// ---- The prologue's extent. ----

TEST_F(KorvaCallStackTest, TheScoreWalksThePrologueToItsLastWord) {
    // Pair push of D0.4/D1.4, stack allocate 16, frame pointer from stack pointer + 8, five
    // ordinary words, then the return.
    target.thread.StoreWords(0x80001000,
                             {0xB72001E3, 0x82000080, 0x86080226, 0x12345678, 0x12345678,
                              0x12345678, 0x12345678, 0x12345678, 0xA32008A0});
    target.thread.StoreWords(0x80000F00, std::vector<std::uint32_t>(0x40, 0x12345678));
    TargetAddress start;
    TargetAddress end;
    bool framePointer = false;
    bool second = true;
    EXPECT_EQ(stack.AnalyseFunctionPrologue(true, At(0x80001000), start, end, framePointer, second,
                                            4, false, 1),
              1u);
    EXPECT_EQ(start, At(0x80001000));
    EXPECT_EQ(end, At(0x8000100C));
    EXPECT_TRUE(framePointer);
    EXPECT_FALSE(second);
    // A prologue word right before an epilogue word ends the walk there.
    target.thread.StoreWords(0x80003000, {0x82000080, 0x8A000080, 0xA32008A0});
    EXPECT_EQ(stack.AnalyseFunctionPrologue(true, At(0x80003000), start, end, framePointer, second,
                                            4, false, 1),
              1u);
    EXPECT_EQ(end, At(0x80003004));
    EXPECT_FALSE(framePointer);
    // Code that ends before the walk could stop scores nothing.
    target.thread.StoreWords(0x80005000, {0x82000080, 0x82000080});
    EXPECT_EQ(stack.AnalyseFunctionPrologue(true, At(0x80005000), start, end, framePointer, second,
                                            4, false, 1),
              0u);
}

TEST_F(KorvaCallStackTest, AReturnAddressOffsetIsFourWhereNothingDecodes) {
    EXPECT_EQ(stack.GetReturnAddressOffset(At(0x80001000)), 4u);
    EXPECT_EQ(stack.GetInstructionSize(At(0x80001002)), 4u);
}

TEST_F(KorvaCallStackTest, AThreadThatIsNoKorvaThreadCannotAnswerTheLayoutQuestion) {
    xq_test::model_thread plain(target.comms);
    CCallStack_Korva other(plain, 16, 8);
    EXPECT_THROW(other.UsesExtendedContextLayout(), std::bad_cast);
    target.thread.extendedLayout = true;
    EXPECT_TRUE(stack.UsesExtendedContextLayout());
}

} // namespace
