// The buffer's model and the load-immediate choices, checked with hand-assembled words.

#include "cores/mips/code/instruction_buffer.h"

#include <gtest/gtest.h>

namespace {

using words = std::vector<std::uint32_t>;

// The factory test and the position test loop over this list, so an encoding added here is put
// through both.
constexpr debug_isa all_isas[] = {debug_isa::mips32, debug_isa::micromips, debug_isa::nanomips};

TEST(InstructionBuffer, factory_makes_the_encoding_asked_for) {
    for (const auto isa : all_isas) {
        for (const bool r6 : {false, true}) {
            const auto buffer = new_instruction_buffer(isa, r6);
            EXPECT_EQ(isa, buffer->isa());
            EXPECT_EQ(r6, buffer->release6());
        }
    }
    // isa() alone would not show which class was built, so the dynamic type is tested too. The
    // factory's temporary result lives until the end of the full expression, which keeps the
    // pointer from get() valid during the comparison.
    EXPECT_NE(nullptr, dynamic_cast<Mips32InstructionBufferMips32Encoding*>(
                           new_instruction_buffer(debug_isa::mips32, false).get()));
    EXPECT_NE(nullptr, dynamic_cast<Mips32InstructionBufferMicromipsEncoding*>(
                           new_instruction_buffer(debug_isa::micromips, false).get()));
    EXPECT_NE(nullptr, dynamic_cast<NanomipsInstructionBuffer*>(
                           new_instruction_buffer(debug_isa::nanomips, false).get()));
}

TEST(InstructionBuffer, operations_return_the_position_they_wrote) {
    for (const auto isa : all_isas) {
        const auto buffer = new_instruction_buffer(isa, false);
        EXPECT_EQ(0, buffer->position());
        EXPECT_TRUE(buffer->words().empty());
        // An operation returns the index of its first word, which equals position() before the
        // call. The offset 8 fits the load field of each encoding, so lw adds exactly one word and
        // emit lands at index 2.
        EXPECT_EQ(0, buffer->nop());
        EXPECT_EQ(1, buffer->lw(2, 8, 1));
        EXPECT_EQ(2, buffer->emit(0xDEADBEEF));
        EXPECT_EQ(3, buffer->position());
        ASSERT_EQ(3u, buffer->words().size());
        EXPECT_EQ(0xDEADBEEFu, buffer->words()[2]);
    }
}

TEST(InstructionBuffer, signed_offset_limit_per_encoding) {
    // The limit is the first positive offset that no longer fits: 0x8000 for a signed 16-bit
    // field, 256 for the signed 9-bit field of nanoMIPS.
    EXPECT_EQ(0x8000, new_instruction_buffer(debug_isa::mips32, false)->signed_offset_limit());
    EXPECT_EQ(0x8000, new_instruction_buffer(debug_isa::micromips, false)->signed_offset_limit());
    EXPECT_EQ(256, new_instruction_buffer(debug_isa::nanomips, false)->signed_offset_limit());
    EXPECT_EQ(0, new_instruction_buffer(debug_isa::nanomips, false)->position());
}

// MIPS32 words: LUI $2 = 0x3C02...., ORI $2,$r = 0x34.2...., ADDIU $2,$0 = 0x2402....,
// XORI $2,$2 = 0x3842...., DSLL $2,$2,16 = 0x00021438.
struct load_case {
    std::uint64_t value;
    // Tells whether previous counts. When false, the register's content is taken as unknown and
    // previous is 0 in these cases.
    bool holds_previous;
    std::uint64_t previous;
    // When true the whole 64-bit register must equal value. When false only the low 32 bits
    // matter.
    bool wide;
    words expected;
};

// A zero low halfword needs one LUI, a value up to 0xFFFF one ORI from $0, and a sign-extended
// 16-bit value one ADDIU. A register known to hold the same upper halfword needs one XORI of the
// difference: 0x5678 ^ 0xABCD = 0xFDB5. Wide values that are not sign-extended 32-bit numbers
// build the upper word first, then shift by 16 twice; an ORI of a zero halfword is dropped, but
// both shifts stay.
TEST(InstructionBuffer, load_immediate_takes_the_shortest_sequence) {
    const load_case cases[] = {
        {0x12340000, false, 0, false, {0x3C021234}},
        {0x00001234, false, 0, false, {0x34021234}},
        {0xFFFFFFF0, false, 0, false, {0x2402FFF0}},
        {0xFFFF8000, false, 0, false, {0x24028000}},
        {0x12345678, false, 0, false, {0x3C021234, 0x34425678}},
        {0x12345678, true, 0x1234ABCD, false, {0x3842FDB5}},
        // A previous value with another upper halfword does not help.
        {0x12345678, true, 0x1235ABCD, false, {0x3C021234, 0x34425678}},
        // Only the low 32 bits count without wide.
        {0xABCD000012345678ull, false, 0, false, {0x3C021234, 0x34425678}},
        {0x0000FFFF, false, 0, true, {0x3402FFFF}},
        {0x7FFF0000, false, 0, true, {0x3C027FFF}},
        {0x7FFF0001, false, 0, true, {0x3C027FFF, 0x34420001}},
        {0xFFFFFFFFFFFF8000ull, false, 0, true, {0x24028000}},
        {0xFFFFFFFF90000000ull, false, 0, true, {0x3C029000}},
        {0xFFFFFFFF90001234ull, false, 0, true, {0x3C029000, 0x34421234}},
        {0x12345678ABCD0000ull,
         false,
         0,
         true,
         {0x3C021234, 0x34425678, 0x00021438, 0x3442ABCD, 0x00021438}},
        {0x1234567800001234ull,
         false,
         0,
         true,
         {0x3C021234, 0x34425678, 0x00021438, 0x00021438, 0x34421234}},
    };
    for (const auto& c : cases) {
        // A fresh buffer for each case, because words() returns everything written since
        // construction.
        Mips32InstructionBufferMips32Encoding buffer(false);
        buffer.load_immediate(2, c.value, c.holds_previous, c.previous, c.wide);
        EXPECT_EQ(c.expected, buffer.words()) << std::hex << c.value;
    }
    // Upper word 1: LUI 0, ORI 1, DSLL, ORI 0x8000, DSLL, and no ORI of 0.
    Mips32InstructionBufferMips32Encoding buffer(false);
    // Bit 31 is set while the upper word is not all ones, so the sign extension done by LUI cannot
    // produce this value and the long sequence is taken.
    buffer.load_immediate(2, 0x0000000180000000ull, false, 0, true);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ((words{0x3C020000, 0x34420001, 0x00021438, 0x34428000, 0x00021438}), buffer.words());
}

TEST(InstructionBuffer, micromips_load_immediate_uses_the_same_choices) {
    // microMIPS LUI $2 = 0x41A2...., ORI $2,$2 = 0x5042...., AUI $2,$0 (release 6) = 0x1040....
    Mips32InstructionBufferMicromipsEncoding buffer(false);
    buffer.load_immediate(2, 0x12345678);
    EXPECT_EQ((words{0x41A21234, 0x50425678}), buffer.words());
    Mips32InstructionBufferMicromipsEncoding r6(true);
    // Release 6 changes the word that does the job of LUI, not the choice: a zero low halfword
    // still takes a single instruction.
    r6.load_immediate(2, 0x12340000);
    EXPECT_EQ((words{0x10401234}), r6.words());
}

TEST(InstructionBuffer, nanomips_load_immediate_is_always_lui_and_ori) {
    NanomipsInstructionBuffer buffer(false);
    // LUI supplies the upper 20 bits and ORI the lower 12, and the ORI is written even when those
    // 12 bits are zero, so the sequence has a constant length of two words.
    buffer.load_immediate(2, 0x12345000);
    // LUI $2 of 0x12345 (bits 8..0 -> 20..12, 18..9 -> 11..2, 19 -> 0), ORI $2,$2,0.
    EXPECT_EQ((words{0xE0545244, 0x80420000}), buffer.words());
    NanomipsInstructionBuffer wide(false);
    // A wide request on nanoMIPS writes no word at all, so the register is left as it was.
    wide.load_immediate(2, 0x123456789ull, false, 0, true);
    EXPECT_TRUE(wide.words().empty());
}

TEST(InstructionBuffer, a_branch_back_to_the_start_takes_minus_six_from_position_five) {
    // BEQ $0,$0: MIPS32 counts words, microMIPS halfwords, nanoMIPS bytes (BEQC, s[14] in bit 0).
    const std::pair<debug_isa, std::uint32_t> expected[] = {
        {debug_isa::mips32, 0x1000FFFA},
        {debug_isa::micromips, 0x9400FFF4},
        {debug_isa::nanomips, 0x88003FE9},
    };
    for (const auto& [isa, word] : expected) {
        const auto buffer = new_instruction_buffer(isa, false);
        for (int i = 0; i < 5; ++i) {
            buffer->nop();
        }
        // The offset counts instructions from the one after the branch: 0 - 5 - 1 = -6. That is
        // 0xFFFA in words, -12 or 0xFFF4 in halfwords, and -24 in bytes, whose low bits 0x3FE8
        // plus the sign in bit 0 give 0x3FE9.
        EXPECT_EQ(5, buffer->beq(0, 0, 0 - buffer->position() - 1));
        EXPECT_EQ(word, buffer->words().back());
    }
}

// Release 6 writes the jump as JALR with $0 as link register, and delay_slot_sync as a NOP instead
// of a SYNC. The second part holds for nanoMIPS as well.
TEST(InstructionBuffer, release6_changes_jr_and_delay_slot_sync) {
    Mips32InstructionBufferMips32Encoding classic(false);
    classic.jr(31);
    classic.delay_slot_sync();
    EXPECT_EQ((words{0x03E00008, 0x0000000F}), classic.words());

    Mips32InstructionBufferMips32Encoding r6(true);
    r6.jr(31);
    r6.delay_slot_sync();
    EXPECT_EQ((words{0x03E00009, 0x00000000}), r6.words());

    NanomipsInstructionBuffer nano_r6(true);
    nano_r6.delay_slot_sync();
    NanomipsInstructionBuffer nano(false);
    nano.delay_slot_sync();
    EXPECT_EQ((words{0x8000C000}), nano_r6.words());
    EXPECT_EQ((words{0x8000C006}), nano.words());
}

TEST(InstructionBuffer, missing_operations_write_nothing_or_a_nop) {
    NanomipsInstructionBuffer nano(false);
    // The leading word makes position() 1, so a returned 0 can be told from a returned current
    // position. The first four calls return 0, dmfgc0 returns the position; none of these writes a
    // word.
    nano.nop();
    EXPECT_EQ(0, nano.mult(1, 2));
    EXPECT_EQ(0, nano.multu(1, 2));
    EXPECT_EQ(0, nano.mfhi(0, 2));
    EXPECT_EQ(0, nano.mtlo(1, 2));
    EXPECT_EQ(1, nano.dmfgc0(1, 2, 0));
    EXPECT_EQ(1, nano.position());
    // These four write a NOP in place of the operation and return its index, which with the first
    // nop makes five words.
    EXPECT_EQ(1, nano.sd(1, 8, 2));
    EXPECT_EQ(2, nano.ld(1, 8, 2));
    EXPECT_EQ(3, nano.copy_u_w(1, 2, 0));
    EXPECT_EQ(4, nano.cfcmsa(1, 0));
    // Parentheses select the count-and-value constructor; braces would make a vector of two
    // elements.
    EXPECT_EQ((words(5, 0x8000C000)), nano.words());

    Mips32InstructionBufferMicromipsEncoding micro(false);
    micro.nop();
    EXPECT_EQ(1, micro.dmtgc0(1, 2, 0));
    EXPECT_EQ(1, micro.dmfgc0(1, 2, 0));
    EXPECT_EQ(1u, micro.words().size());
}

TEST(InstructionBuffer, operands_wider_than_their_field_are_cut) {
    Mips32InstructionBufferMips32Encoding buffer(false);
    buffer.ori(2, 3, 0x12345678); // ORI $2,$3,0x5678
    // Without the cut, register 34 placed in bits 15..11 would carry into bit 16, the lowest bit
    // of the neighbouring register field.
    buffer.sll(34, 35, 33);       // SLL $2,$3,1
    buffer.brk(0x7FF);            // BREAK 0x3FF
    EXPECT_EQ((words{0x34625678, 0x00031040, 0x03FF000D}), buffer.words());
}

} // namespace
