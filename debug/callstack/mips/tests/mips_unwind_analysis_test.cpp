// The prologue walk, the epilogue replay and the frame-base description over the code that gcc
// makes of the unwinder's fixture (mips-linux-gnu-gcc -march=mips32r2, big-endian words as
// objdump prints them).

#include "debug/callstack/mips/mips_unwind_analysis.h"

#include "debug/targets/os_info.h"
#include "disasm/isa_mode_text.h"
#include "objfile/obj_file_expr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace mips_unwind;

namespace {

// An instruction with index i lies at kBase + 4 * i, so index 4 is 0x80001010.
constexpr std::uint64_t kBase = 0x80001000;

// Places word i at base + 4 * i. Each word is split with its most significant byte first:
// 0x27bdffe0 is decoded from the bytes 27 bd ff e0, the order big-endian code has in memory.
std::vector<AddressedInstruction> Code(const std::vector<std::uint32_t>& words,
                                       std::uint64_t base = kBase) {
    std::vector<AddressedInstruction> code;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(words[i] >> 24), static_cast<std::uint8_t>(words[i] >> 16),
            static_cast<std::uint8_t>(words[i] >> 8), static_cast<std::uint8_t>(words[i])};
        code.push_back(
            {base + 4 * i, InstructionFromCode(bytes, 4, disasm::IsaMips32, true, false)});
    }
    return code;
}

// The saved registers of the rules as "r@offset" in register order.
std::string Saves(const RegisterRules& rules) {
    std::string text;
    // The text covers registers 0 to 31 and is empty when none of them is on the stack. The EPC
    // rule at index 35 lies outside it, so the exception test reads that rule directly.
    for (std::size_t reg = 0; reg < 32; ++reg) {
        if (rules[reg].kind == RegisterRule::kOnStack) {
            text += (text.empty() ? "" : " ") + std::to_string(reg) + "@" +
                    std::to_string(rules[reg].offset);
        }
    }
    return text;
}

// -O2 unwind_recurse: sll; addiu sp,-32; addu; addu; sw ra,28(sp); sw v1,16(sp).
const std::vector<std::uint32_t> kRecurseO2Prologue{0x00041840, 0x27bdffe0, 0x00641821,
                                                    0x00651821, 0xafbf001c, 0xafa30010};
// -O0 unwind_recurse: addiu sp,-32; sw ra,28(sp); sw s8,24(sp); move s8,sp; sw a0,32(s8);
// sw a1,36(s8).
const std::vector<std::uint32_t> kRecurseO0Prologue{0x27bdffe0, 0xafbf001c, 0xafbe0018,
                                                    0x03a0f025, 0xafc40020, 0xafc50024};
// -O2 unwind_alloca: the stack pointer moves again (subu sp,sp,v0) after the saves.
const std::vector<std::uint32_t> kAllocaO2Prologue{0x24820007, 0x27bdffe0, 0x000210c2, 0x00803825,
                                                   0x000210c0, 0xafbe0018, 0xafb00014, 0x03a0f025,
                                                   0xafbf001c, 0x03a2e823};
// -O2 unwind_frame_pointer: a store through s8 before the frame pointer is set is not a save.
const std::vector<std::uint32_t> kFramePointerStoreFirst{0x27bdffe0, 0xafc40010, 0xafbe0018,
                                                         0x03a0f025, 0xafc40010};

// The pc splits each listing: what lies before it has run, what lies at or after it has not. An
// allocation that has run counts in frameSize, one still ahead in pendingFrameSize. The addiu
// sp,-32 at index 1 of the -O2 listing gives -32 and 0 with the pc at index 4, but 0 and -32 with
// the pc at index 1.
TEST(MipsPrologueWalk, lays_out_the_frame_from_the_executed_part_of_gccs_prologues) {
    struct Case {
        const char* name;
        const std::vector<std::uint32_t>* code;
        std::uint64_t pcIndex; // the pc as an instruction index from the start
        std::int32_t frameSize;
        std::int32_t pending;
        bool framePointer;
        const char* saves;
    };
    // At index 4 of the -O2 listing sw ra is the next instruction to run, so nothing is saved yet.
    // In the -O0 listing a0 and a1 are stored through s8, which equals sp after the move, so the
    // displacements 32 and 36 serve unchanged as offsets from sp.
    const std::vector<Case> cases{
        {"O2 recurse, pc after the prologue", &kRecurseO2Prologue, 6, -32, 0, false, "3@16 31@28"},
        {"O2 recurse, pc on sw ra", &kRecurseO2Prologue, 4, -32, 0, false, ""},
        {"O2 recurse, pc on the allocation", &kRecurseO2Prologue, 1, 0, -32, false, ""},
        {"O2 recurse, pc at the start", &kRecurseO2Prologue, 0, 0, -32, false, ""},
        {"O0 recurse with its frame pointer", &kRecurseO0Prologue, 6, -32, 0, true,
         "4@32 5@36 30@24 31@28"},
        {"O0 recurse before move s8,sp", &kRecurseO0Prologue, 3, -32, 0, false, "30@24 31@28"},
        {"O2 alloca: the later subu is no allocation", &kAllocaO2Prologue, 10, -32, 0, true,
         "16@20 30@24 31@28"},
        {"a store through s8 counts once s8 is the frame pointer", &kFramePointerStoreFirst, 5, -32,
         0, true, "4@16 30@24"},
    };
    for (const Case& c : cases) {
        PrologueAnalysis analysis;
        RegisterRules rules{};
        // An index equal to the number of words puts the pc just behind the listing, so that all
        // of it counts as run.
        WalkPrologue(Code(*c.code), kBase + 4 * c.pcIndex, nullptr, analysis, rules);
        EXPECT_EQ(analysis.frameSize, c.frameSize) << c.name;
        EXPECT_EQ(analysis.pendingFrameSize, c.pending) << c.name;
        EXPECT_EQ(analysis.usesFramePointer, c.framePointer) << c.name;
        // Register 30 is s8. The -1 also applies to the -O0 listing while its move s8,sp is still
        // ahead.
        EXPECT_EQ(analysis.framePointerRegister, c.framePointer ? 30 : -1) << c.name;
        EXPECT_EQ(Saves(rules), c.saves) << c.name;
        EXPECT_FALSE(analysis.exceptionFrame) << c.name;
    }
}

// The first save closes the layout. The later addiu sp,-16 has run as well, yet the size stays -40
// and not -56, and the offsets 36 and 32 keep counting from the stack pointer that the saves used.
TEST(MipsPrologueWalk, a_second_allocation_after_the_first_save_is_no_part_of_the_layout) {
    // addiu sp,-40; sw ra,36(sp); sw s0,32(sp); addiu sp,-16.
    PrologueAnalysis analysis;
    RegisterRules rules{};
    WalkPrologue(Code({0x27bdffd8, 0xafbf0024, 0xafb00020, 0x27bdfff0}), kBase + 16, nullptr,
                 analysis, rules);
    EXPECT_EQ(analysis.frameSize, -40);
    EXPECT_EQ(Saves(rules), "16@32 31@36");
}

// Follows EPC, the rule at index 35. With the pc at index 2, mfc0 has run and EPC is in k1,
// register 27. At index 3 k1 has been stored at 20, but EPC still counts as held in the register.
// At index 4 the second store has run and EPC is at offset 24.
TEST(MipsPrologueWalk, an_exception_handler_keeps_epc_in_a_register_then_in_its_slot) {
    // addiu sp,-64; mfc0 k1,EPC; sw k1,20(sp) (k1's first save); sw k1,24(sp) (EPC's copy).
    const auto code = Code({0x27bdffc0, 0x401b7000, 0xafbb0014, 0xafbb0018});
    struct Case {
        std::uint64_t pcIndex;
        std::uint32_t epcKind;
        std::int32_t epcOffset;
    };
    for (const Case& c : std::vector<Case>{{2, RegisterRule::kInRegister, 0},
                                           {3, RegisterRule::kInRegister, 0},
                                           {4, RegisterRule::kOnStack, 24}}) {
        PrologueAnalysis analysis;
        analysis.prologueReadsEpc = true;
        RegisterRules rules{};
        WalkPrologue(code, kBase + 4 * c.pcIndex, nullptr, analysis, rules);
        EXPECT_TRUE(analysis.exceptionFrame) << c.pcIndex;
        EXPECT_EQ(rules[35].kind, c.epcKind) << c.pcIndex;
        EXPECT_EQ(rules[35].offset, c.epcOffset) << c.pcIndex;
        if (c.epcKind == RegisterRule::kInRegister) {
            EXPECT_EQ(rules[35].reg, 27) << c.pcIndex;
        }
    }
}

// Both walks see the same seven stores and OS info. With the pc at index 7 all have run and the
// frame is an interrupted context. At index 6 six have run, more than five, but sw a3,28(k0) is
// still ahead and no context is reported.
TEST(MipsPrologueWalk, five_stores_through_k0_save_an_interrupted_context_until_one_is_pending) {
    COSInfo k0Contexts;
    k0Contexts.osKind = 4;
    k0Contexts.osVariant = 4;
    // sw at,4(k0) ... sw a2,24(k0), then sw a3,28(k0).
    const auto code =
        Code({0xaf410004, 0xaf420008, 0xaf43000c, 0xaf440010, 0xaf450014, 0xaf460018, 0xaf47001c});
    PrologueAnalysis executed;
    // Starts as true so that the check below can see it cleared: a recognised k0 context drops the
    // EPC reading but still sets exceptionFrame.
    executed.prologueReadsEpc = true;
    RegisterRules rules{};
    WalkPrologue(code, kBase + 4 * 7, &k0Contexts, executed, rules);
    EXPECT_TRUE(executed.k0ContextFrame);
    EXPECT_TRUE(executed.exceptionFrame);
    EXPECT_FALSE(executed.prologueReadsEpc);

    PrologueAnalysis pending;
    RegisterRules pendingRules{};
    WalkPrologue(code, kBase + 4 * 6, &k0Contexts, pending, pendingRules);
    EXPECT_FALSE(pending.k0ContextFrame);
    EXPECT_FALSE(pending.exceptionFrame);
}

// A load that has run turns its register's rule to kSameValue, as the register holds the caller's
// value again. A release of the stack that has run shows in adjustment and spRestored.
TEST(MipsEpilogueReplay, the_executed_restores_give_the_callers_registers_back) {
    // -O2 unwind_recurse's epilogue: lw v1,16(sp); lw ra,28(sp); addiu sp,32; jr ra; addu.
    const std::vector<std::uint32_t> epilogue{0x8fa30010, 0x8fbf001c, 0x27bd0020, 0x03e00008,
                                              0x00621021};
    // -O2 unwind_frame_pointer's: move sp,s8; lw ra,28(sp); lw s8,24(sp); addu; jr ra;
    // addiu sp,32 (in the delay slot).
    const std::vector<std::uint32_t> framePointerEpilogue{0x03c0e825, 0x8fbf001c, 0x8fbe0018,
                                                          0x00621021, 0x03e00008, 0x27bd0020};
    struct Case {
        const char* name;
        const std::vector<std::uint32_t>* code;
        std::uint64_t pcIndex;
        std::int32_t adjustment;
        bool spRestored;
        bool raRestored;
        bool framePointerKept;
    };
    // With the pc at index 2 of the first listing, addiu sp,32 is still next and the adjustment is
    // 0; at index 3 it is 32. In the second listing the pc at index 5 is on the release itself, so
    // that has not run. The lw s8 has, and s8 can no longer serve as this frame's base.
    const std::vector<Case> cases{
        {"pc on the first load", &epilogue, 0, 0, false, false, true},
        {"pc after lw ra", &epilogue, 2, 0, false, true, true},
        {"pc on jr ra, the stack released", &epilogue, 3, 32, true, true, true},
        {"fp epilogue after lw s8", &framePointerEpilogue, 3, 0, false, true, false},
        {"fp epilogue in the delay slot", &framePointerEpilogue, 5, 0, false, true, false},
    };
    for (const Case& c : cases) {
        PrologueAnalysis analysis;
        // Both listings start with s8 as the frame pointer, so a change of the flag comes from the
        // replay alone.
        analysis.usesFramePointer = true;
        analysis.framePointerRegister = 30;
        RegisterRules rules{};
        rules[31] = {RegisterRule::kOnStack, 0, 28};
        const EpilogueReplay replay =
            ReplayEpilogue(Code(*c.code), kBase + 4 * c.pcIndex, analysis, rules);
        EXPECT_EQ(replay.adjustment, c.adjustment) << c.name;
        EXPECT_EQ(replay.spRestored, c.spRestored) << c.name;
        EXPECT_EQ(rules[31].kind, c.raRestored ? RegisterRule::kSameValue : RegisterRule::kOnStack)
            << c.name;
        EXPECT_EQ(analysis.usesFramePointer, c.framePointerKept) << c.name;
    }
}

TEST(MipsEpilogueReplay, starts_after_the_last_adjustment_before_the_restores) {
    // addiu sp,16 (an earlier release); lw ra,28(sp); addiu sp,32; jr ra; nop: only the part
    // from the load counts, so the pc after everything sees the one release of 32.
    PrologueAnalysis analysis;
    RegisterRules rules{};
    // The pc is on the nop, behind both releases. Counting the earlier one too would give 48.
    const EpilogueReplay replay =
        ReplayEpilogue(Code({0x27bd0010, 0x8fbf001c, 0x27bd0020, 0x03e00008, 0x00000000}),
                       kBase + 4 * 4, analysis, rules);
    EXPECT_EQ(replay.adjustment, 32);
    EXPECT_TRUE(replay.spRestored);
}

// A frame-base description given as its operations.
class listed_expression : public CObjFileExpr {
public:
    explicit listed_expression(std::vector<Operand> operations)
        : operations_(std::move(operations)) {}
    // At the end of the list the cursor stays where it is, so further calls keep answering ok_end
    // until Rewind.
    std::int32_t Next(Operand& operand) override {
        if (cursor_ >= operations_.size()) {
            operand = Operand(ok_end);
            return ok_end;
        }
        operand = operations_[cursor_++];
        return operand.Kind();
    }
    std::int32_t NextSkippingEntryValues(Operand& operand) override { return Next(operand); }
    std::int32_t PeekKind() override {
        return cursor_ < operations_.size() ? operations_[cursor_].Kind() : ok_end;
    }
    bool IsSimple() override { return operations_.size() == 1; }
    bool IsConstant() override { return false; }
    void Rewind() override { cursor_ = 0; }
    bool MatchesOperands(const std::vector<Operand>& operands) override {
        return operands == operations_;
    }

private:
    std::vector<Operand> operations_;
    // Index of the next operation; a value equal to the list's size means the end.
    std::size_t cursor_ = 0;
};

TEST(MipsFrameBaseDescription, sets_the_frame_size_or_the_offset_from_the_stack_pointer) {
    using Op = CObjFileExpr::Operand;
    struct Case {
        const char* name;
        std::vector<Op> operations;
        bool hasOffset;
        std::int32_t offset;
        std::int32_t frameSize;
    };
    // Register 29 is sp: with an offset of 16 it sets the frame-base offset, alone it records
    // nothing. A stack offset of 24 is taken as it stands, while a frame size of 32 is stored as
    // -32, the sign that allocations have in frameSize.
    const std::vector<Case> cases{
        {"sp alone", {Op(CObjFileExpr::ok_register, std::int32_t{29})}, false, 0, -8},
        {"sp + 16",
         {Op(CObjFileExpr::ok_register, std::int32_t{29}),
          Op(CObjFileExpr::ok_register_offset, std::uint64_t{16})},
         true,
         16,
         -8},
        {"fp + 16 records nothing",
         {Op(CObjFileExpr::ok_register, std::int32_t{30}),
          Op(CObjFileExpr::ok_register_offset, std::uint64_t{16})},
         false,
         0,
         -8},
        {"the pc (66) is no stack pointer",
         {Op(CObjFileExpr::ok_register, std::int32_t{66}),
          Op(CObjFileExpr::ok_register_offset, std::uint64_t{16})},
         false,
         0,
         -8},
        {"a stack offset", {Op(CObjFileExpr::ok_stack_offset, std::uint64_t{24})}, true, 24, -8},
        {"a frame size", {Op(CObjFileExpr::ok_frame_offset, std::uint64_t{32})}, false, 0, -32},
        {"another kind", {Op(CObjFileExpr::ok_abs_address, std::uint64_t{32})}, false, 0, -8},
    };
    for (const Case& c : cases) {
        PrologueAnalysis analysis;
        // The three starting values are non-zero, so a field left alone can be told from one that
        // was cleared.
        analysis.frameSize = -8;
        analysis.pendingFrameSize = -16;
        analysis.framePointerOffset = 4;
        listed_expression description(c.operations);
        ApplyFrameBaseDescription(description, analysis);
        EXPECT_EQ(analysis.hasFrameBaseOffset, c.hasOffset) << c.name;
        EXPECT_EQ(analysis.frameBaseOffset, c.offset) << c.name;
        EXPECT_EQ(analysis.frameSize, c.frameSize) << c.name;
        // One row gives the size itself. There the pending allocation and the frame pointer offset
        // must go to 0; in the other rows -16 and 4 must survive.
        const bool sized = c.frameSize == -32;
        EXPECT_EQ(analysis.pendingFrameSize, sized ? 0 : -16) << c.name;
        EXPECT_EQ(analysis.framePointerOffset, sized ? 0 : 4) << c.name;
    }
    // Debug register 66 maps to the frame's register 32 and 31 to itself. A number without a
    // counterpart, such as 40, gives -1.
    EXPECT_EQ(FrameRegisterOfDebugRegister(66), 32);
    EXPECT_EQ(FrameRegisterOfDebugRegister(31), 31);
    EXPECT_EQ(FrameRegisterOfDebugRegister(40), -1);
}

} // namespace
