// The two-operand and first three-operand forms where qemu's 32-bit model cannot check them: the
// size-variant texts, 64-bit addresses and ISA words, the forms qemu does not decode, and the
// edge cases of their fields.

#include "disasm/nanomips/nanomips_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A named namespace: the sources of this folder share translation units, and the short names of
// the tables below would meet those of other files there.
namespace nanomips_two_operand_test {

using namespace disasm;

// Values for the context's isa_mode. The LUI rows below expect the whole word to count: at a
// 32-bit address nanomips prints a 32-bit upper immediate, while nanomips | 0x80 prints the
// sign-extended 64-bit one.
constexpr std::uint32_t nanomips = 0xD000000u;
constexpr std::uint32_t nanomips64 = 0xE000000u;
// The kind sets the width at which a branch target wraps and prints. BC[32] with offset -0x2000000
// at 0x1000 gives 0xfe001004 under a32, in eight digits; at 0x100000000 under a64 it gives
// 0x00000000fe000004, in sixteen.
constexpr std::uint32_t a32 = TargetAddress::kind_32;
constexpr std::uint32_t a64 = TargetAddress::kind_64;

// One row: the inputs of a decode, then what it must yield. The tables fill it by position, so a
// new field in the middle shifts every row, and the two adjacent flags or the three trailing
// integers can be swapped without the compiler noticing.
struct two_operand_case {
    std::uint16_t h0;
    std::uint16_t h1; // the halfword after a 16-bit instruction: it must not matter
    std::uint64_t address;
    std::uint32_t address_kind;
    std::uint32_t isa_mode;
    bool size_variant;
    bool mark_addresses;
    const char* text;
    // In bits, 16 or 32 in these tables, as NanoMipsDisassemble returns it on success.
    std::int32_t size;
    std::int32_t kind;
    std::int32_t id;
};

// Takes the context separately from the row, so that a caller can change it first, as the CP0 test
// does to install its callback. The expected fields of c take no part: comparing is left to the
// caller.
std::int32_t TwoOperandDecode(const two_operand_case& c, const NanoMipsDecodeContext& context,
                              std::string& text, std::int32_t& kind, std::int32_t& id) {
    // Three halfwords, because the longest nanoMIPS instruction has 48 bits. The last is filler,
    // since the rows hold only forms of 16 and 32 bits.
    const std::uint16_t h[3] = {c.h0, c.h1, 0xffff};
    // Replaces the caller's 0, so that a kind the decoder leaves unset comes back as -1. The id
    // has no such preset and keeps the 0 it came with.
    kind = -1;
    return NanoMipsDisassemble(context, h, text, kind, id);
}

// Copies only what a row carries. The CP0 naming callback stays at the context's default, so a
// test that wants one must set it on the returned context.
NanoMipsDecodeContext TwoOperandContext(const two_operand_case& c) {
    NanoMipsDecodeContext context;
    context.address = TargetAddress(c.address, c.address_kind);
    context.isa_mode = c.isa_mode;
    context.size_variant = c.size_variant;
    context.mark_addresses = c.mark_addresses;
    return context;
}

// The checks are EXPECTs, so a wrong row is reported and the rows after it still run.
void TwoOperandExpect(const std::vector<two_operand_case>& cases) {
    for (const auto& c : cases) {
        // Declared inside the loop, so that no result of one row can satisfy the checks of the
        // next.
        std::string text;
        std::int32_t kind = 0;
        std::int32_t id = 0;
        const std::int32_t result = TwoOperandDecode(c, TwoOperandContext(c), text, kind, id);
        // The trace lasts to the end of this pass of the loop and so names the row in a failure of
        // the four checks below. The stream stays hexadecimal until std::dec, which the address
        // kind needs.
        SCOPED_TRACE(testing::Message()
                     << std::hex << "h0 0x" << c.h0 << " h1 0x" << c.h1 << " at 0x" << c.address
                     << std::dec << " (" << c.address_kind << "), expected \"" << c.text << "\"");
        EXPECT_EQ(result, c.size);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(id, c.id);
    }
}

// Bit 31 is set, so a value sign-extended to 64 bits prints differently from the 32-bit one.
// Offsets count from the end of the instruction: BALC[16] with offset 2 reaches 0x80001000 + 2 + 2
// = 0x80001004, and BALC[32] with offset 0x10 reaches 0x80001000 + 4 + 0x10 = 0x80001014.
const std::uint64_t at32 = 0x80001000u;

// The flag only adds the bracketed size to the text; size, kind and id stay the same with and
// without it. The ids tell the forms apart in any case: 338 is the 32-bit SYSCALL, 103 the 16-bit
// one. The operand is a masked field: 0x000b 0xffff keeps its low 18 bits, 0x3ffff, and 0x100b its
// low 2 bits, 0x3.
TEST(NanoMipsCatalogueTwoOperand, size_variant_mnemonics_keep_two_blanks_before_the_operand) {
    TwoOperandExpect({
        {0x0008, 0x0000, at32, a32, nanomips, false, false, "SYSCALL  0x0", 32, Trap, 338},
        {0x000b, 0xffff, at32, a32, nanomips, true, false, "SYSCALL[32]  0x3ffff", 32, Trap, 338},
        {0x0017, 0xffff, at32, a32, nanomips, true, false, "BREAK[32]  0x7ffff", 32, Trap, 362},
        {0x0018, 0x0001, at32, a32, nanomips, true, false, "SDBBP[32]  0x1", 32, Instruction, 303},
        {0x100b, 0xffff, at32, a32, nanomips, false, false, "SYSCALL  0x3", 16, Trap, 103},
        {0x100b, 0xffff, at32, a32, nanomips, true, false, "SYSCALL[16]  0x3", 16, Trap, 103},
        {0x100d, 0xffff, at32, a32, nanomips, true, false, "HYPCALL[16]  0x1", 16, Instruction,
         218},
        {0x1017, 0xffff, at32, a32, nanomips, true, false, "BREAK[16]  0x7", 16, Trap, 631},
        {0x101f, 0xffff, at32, a32, nanomips, false, false, "SDBBP  0x7", 16, Instruction, 63},
        // BC[16] with bits 9..0 all ones: offset -2, the instruction's own address.
        {0x1bff, 0xffff, at32, a32, nanomips, false, false, "BC  0x80001000", 16, Branch, 533},
        {0x1bff, 0xffff, at32, a32, nanomips, true, false, "BC[16]  0x80001000", 16, Branch, 533},
        {0x1bff, 0xffff, 0xffffffff80001000u, a64, nanomips64, false, false,
         "BC  0xffffffff80001000", 16, Branch, 533},
        {0x3802, 0xffff, at32, a32, nanomips, true, false, "BALC[16]  0x80001004", 16, Call, 456},
        // BC[32] with bit 0 set and bits 24..1 clear: offset -0x2000000.
        {0x2800, 0x0001, at32, a32, nanomips, false, false, "BC  0x7e001004", 32, Branch, 164},
        {0x2800, 0x0001, 0x1000, a32, nanomips, true, false, "BC[32]  0xfe001004", 32, Branch, 164},
        {0x2800, 0x0001, 0x100000000u, a64, nanomips64, false, false, "BC  0x00000000fe000004", 32,
         Branch, 164},
        {0x2a00, 0x0010, at32, a32, nanomips, true, false, "BALC[32]  0x80001014", 32, Call, 531},
    });
}

// The register number wraps from 31 to 16, so first register 30 with count 3 prints fp,ra,s0. The
// gp flag replaces the last register of the list and does not lengthen it: first register 30 with
// count 2 and the flag prints fp,gp. A count of 0 prints the frame size alone, without a comma.
// Unlike the trap and branch texts, these have a single blank before the operand.
TEST(NanoMipsCatalogueTwoOperand, save_and_restore_lists_follow_the_frame_size_directly) {
    TwoOperandExpect({
        // 32-bit: first register bits 25..21, count bits 19..16, gp flag bit 2, frame bits 11..3.
        {0x83c3, 0x3010, at32, a32, nanomips, false, false, "SAVE 0x10,fp,ra,s0", 32, Instruction,
         597},
        {0x83c3, 0x3010, at32, a32, nanomips, true, false, "SAVE[32] 0x10,fp,ra,s0", 32,
         Instruction, 597},
        {0x83c2, 0x3fff, at32, a32, nanomips, false, false, "RESTORE.JRC 0xff8,fp,gp", 32, Return,
         403},
        {0x83c2, 0x3fff, at32, a32, nanomips, true, false, "RESTORE.JRC[32] 0xff8,fp,gp", 32,
         Return, 403},
        {0x8200, 0x300a, at32, a32, nanomips, false, false, "RESTORE 0x8", 32, Instruction, 454},
        {0x8200, 0x300a, at32, a32, nanomips, true, false, "RESTORE[32] 0x8", 32, Instruction, 454},
        // 16-bit: the list starts at ra with bit 9 set (and wraps to s0), at fp with it clear.
        {0x1ef3, 0xffff, at32, a32, nanomips, false, false, "SAVE 0xf0,ra,s0,s1", 16, Instruction,
         333},
        {0x1ef3, 0xffff, at32, a32, nanomips, true, false, "SAVE[16] 0xf0,ra,s0,s1", 16,
         Instruction, 333},
        {0x1d10, 0xffff, at32, a32, nanomips, false, false, "RESTORE.JRC 0x10", 16, Return, 136},
        {0x1d10, 0xffff, at32, a32, nanomips, true, false, "RESTORE.JRC[16] 0x10", 16, Return, 136},
        {0x1d02, 0xffff, at32, a32, nanomips, false, false, "RESTORE.JRC 0x0,fp,ra", 16, Return,
         136},
    });
}

// LUI prints 32 bits when the address is 32-bit and the ISA word is nanomips or 0; with a 64-bit
// address, or another ISA word, the immediate is sign-extended, so 0x80000000 becomes
// 0xffffffff80000000.
TEST(NanoMipsCatalogueTwoOperand, lui_widens_as_addresses_widen_and_aluipc_always_sign_extends) {
    // ALUIPC adds its sign-extended immediate to the address after the instruction, and the
    // address kind alone cuts the sum. With -0x80000000, 0x80001004 gives 0x00001004 under a32,
    // and 0xffffffff80001004 gives 0xffffffff00001004 under a64, although the ISA word is the
    // same.
    TwoOperandExpect({
        // Only bit 0 set among the immediate bits: bit 31 of the upper immediate.
        {0xe020, 0x0001, at32, a32, nanomips, false, false, "LUI at, %hi(0x80000000)", 32,
         Instruction, 8},
        {0xe020, 0x0001, 0xffffffff80001000u, a64, nanomips64, false, false,
         "LUI at, %hi(0xffffffff80000000)", 32, Instruction, 8},
        {0xe020, 0x0001, 0xffffffff80001000u, a64, 0, false, false,
         "LUI at, %hi(0xffffffff80000000)", 32, Instruction, 8},
        {0xe020, 0x0001, at32, a32, 0, false, false, "LUI at, %hi(0x80000000)", 32, Instruction, 8},
        // A nanomips word with an ASE bit is not the nanomips word.
        {0xe020, 0x0001, at32, a32, nanomips | 0x80, false, false,
         "LUI at, %hi(0xffffffff80000000)", 32, Instruction, 8},
        {0xe020, 0x0003, at32, a32, nanomips, false, false, "ALUIPC at, %pcrel_hi(0x00001004)", 32,
         Instruction, 592},
        {0xe020, 0x0003, 0xffffffff80001000u, a64, nanomips, false, false,
         "ALUIPC at, %pcrel_hi(0xffffffff00001004)", 32, Instruction, 592},
    });
}

// The all-ones fields show where each operand ends. BBEQZC takes a 6-bit number from bits 16..11,
// hence 0x3f, while BGEIUC takes 7 bits from 17..11, hence 0x7f. The sign of an offset sits in bit
// 0 of the word: with the other offset bits clear, BC1EQZC reaches 0x80001004 - 0x4000 =
// 0x7fffd004.
TEST(NanoMipsCatalogueTwoOperand, compact_branch_targets_and_their_fields) {
    // The last row sets mark_addresses, which puts the byte 0xA2 before the target. Its literal is
    // split after \xA2 because a hexadecimal escape takes in all hexadecimal digits that follow,
    // and the 0 of 0x80005002 would become part of it.
    TwoOperandExpect({
        // Bits 10..0 all ones: offset -2; bit 17 lies outside BBEQZC's bit number.
        {0xc887, 0xffff, at32, a32, nanomips, false, false, "BBEQZC a0, 0x3f, 0x80001002", 32,
         Branch, 323},
        {0xc897, 0xffff, at32, a32, nanomips, false, false, "BBNEZC a0, 0x3f, 0x80001002", 32,
         Branch, 23},
        {0xcbef, 0xffff, at32, a32, nanomips, false, false, "BGEIUC ra, 0x7f, 0x80001002", 32,
         Branch, 427},
        {0xcbef, 0xffff, 0x123456780u, a64, nanomips64, false, false,
         "BGEIUC ra, 0x7f, 0x0000000123456782", 32, Branch, 427},
        {0xcbff, 0xffff, at32, a32, nanomips, false, false, "BLTIUC ra, 0x7f, 0x80001002", 32,
         Branch, 593},
        // Bit 0 set, bits 13..1 clear: offset -0x4000.
        {0x8be0, 0x4001, at32, a32, nanomips, false, false, "BC1EQZC f31, 0x7fffd004", 32, Branch,
         287},
        {0x8be1, 0x4001, 0x80000000u, a64, nanomips64, false, false,
         "BC1NEZC f31, 0x000000007fffc004", 32, Branch, 122},
        {0x8be2, 0x7ffe, at32, a32, nanomips, false, false, "BC2EQZC CP31, 0x80005002", 32, Branch,
         643},
        {0x8be3, 0x7ffe, at32, a32, nanomips, false, true,
         "BC2NEZC CP31, \xA2"
         "0x80005002",
         32, Branch, 394},
    });
}

// The base of a number depends on its use. The constants of REPL.PH and SHILO are decimal with
// either sign, as in 511 and -32; a memory offset is decimal when negative and hexadecimal
// otherwise, as in -256(sp) and 0xff(sp).
TEST(NanoMipsCatalogueTwoOperand, signed_and_unsigned_constants) {
    TwoOperandExpect({
        // REPL.PH: bits 20..11 as a 10-bit two's-complement number.
        {0x2050, 0x003d, at32, a32, nanomips, false, false, "REPL.PH t4, -512", 32, Instruction,
         252},
        {0x204f, 0xf83d, at32, a32, nanomips, false, false, "REPL.PH t4, 511", 32, Instruction,
         252},
        // SHILO: bits 21..16 as a 6-bit number; bits 25..22 take no part.
        {0x23e0, 0xc01d, at32, a32, nanomips, false, false, "SHILO ac3, -32", 32, Instruction, 305},
        {0x201f, 0x401d, at32, a32, nanomips, false, false, "SHILO ac1, 31", 32, Instruction, 305},
        // The 9-bit offset of SYNCIE and CACHEE: bit 15 its sign.
        {0xa7fd, 0x9a00, at32, a32, nanomips, false, false, "SYNCIE -256(sp)", 32, Instruction,
         568},
        {0xa7fd, 0x1aff, at32, a32, nanomips, false, false, "SYNCIE 0xff(sp)", 32, Instruction,
         568},
        {0xa7e4, 0xba00, at32, a32, nanomips, false, false, "CACHEE 0x1f, -256(a0)", 32,
         Instruction, 109},
        {0xa404, 0x3aff, at32, a32, nanomips, false, false, "CACHEE 0x0, 0xff(a0)", 32, Instruction,
         109},
        // The shifts by 32 plus a constant print the field as it stands.
        {0x8022, 0xc120, at32, a32, nanomips, false, false, "DSLL32 at, t4, 0x0", 32, Instruction,
         4},
        {0x8022, 0xc1bf, at32, a32, nanomips, false, false, "DSRA32 at, t4, 0x1f", 32, Instruction,
         204},
        // The floating-point control registers print as CP and their number.
        {0xa07f, 0x103b, at32, a32, nanomips, false, false, "CFC1 t5, CP31", 32, Instruction, 258},
        {0xa07f, 0x183b, at32, a32, nanomips, false, false, "CTC1 t5, CP31", 32, Instruction, 313},
        // GINVGT's type is bits 22..21 only.
        {0x23f0, 0x0d7f, at32, a32, nanomips, false, false, "GINVGT s0, 0x3", 32, Instruction, 462},
        {0x2024, 0x0f7f, at32, a32, nanomips, false, false, "GINVT a0, 0x1", 32, Instruction, 439},
    });
}

// The ISA word and the address kind are independent: the doubleword forms run with nanomips64 at a
// 32-bit address. The print order is not the field order: DROTRV 0xc022 0x18d0 holds 1, 2 and 3 in
// bits 25..21, 20..16 and 15..11, and prints them as t5, t4, at.
TEST(NanoMipsCatalogueTwoOperand, forms_qemu_does_not_decode_and_64_bit_forms) {
    TwoOperandExpect({
        {0x2085, 0x03e8, at32, a32, nanomips, false, false, "CRC32B a0, a1", 32, Instruction, 269},
        {0x23fe, 0x1fe8, at32, a32, nanomips64, false, false, "CRC32CD ra, fp", 32, Instruction,
         189},
        {0x2043, 0x313f, at32, a32, nanomips, false, false, "BITREV t4, t5", 32, Instruction, 619},
        {0xc0a6, 0x4b3c, at32, a32, nanomips64, false, false, "DCLO a1, a2", 32, Instruction, 186},
        {0xa11f, 0x243b, at32, a32, nanomips64, false, false, "DMFC1 a4, f31", 32, Instruction,
         603},
        {0xa49d, 0x7129, at32, a32, nanomips64, false, false, "LLDP a0, a1, (sp)", 32, Instruction,
         52},
        {0xa49d, 0x7929, at32, a32, nanomips64, false, false, "SCDP a0, a1, (sp)", 32, Instruction,
         499},
        {0xc022, 0x18d0, at32, a32, nanomips64, false, false, "DROTRV t5, t4, at", 32, Instruction,
         300},
        {0x23ff, 0xf9f0, at32, a32, nanomips64, false, false, "DMTGC0 ra, $31, 31", 32, Instruction,
         298},
    });
}

// Two entries can match the same fixed bits, and the destination field decides between them.
// 0x103f has 1 in bits 9..5 and is MOVE at, ra; 0x1008 has 0 there and must fall through to the
// trap entry.
TEST(NanoMipsCatalogueTwoOperand, entries_with_a_condition_leave_other_words_to_the_next_entry) {
    TwoOperandExpect({
        {0x103f, 0xffff, at32, a32, nanomips, false, false, "MOVE at, ra", 16, Instruction, 209},
        // MOVE with bits 9..5 clear is the trap pool's: SYSCALL[16].
        {0x1008, 0xffff, at32, a32, nanomips, false, false, "SYSCALL  0x0", 16, Trap, 103},
        {0x4bff, 0x8000, at32, a32, nanomips, false, false, "BALRSC ra, ra", 32, Call, 529},
    });
    // BALRSC with bits 25..21 clear is BRSC, another form's entry.
    const two_operand_case brsc{0x481f, 0x8000, at32, a32, nanomips, false, false, "", 0, 0, 0};
    std::string text;
    std::int32_t kind = 0;
    std::int32_t id = 0;
    // Only the id and the kind are compared for this word, so the row's text, size, kind and id
    // are fillers and the returned size goes unused.
    TwoOperandDecode(brsc, TwoOperandContext(brsc), text, kind, id);
    EXPECT_EQ(id, 301);
    EXPECT_EQ(kind, Branch);
}

// The last question put to the callback, as "flag reg select". It sits outside the function
// because the callback's parameters leave no room for a place to record it; the test clears it
// before each decode.
std::string two_operand_cp0_asked;
std::string TwoOperandCp0Name(std::int32_t flag, std::uint32_t reg, std::uint32_t select) {
    two_operand_cp0_asked =
        std::to_string(flag) + " " + std::to_string(reg) + " " + std::to_string(select);
    // An empty string means that there is no name for this register. The decoder then prints the
    // numbers, which is what the row with select 7 checks.
    return reg == 12 && select == 0 ? "Status" : "";
}

// Covers the three ways to an operand text: no callback, a callback that knows the register, and
// one that does not. The word 0x208c 0x3830 holds register 12 in bits 20..16 and select 7 in bits
// 15..11, so the callback is asked "0 12 7" and the text falls back to $12, 7.
TEST(NanoMipsCatalogueTwoOperand, cp0_moves_ask_the_naming_callback_first) {
    const two_operand_case mfc0{0x208c, 0x0030, at32, a32,         nanomips, false,
                                false,  "",     32,   Instruction, 175};
    const two_operand_case mfc0_sel7{0x208c, 0x3830, at32, a32,         nanomips, false,
                                     false,  "",     32,   Instruction, 175};
    // The word is held by reference, so the two rows above must outlive this table. Their own text
    // is empty because the expected text depends on the callback and stands here.
    struct {
        const two_operand_case& word;
        NanoMipsCp0Namer namer;
        const char* text;
        const char* asked;
    } const cases[] = {
        {mfc0, nullptr, "MFC0 a0, $12, 0", ""},
        {mfc0, TwoOperandCp0Name, "MFC0 a0, Status", "0 12 0"},
        {mfc0_sel7, TwoOperandCp0Name, "MFC0 a0, $12, 7", "0 12 7"},
    };
    for (const auto& c : cases) {
        NanoMipsDecodeContext context = TwoOperandContext(c.word);
        context.cp0_register_name = c.namer;
        // Without this a question from the previous case would remain, and a decode that asked
        // nothing could pass or fail by it.
        two_operand_cp0_asked.clear();
        std::string text;
        std::int32_t kind = 0;
        std::int32_t id = 0;
        EXPECT_EQ(TwoOperandDecode(c.word, context, text, kind, id), 32);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(two_operand_cp0_asked, c.asked);
        EXPECT_EQ(id, 175);
    }
}

} // namespace nanomips_two_operand_test
