// The three-operand forms through the decoder's entry point: words of each group with the texts,
// sizes, kinds and ids they decode to, at 32- and 64-bit addresses, with and without the
// size-variant flag and the address marker. qemu's model checks the 32-bit texts at one address;
// these rows add the 64-bit addresses, the wrap of a target at either width, the extremes of each
// branch offset and the fields that no random filling is sure to reach.

#include "disasm/nanomips/nanomips_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace disasm;

constexpr std::uint32_t three_operand_a32 = TargetAddress::kind_32;
constexpr std::uint32_t three_operand_a64 = TargetAddress::kind_64;
// What the kind output holds before a lookup.
constexpr std::int32_t three_operand_kind_before = 99;

struct three_operand_case {
    std::uint32_t word;
    std::uint64_t address;
    std::uint32_t address_kind;
    bool size_variant;
    bool mark_addresses;
    const char* text;
    std::int32_t kind;
    std::int32_t id;
};

const three_operand_case three_operand_cases[] = {
    // Three general registers: bits 15..11, 20..16, 25..21.
    {0x20a621ed, 0, three_operand_a32, false, false, "PICK.QB a0, a2, a1", Instruction, 108},
    {0xc0a62010, 0, three_operand_a64, true, false, "DSLLV a0, a2, a1", Instruction, 239},
    {0xc3fff9d8, 0, three_operand_a64, false, false, "DMODU ra, ra, ra", Instruction, 356},
    {0x20000158, 0, three_operand_a32, true, false, "MOD zero, zero, zero", Instruction, 273},
    // SLTU only where bits 15..11 are not 0 (see below for 0).
    {0x20a62390, 0, three_operand_a32, false, false, "SLTU a0, a2, a1", Instruction, 424},
    // The shifted register before the amount.
    {0x20a6258d, 0, three_operand_a32, false, false, "SHRAV_R.PH a0, a1, a2", Instruction, 520},
    {0x20a6fbd5, 0, three_operand_a32, true, false, "SHLLV_S.W ra, a1, a2", Instruction, 538},
    // Indexed: no scale shown, the data register an FPR in the floating-point forms.
    {0x20a62107, 0, three_operand_a32, false, false, "LBUX a0, a2(a1)", Instruction, 612},
    {0x20a62647, 0, three_operand_a64, true, false, "LDXS a0, a2(a1)", Instruction, 633},
    {0x20e61507, 0, three_operand_a32, false, false, "LWC1X f2, a2(a3)", Instruction, 543},
    {0x23ffff87, 0, three_operand_a32, false, false, "SDC1X f31, ra(ra)", Instruction, 630},
    // Three floating-point registers.
    {0xa0e62030, 0, three_operand_a32, false, false, "ADD.S f4, f6, f7", Instruction, 232},
    {0xa0e623b8, 0, three_operand_a32, true, false, "MADDF.D f4, f6, f7", Instruction, 310},
    {0xa3fffad5, 0, three_operand_a32, false, false, "CMP.SUEQ.D f31, f31, f31", Instruction, 360},
    // Two registers and a value as the field stands.
    {0x8085c1e3, 0, three_operand_a64, false, false, "DROTR32 a0, a1, 0x3", Instruction, 434},
    {0x83ffc19f, 0, three_operand_a64, true, false, "DSRA ra, ra, 0x1f", Instruction, 62},
    {0x2085e87f, 0, three_operand_a32, false, false, "SHLL.QB a0, a1, 0x7", Instruction, 230},
    {0x2085f3b5, 0, three_operand_a32, false, false, "SHLL.PH a0, a1, 0xf", Instruction, 223},
    {0x2085ffcd, 0, three_operand_a32, false, false, "PRECR_SRA_R.PH.W a0, a1, 0x1f", Instruction,
     96},
    {0x80a65fff, 0, three_operand_a32, false, false, "SLTIU a1, a2, 0xfff", Instruction, 353},
    // Accumulator forms.
    {0x2085c2bf, 0, three_operand_a32, false, false, "DPAQ_S.W.PH ac3, a1, a0", Instruction, 163},
    {0x23ff54bf, 0, three_operand_a32, true, false, "DPSX.W.PH ac1, ra, ra", Instruction, 540},
    {0x2085eebf, 0, three_operand_a32, false, false, "EXTRV_RS.W a0, ac3, a1", Instruction, 527},
    {0x2085267f, 0, three_operand_a32, false, false, "EXTP a0, ac0, 0x5", Instruction, 288},
    // Compare two registers and branch: bits 20..16 first, the s15 target.
    {0x8885ffff, 0x80001000, three_operand_a32, false, false, "BGEUC a1, a0, 0x80001002", Branch,
     54},
    {0x8885ffff, 0x80001000, three_operand_a64, false, false, "BGEUC a1, a0, 0x0000000080001002",
     Branch, 54},
    {0xa8858001, 0x80001000, three_operand_a32, false, false, "BLTC a1, a0, 0x7fffd004", Branch,
     324},
    {0xa8858001, 0xffffffff80001000, three_operand_a64, true, false,
     "BLTC a1, a0, 0xffffffff7fffd004", Branch, 324},
    {0x88a69ffe, 0xfffffffc, three_operand_a32, false, false, "BGEC a2, a1, 0x00001ffe", Branch,
     153},
    {0x88a69ffe, 0xfffffffffffffffc, three_operand_a64, false, false,
     "BGEC a2, a1, 0x0000000000001ffe", Branch, 153},
    {0x88a69ffe, 0x1000, three_operand_a32, false, true,
     "BGEC a2, a1, \xA2"
     "0x00003002",
     Branch, 153},
    // Compare with a constant and branch: the s12 target.
    {0xc883f808, 0x1000, three_operand_a32, false, false, "BEQIC a0, 0x7f, 0x0000100c", Branch,
     119},
    {0xc8980801, 0x1000, three_operand_a32, false, false, "BLTIC a0, 0x1, 0x00000804", Branch, 70},
    {0xc8b007fe, 0x120000000, three_operand_a64, true, false, "BNEIC a1, 0x0, 0x0000000120000802",
     Branch, 68},
    // MOVE.BALC: gpr1 by bit 24, gpr4.zero by bit 25 over bits 23..21, the s22 target.
    {0x09600000, 0x2000, three_operand_a32, false, false, "MOVE.BALC a1, zero, 0x00002004", Call,
     282},
    {0x08000001, 0x400000, three_operand_a64, false, false, "MOVE.BALC a0, a4, 0x0000000000200004",
     Call, 282},
    {0x0b7ffffe, 0x10000000, three_operand_a32, false, true,
     "MOVE.BALC a1, s3, \xA2"
     "0x10200002",
     Call, 282},
    // Traps: bits 20..16 first, then the code.
    {0x2085f800, 0, three_operand_a32, false, false, "TEQ a1, a0, 0x1f", Trap, 87},
    {0x20a60400, 0, three_operand_a32, false, false, "TNE a2, a1, 0x0", Trap, 139},
    // Base plus 9-bit offset: CACHE alone prints a non-negative offset in decimal.
    {0xa43db900, 0, three_operand_a32, false, false, "CACHE 0x1, -256(sp)", Instruction, 442},
    {0xa43d3910, 0, three_operand_a32, false, false, "CACHE 0x1, 16(sp)", Instruction, 442},
    {0xa43d1a10, 0, three_operand_a32, false, false, "PREFE 0x1, 0x10(sp)", Instruction, 265},
    {0xa43d9aff, 0, three_operand_a32, false, false, "PREFE 0x1, -1(sp)", Instruction, 265},
    {0xa4e44104, 0, three_operand_a32, false, false, "LWC2 CP7, 0x4(a0)", Instruction, 82},
    {0xa4a11100, 0, three_operand_a32, false, false, "ASET 0x5, 0x0(at)", Instruction, 368},
    {0xa6a191ff, 0, three_operand_a32, false, false, "ACLR 0x5, -1(at)", Instruction, 492},
    {0xa4a121ff, 0, three_operand_a32, false, false, "UALH a1, 0xff(at)", Instruction, 38},
    // The paired EVA forms: the second register from bits 7..3.
    {0xa49d5229, 0, three_operand_a32, false, false, "LLWPE a0, a1, (sp)", Instruction, 519},
    {0xa49d5afd, 0, three_operand_a32, false, false, "SCWPE a0, ra, (sp)", Instruction, 317},
    // RDHWR: the select from bits 13..11 alone.
    {0x209d01c0, 0, three_operand_a32, false, false, "RDHWR a0, CP29, 0x0", Instruction, 342},
    {0x209df9c0, 0, three_operand_a32, false, false, "RDHWR a0, CP29, 0x7", Instruction, 342},
};

TEST(NanoMipsThreeOperandForms, decode_to_their_texts_kinds_and_ids) {
    for (const auto& c : three_operand_cases) {
        NanoMipsDecodeContext context;
        context.address = TargetAddress(c.address, c.address_kind);
        context.size_variant = c.size_variant;
        context.mark_addresses = c.mark_addresses;
        // The third halfword is never part of a 32-bit instruction.
        const std::uint16_t halfwords[3] = {static_cast<std::uint16_t>(c.word >> 16),
                                            static_cast<std::uint16_t>(c.word), 0xffff};
        std::string text;
        std::int32_t kind = three_operand_kind_before;
        std::int32_t id = -1;
        SCOPED_TRACE(testing::Message()
                     << std::hex << "word 0x" << c.word << " at 0x" << c.address);
        EXPECT_EQ(NanoMipsDisassemble(context, halfwords, text, kind, id), 32);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(id, c.id);
    }
}

// The conditions of SLTU and PREFE leave these words to the entry before them in their pool:
// SLTU with bits 15..11 zero is DVP (or EVP), PREFE of hint 31 is SYNCIE.
TEST(NanoMipsThreeOperandForms, words_that_their_conditions_leave_to_other_entries) {
    const struct {
        std::uint16_t h0, h1;
        std::int32_t id;
    } cases[] = {{0x20a6, 0x0390, 21}, {0x20a6, 0x0790, 259}, {0xa7fd, 0x1a10, 568}};
    for (const auto& c : cases) {
        const NanoMipsDecodeContext context;
        const std::uint16_t halfwords[3] = {c.h0, c.h1, 0};
        std::string text;
        std::int32_t kind = three_operand_kind_before;
        std::int32_t id = 0;
        NanoMipsDisassemble(context, halfwords, text, kind, id);
        EXPECT_EQ(id, c.id) << std::hex << c.h0 << " " << c.h1;
    }
}

} // namespace
