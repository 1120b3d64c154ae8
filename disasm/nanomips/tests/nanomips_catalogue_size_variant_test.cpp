// The instructions with several encodings of one mnemonic: their texts with the size-variant
// flag clear and set, at 32- and 64-bit addresses, and the field edge cases of each group. qemu's
// model checks the plain texts at 32-bit addresses; these rows check what it cannot show.

#include "disasm/nanomips/nanomips_decoder.h"

#include "disasm/nanomips/tests/nanomips_catalogue_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace disasm;

// Each value fixes the address, its width, the ISA mode, the size-variant flag and the address
// marker together, so a row names one word instead of five settings. Most words appear twice,
// under a plain and a variant setting, with the same size, kind and id expected from both.
enum size_variant_where : int {
    plain32,   // flag clear, address 0x80001000 (32-bit)
    variant32, // flag set, the same address
    plain64,   // flag clear, address 0xffffffff80001000 (64-bit)
    variant64, // flag set, the same address
    marked32,  // flag clear, 32-bit address, address literals marked
    // Four bytes below 2^32, so the following address already passes the end of the 32-bit range.
    // A branch offset of 0x20 gives 0xfffffffc + 4 + 0x20, which has to print as 0x00000020.
    top32,     // flag set, address 0xfffffffc (32-bit)
};

// One word, the setting to decode it under, and the four results the decoder has to give back.
struct size_variant_row {
    // Halfwords in stream order, the one with the major opcode first. Shorter instructions leave
    // the rest at 0, and the decoder picks the length from the word itself.
    std::uint16_t h[3];
    size_variant_where where;
    const char* text;
    // In bits (16, 32 or 48), as NanoMipsDisassemble returns it, not in bytes or halfwords.
    std::int32_t size;
    std::int32_t kind;
    // Numbered from 1: row id - 1 of catalogue_rows carries the instruction's name. The id does
    // not depend on the size-variant flag.
    std::int32_t id;
};

// Turns a row's setting into a decoder context. A new enum value that is not named in these
// conditions behaves like plain32.
NanoMipsDecodeContext size_variant_context(size_variant_where where) {
    NanoMipsDecodeContext context;
    const bool wide = where == plain64 || where == variant64;
    // The 64-bit address is the sign extension of the 32-bit one, so both widths give targets with
    // equal low halves, such as 0x8000100c and 0xffffffff8000100c for the same LAPC.
    context.address = where == top32 ? TargetAddress(0xfffffffcu, TargetAddress::kind_32)
                      : wide         ? TargetAddress(0xffffffff80001000u, TargetAddress::kind_64)
                                     : TargetAddress(0x80001000u, TargetAddress::kind_32);
    // The mode is switched together with the address width, so no row can combine the address of
    // one width with the mode of the other.
    context.isa_mode = wide ? 0xE000000u : 0xD000000u;
    // top32 belongs here too, which is why its expected texts carry a bracketed mnemonic.
    context.size_variant = where == variant32 || where == variant64 || where == top32;
    // With marking on, the byte 0xa2 comes right before the address literal. The expected string
    // is split after \xa2 because a hex escape would otherwise swallow the 0 of 0x as a further
    // digit.
    context.mark_addresses = where == marked32;
    return context;
}

// Decodes one row and compares the size, text, kind and id. These are EXPECT checks, so a single
// bad row reports all of its differences and the rows after it still run.
void size_variant_check(const size_variant_row& row) {
    std::string text;
    std::int32_t kind = -1;
    // No row expects -1, so a decode that leaves the id unwritten cannot pass.
    std::int32_t id = -1;
    const std::int32_t result =
        NanoMipsDisassemble(size_variant_context(row.where), row.h, text, kind, id);
    // The row's text is added to the message because numbers alone would not tell which row
    // failed. The text comparison below prints both strings by itself.
    EXPECT_EQ(result, row.size) << row.text;
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(kind, row.kind) << row.text;
    EXPECT_EQ(id, row.id) << row.text;
}

// Keeps the table rows short. Rows of another kind spell out Branch or Call.
constexpr std::int32_t I = Instruction;

// Three registers, accumulators, two registers and an immediate (32 bits).
const size_variant_row size_variant_arithmetic[] = {
    {{0x20c5, 0x2018, 0}, plain32, "MUL  a0, a1, a2", 32, I, 433},
    {{0x20c5, 0x2018, 0}, variant32, "MUL[32]  a0, a1, a2", 32, I, 433},
    {{0x2211, 0x6447, 0}, variant32, "LWXS[32]  t0, s1(s0)", 32, I, 406},
    {{0x2085, 0xcabf, 0}, plain32, "MADD  ac3, a1, a0", 32, I, 32},
    {{0x2085, 0xcabf, 0}, variant32, "MADD[DSP]  ac3, a1, a0", 32, I, 32},
    {{0x009d, 0x0010, 0}, plain32, "ADDIU  a0, sp, 0x10", 32, I, 260},
    {{0x009d, 0x0010, 0}, variant32, "ADDIU[32]  a0, sp, 0x10", 32, I, 260},
    // The negated forms print minus the field in decimal, 0 without a sign.
    {{0x809d, 0x8001, 0}, plain32, "ADDIU  a0, sp, -1", 32, I, 423},
    {{0x809d, 0x8000, 0}, variant32, "ADDIU[NEG]  a0, sp, 0", 32, I, 423},
    {{0x809d, 0x8fff, 0}, variant32, "ADDIU[NEG]  a0, sp, -4095", 32, I, 423},
    {{0x8085, 0xa010, 0}, variant64, "DADDIU[NEG]  a0, a1, -16", 32, I, 222},
    {{0x8085, 0x9fff, 0}, variant64, "DADDIU[U12]  a0, a1, 0xfff", 32, I, 183},
    {{0x8085, 0x9fff, 0}, plain64, "DADDIU  a0, a1, 0xfff", 32, I, 183},
    {{0x8085, 0xc01f, 0}, variant32, "SLL[32]  a0, a1, 0x1f", 32, I, 400},
};

// Relative to gp (32 and 48 bits), the 48-bit ADDIU.
const size_variant_row size_variant_gp_and_48[] = {
    {{0x409f, 0xfffc, 0}, plain32, "ADDIU  a0, gp, 0x1ffffc", 32, I, 212},
    {{0x409f, 0xfffc, 0}, variant32, "ADDIU[GP.W]  a0, gp, 0x1ffffc", 32, I, 212},
    {{0x448f, 0xffff, 0}, variant32, "ADDIU[GP.B]  a0, gp, 0x3ffff", 32, I, 584},
    {{0x409f, 0xfff9, 0}, variant64, "LD[GP]  a0, 0x1ffff8(gp)", 32, I, 65},
    {{0x43e0, 0x000d, 0}, plain64, "SD  ra, 0x8(gp)", 32, I, 88},
    {{0x449f, 0xfffc, 0}, variant64, "LWU[GP]  a0, 0x3fffc(gp)", 32, I, 199},
    {{0x4493, 0xfffe, 0}, plain32, "LH  a0, 0x3fffe(gp)", 32, I, 428},
    {{0x447b, 0xfffe, 0}, variant32, "LDC1[GP]  f3, 0x3fffc(gp)", 32, I, 240},
    // The immediate's low half is the second halfword, its high half the third.
    {{0x6081, 0x5678, 0x1234}, plain32, "ADDIU  a0, a0, 305419896", 48, I, 94},
    {{0x6081, 0x5678, 0x1234}, variant32, "ADDIU[48]  a0, a0, 305419896", 48, I, 94},
    {{0x6081, 0xfffc, 0xffff}, variant32, "ADDIU[48]  a0, a0, -4", 48, I, 94},
    {{0x6081, 0x0000, 0x8000}, variant32, "ADDIU[48]  a0, a0, -2147483648", 48, I, 94},
    {{0x6082, 0x0001, 0x0000}, variant32, "ADDIU[GP48]  a0, gp, 1", 48, I, 430},
};

// Unsigned 12-bit and signed 9-bit offsets.
const size_variant_row size_variant_offsets[] = {
    {{0x849d, 0x8fff, 0}, plain32, "LW  a0, 0xfff(sp)", 32, I, 13},
    {{0x849d, 0x8fff, 0}, variant32, "LW[U12]  a0, 0xfff(sp)", 32, I, 13},
    {{0x84a4, 0x3010, 0}, variant32, "PREF[U12]  0x5, 0x10(a0)", 32, I, 143},
    {{0x87e4, 0xe008, 0}, variant32, "LDC1[U12]  f31, 0x8(a0)", 32, I, 438},
    {{0x861c, 0xd010, 0}, variant64, "SD[U12]  s0, 0x10(gp)", 32, I, 160},
    {{0xa49d, 0xc000, 0}, plain32, "LW  a0, -256(sp)", 32, I, 84},
    {{0xa49d, 0xc000, 0}, variant32, "LW[S9]  a0, -256(sp)", 32, I, 84},
    {{0xa49d, 0x40ff, 0}, variant32, "LW[S9]  a0, 0xff(sp)", 32, I, 84},
    {{0xa404, 0x98ff, 0}, variant32, "PREF[S9]  0x0, -1(a0)", 32, I, 3},
    {{0xa445, 0x5804, 0}, variant32, "SWC1[S9]  f2, 0x4(a1)", 32, I, 211},
    {{0xa49d, 0x6008, 0}, plain64, "LD  a0, 0x8(sp)", 32, I, 95},
};

// Compare and branch, 32 and 16 bits: the second register field prints first.
const size_variant_row size_variant_compare_branches[] = {
    {{0x8885, 0x0001, 0}, plain32, "BEQC  a1, a0, 0x7fffd004", 32, Branch, 411},
    {{0x8885, 0x3ffe, 0}, variant32, "BEQC[32]  a1, a0, 0x80005002", 32, Branch, 411},
    {{0xa885, 0x0001, 0}, variant64, "BNEC[32]  a1, a0, 0xffffffff7fffd004", 32, Branch, 203},
    {{0xa885, 0x0020, 0}, top32, "BNEC[32]  a1, a0, 0x00000020", 32, Branch, 203},
    // The conditions compare the raw fields (0 < 4), not the registers (s0 is 16, a0 is 4).
    {{0xda0f, 0, 0}, plain32, "BEQC  s0, a0, 0x80001020", 16, Branch, 19},
    {{0xda0f, 0, 0}, variant32, "BEQC[16]  s0, a0, 0x80001020", 16, Branch, 19},
    {{0xd841, 0, 0}, variant32, "BNEC[16]  a0, s0, 0x80001004", 16, Branch, 545},
    {{0xd891, 0, 0}, variant64, "BNEC[16]  s1, s1, 0xffffffff80001004", 16, Branch, 545},
};

// 16 bits with three-bit register fields.
const size_variant_row size_variant_gpr3[] = {
    {{0x160f, 0, 0}, plain32, "LW  a0, 0x3c(s0)", 16, I, 419},
    {{0x160f, 0, 0}, variant32, "LW[16]  a0, 0x3c(s0)", 16, I, 419},
    // The stores' data register 0 is zero; the loads' is s0.
    {{0x1400, 0, 0}, plain32, "LW  s0, 0x0(s0)", 16, I, 419},
    {{0x5c00, 0, 0}, plain32, "LB  s0, 0x0(s0)", 16, I, 47},
    {{0x5c08, 0, 0}, plain32, "LBU  s0, 0x0(s0)", 16, I, 49},
    {{0x7c00, 0, 0}, plain32, "LH  s0, 0x0(s0)", 16, I, 443},
    {{0x7c08, 0, 0}, plain32, "LHU  s0, 0x0(s0)", 16, I, 81},
    {{0x5400, 0, 0}, plain32, "LW  s0, 0x0(gp)", 16, I, 155},
    {{0x9411, 0, 0}, variant32, "SW[16]  zero, 0x4(s1)", 16, I, 71},
    {{0x5fd3, 0, 0}, variant32, "LB[16]  a3, 0x3(a1)", 16, I, 47},
    {{0x5c06, 0, 0}, variant32, "SB[16]  zero, 0x2(s0)", 16, I, 607},
    {{0x7ca6, 0, 0}, plain32, "LH  s1, 0x6(s2)", 16, I, 443},
    {{0x7c33, 0, 0}, variant32, "SH[16]  zero, 0x2(s3)", 16, I, 270},
    {{0x567f, 0, 0}, variant32, "LW[GP16]  a0, 0x1fc(gp)", 16, I, 155},
    {{0xd401, 0, 0}, variant32, "SW[GP16]  zero, 0x4(gp)", 16, I, 100},
    {{0x5254, 0, 0}, plain32, "XOR  a0, a1, a0", 16, I, 548},
    {{0x5254, 0, 0}, variant32, "XOR[16]  a0, a1, a0", 16, I, 548},
    {{0xb0a6, 0, 0}, variant32, "ADDU[16]  s3, s2, s1", 16, I, 481},
    {{0xb0a7, 0, 0}, variant32, "SUBU[16]  s3, s2, s1", 16, I, 388},
    {{0x525d, 0, 0}, variant32, "LWXS[16]  a2, a1(a0)", 16, I, 53},
    {{0x9207, 0, 0}, variant32, "ADDIU[R2]  a0, s0, 0x1c", 16, I, 551},
    {{0x727f, 0, 0}, variant32, "ADDIU[R1.SP]  a0, sp, 0xfc", 16, I, 346},
    {{0x3250, 0, 0}, plain32, "SLL  a0, a1, 0x8", 16, I, 44},
    {{0x3250, 0, 0}, variant32, "SLL[16]  a0, a1, 0x8", 16, I, 44},
    {{0x325b, 0, 0}, variant32, "SRL[16]  a0, a1, 0x3", 16, I, 321},
    {{0xf25c, 0, 0}, plain32, "ANDI  a0, a1, 0xff", 16, I, 464},
    {{0xf25d, 0, 0}, variant32, "ANDI[16]  a0, a1, 0xffff", 16, I, 464},
    {{0xf25e, 0, 0}, variant32, "ANDI[16]  a0, a1, 0xe", 16, I, 464},
};

// 16 bits with five-bit and four-bit register fields.
const size_variant_row size_variant_gpr5_gpr4[] = {
    {{0x349f, 0, 0}, plain32, "LW  a0, 0x7c(sp)", 16, I, 264},
    {{0x349f, 0, 0}, variant32, "LW[SP]  a0, 0x7c(sp)", 16, I, 264},
    {{0xb7e0, 0, 0}, variant32, "SW[SP]  ra, 0x0(sp)", 16, I, 37},
    {{0x9098, 0, 0}, plain32, "ADDIU  a0, a0, -8", 16, I, 80},
    {{0x908f, 0, 0}, variant32, "ADDIU[RS5]  a0, a0, 7", 16, I, 80},
    // s = 3 is a7 in gpr4 and zero in gpr4.zero; bits 8 and 3 give the offset 12.
    {{0x7568, 0, 0}, plain32, "LW  a7, 0xc(a4)", 16, I, 79},
    {{0x7568, 0, 0}, variant32, "LW[4X4]  a7, 0xc(a4)", 16, I, 79},
    {{0xf568, 0, 0}, variant32, "SW[4X4]  zero, 0xc(a4)", 16, I, 335},
    {{0x3ef0, 0, 0}, plain32, "ADDU  s7, s0, s7", 16, I, 348},
    {{0x3ef0, 0, 0}, variant32, "ADDU[4X4]  s7, s0, s7", 16, I, 348},
    {{0x3ef8, 0, 0}, variant32, "MUL[4X4]  s7, s0, s7", 16, I, 167},
};

// PC-relative, accumulator moves, JALRC, SYNCI.
const size_variant_row size_variant_pc_relative[] = {
    {{0x2080, 0x407f, 0}, plain32, "MFHI  a0, ac1", 32, I, 536},
    {{0x2080, 0x407f, 0}, variant32, "MFHI[DSP]  a0, ac1", 32, I, 536},
    {{0x2080, 0xd07f, 0}, variant32, "MFLO[DSP]  a0, ac3", 32, I, 571},
    {{0x2004, 0x607f, 0}, plain32, "MTHI  a0, ac1", 32, I, 36},
    {{0x2004, 0x307f, 0}, variant32, "MTLO[DSP]  a0, ac0", 32, I, 345},
    {{0x0480, 0x0008, 0}, plain32, "LAPC  a0, 0x8000100c", 32, I, 591},
    {{0x0480, 0x0008, 0}, variant32, "LAPC[32]  a0, 0x8000100c", 32, I, 591},
    {{0x0480, 0x0008, 0},
     marked32,
     "LAPC  a0, \xa2"
     "0x8000100c",
     32,
     I,
     591},
    {{0x049f, 0xffff, 0}, variant32, "LAPC[32]  a0, 0x80001002", 32, I, 591},
    {{0x0480, 0x0008, 0}, variant64, "LAPC[32]  a0, 0xffffffff8000100c", 32, I, 591},
    // The two JALRC forms print alike but for their brackets.
    {{0x4be4, 0x0000, 0}, plain32, "JALRC  ra, a0", 32, Call, 530},
    {{0x4be4, 0x0000, 0}, variant32, "JALRC[32]  ra, a0", 32, Call, 530},
    {{0xd890, 0, 0}, plain32, "JALRC  ra, a0", 16, Call, 455},
    {{0xd890, 0, 0}, variant32, "JALRC[16]  ra, a0", 16, Call, 455},
    {{0x87e4, 0x3040, 0}, plain32, "SYNCI  0x40(a0)", 32, I, 512},
    {{0x87e4, 0x3040, 0}, variant32, "SYNCI[U12]  0x40(a0)", 32, I, 512},
    {{0xa7e4, 0x98f0, 0}, plain32, "SYNCI  -16(a0)", 32, I, 510},
    {{0xa7e4, 0x98f0, 0}, variant32, "SYNCI[S9]  -16(a0)", 32, I, 510},
};

// The 48-bit forms with a 32-bit immediate.
const size_variant_row size_variant_48bit[] = {
    {{0x6080, 0xffff, 0xffff}, plain32, "LI  a0, -1", 48, I, 336},
    {{0x6080, 0x5678, 0x1234}, variant32, "LI[48]  a0, 305419896", 48, I, 336},
    {{0x6083, 0x0010, 0x0000}, plain32, "LAPC  a0, 0x80001016", 48, I, 279},
    {{0x6083, 0x0010, 0x0000}, variant32, "LAPC[48]  a0, 0x80001016", 48, I, 279},
    {{0x6083, 0x0010, 0x0000}, variant64, "LAPC[48]  a0, 0xffffffff80001016", 48, I, 279},
    {{0x608b, 0xfffa, 0xffff}, variant32, "LWPC[48]  a0, 0x80001000", 48, I, 487},
    {{0x608f, 0x0000, 0x0001}, variant32, "SWPC[48]  a0, 0x80011006", 48, I, 176},
    {{0x6091, 0x0000, 0x8000}, variant64, "DADDIU[48]  a0, -2147483648", 48, I, 237},
    {{0x6091, 0x0000, 0x8000}, plain64, "DADDIU  a0, -2147483648", 48, I, 237},
    {{0x6094, 0x5678, 0x1234}, plain64, "DLUI  a0, 0x1234567800000000", 48, I, 157},
    {{0x6094, 0x5678, 0x1234}, variant64, "DLUI[48]  a0, 0x1234567800000000", 48, I, 157},
    {{0x6094, 0x0000, 0x0000}, variant64, "DLUI[48]  a0, 0x0", 48, I, 157},
    {{0x609b, 0x0000, 0x0000}, variant64, "LDPC[48]  a0, 0xffffffff80001006", 48, I, 596},
    // A 32-bit target wraps at 2^32.
    {{0x609f, 0x0000, 0x0000}, top32, "SDPC[48]  a0, 0x00000002", 48, I, 354},
};

// The remaining 16-bit forms: gpr3 registers, 8-bit branch offsets, LI's -1.
const size_variant_row size_variant_16bit[] = {
    {{0x50d0, 0, 0}, plain32, "NOT  s1, a1", 16, I, 552},
    {{0x50d0, 0, 0}, variant32, "NOT[16]  s1, a1", 16, I, 552},
    {{0x9801, 0, 0}, plain32, "BEQZC  s0, 0x80000f82", 16, Branch, 197},
    {{0x9801, 0, 0}, variant32, "BEQZC[16]  s0, 0x80000f82", 16, Branch, 197},
    {{0xb87e, 0, 0}, variant32, "BNEZC[16]  s0, 0x80001080", 16, Branch, 316},
    {{0xb87e, 0, 0}, variant64, "BNEZC[16]  s0, 0xffffffff80001080", 16, Branch, 316},
    {{0xd07f, 0, 0}, plain32, "LI  s0, -1", 16, I, 332},
    {{0xd07e, 0, 0}, variant32, "LI[16]  s0, 126", 16, I, 332},
};

TEST(NanoMipsCatalogueSizeVariant, arithmetic_forms) {
    for (const auto& row : size_variant_arithmetic) {
        size_variant_check(row);
    }
}

// The offset starts in the low bits of the first halfword: 0x409f, 0xfffc gives 0x1f << 16 |
// 0xfffc = 0x1ffffc. Low bits that select the instruction are not part of it, so 0xfff9 is LD with
// the offset 0x1ffff8. The byte and halfword forms have just two offset bits in the first
// halfword, hence 0x3ffff as the largest.
TEST(NanoMipsCatalogueSizeVariant, gp_relative_and_48_bit_additions) {
    for (const auto& row : size_variant_gp_and_48) {
        size_variant_check(row);
    }
}

// The signed offset has its sign in bit 15 and its other eight bits in 7..0: 0xc000 is -256,
// 0x40ff is 255 and 0x98ff is -1. Negative values print in decimal and the others in hex. The
// unsigned form takes bits 11..0 as they stand, so 0x8fff gives 0xfff.
TEST(NanoMipsCatalogueSizeVariant, unsigned_and_signed_offsets) {
    for (const auto& row : size_variant_offsets) {
        size_variant_check(row);
    }
}

// Targets count from the end of the instruction, and the lowest bit of the 32-bit form's offset is
// its sign. 0x0001 therefore means -0x4000, and 0x80001000 + 4 - 0x4000 = 0x7fffd004. The 16-bit
// form has a four-bit count of halfwords: 15 gives 0x80001002 + 30 = 0x80001020. Equal register
// fields, as in 0xd891, decode as BNEC.
TEST(NanoMipsCatalogueSizeVariant, compare_and_branch_targets) {
    for (const auto& row : size_variant_compare_branches) {
        size_variant_check(row);
    }
}

// Several fields are encoded rather than literal. A shift amount of 0 means 8, and the ANDI codes
// 12 and 13 mean 0xff and 0xffff while 14 is plain 0xe. Word offsets are scaled by four: the low
// bits 15 of 0x160f give 0x3c.
TEST(NanoMipsCatalogueSizeVariant, sixteen_bit_three_bit_registers) {
    for (const auto& row : size_variant_gpr3) {
        size_variant_check(row);
    }
}

// The 4-bit immediate of ADDIU[RS5] is split around bit 3: bit 4 is its sign and bits 2..0 the
// rest, so 0x9098 gives -8 and 0x908f gives 7. The 4X4 register numbers are split as well. In
// 0x3ef0 bit 9 and bits 7..5 make 15, which is s7, while bit 4 and bits 2..0 make 8, which is s0.
TEST(NanoMipsCatalogueSizeVariant, sixteen_bit_five_and_four_bit_registers) {
    for (const auto& row : size_variant_gpr5_gpr4) {
        size_variant_check(row);
    }
}

// LAPC adds its offset to the next address: 0x80001000 + 4 + 8 = 0x8000100c. Its sign is also in
// bit 0, so 0x049f, 0xffff is -2 and gives 0x80001002. The 16-bit JALRC shares its leading bits
// with the compare branches and is what a zero branch count decodes to: 0xd890 is JALRC, 0xd891 is
// BNEC. SYNCI is the PREF encoding with hint 31.
TEST(NanoMipsCatalogueSizeVariant, pc_relative_moves_jalrc_and_synci) {
    for (const auto& row : size_variant_pc_relative) {
        size_variant_check(row);
    }
}

// The base is the address after all six bytes: 0x80001000 + 6 + 0x10 = 0x80001016, and an offset
// of -6 leads back to the instruction itself. DLUI shows its immediate already shifted up by 32
// bits, while DADDIU prints it as a signed decimal.
TEST(NanoMipsCatalogueSizeVariant, forty_eight_bit_immediates) {
    for (const auto& row : size_variant_48bit) {
        size_variant_check(row);
    }
}

// The seven-bit branch field again has its sign at the bottom: 0x01 is -128, so the target is
// 0x80001000 + 2 - 128 = 0x80000f82, and 0x7e is +126, giving 0x80001080. LI reads 0x7f as -1,
// which makes 126 its largest value.
TEST(NanoMipsCatalogueSizeVariant, sixteen_bit_branches_and_li) {
    for (const auto& row : size_variant_16bit) {
        size_variant_check(row);
    }
}

// Every instruction of these forms, by the name its id carries: the mnemonic text under the
// size-variant flag.
const std::set<std::string> size_variant_names{
    "MUL[32]",    "ADDU[32]",   "SUBU[32]",    "AND[32]",     "OR[32]",       "XOR[32]",
    "LWXS[32]",   "MADD[DSP]",  "MULT[DSP]",   "MADDU[DSP]",  "MULTU[DSP]",   "MSUB[DSP]",
    "MSUBU[DSP]", "ADDIU[32]",  "ANDI[32]",    "DADDIU[U12]", "ADDIU[NEG]",   "DADDIU[NEG]",
    "SLL[32]",    "SRL[32]",    "ADDIU[GP.W]", "ADDIU[GP.B]", "LD[GP]",       "SD[GP]",
    "LW[GP]",     "SW[GP]",     "LB[GP]",      "SB[GP]",      "LBU[GP]",      "LH[GP]",
    "LHU[GP]",    "SH[GP]",     "LWU[GP]",     "LWC1[GP]",    "SWC1[GP]",     "LDC1[GP]",
    "SDC1[GP]",   "ADDIU[48]",  "ADDIU[GP48]", "BEQC[32]",    "BNEC[32]",     "LW[16]",
    "SW[16]",     "LB[16]",     "LBU[16]",     "SB[16]",      "LH[16]",       "LHU[16]",
    "SH[16]",     "LW[GP16]",   "SW[GP16]",    "XOR[16]",     "AND[16]",      "OR[16]",
    "ADDU[16]",   "SUBU[16]",   "LWXS[16]",    "ADDIU[R2]",   "ADDIU[R1.SP]", "SLL[16]",
    "SRL[16]",    "ANDI[16]",   "BEQC[16]",    "BNEC[16]",    "LW[SP]",       "SW[SP]",
    "ADDIU[RS5]", "ADDU[4X4]",  "MUL[4X4]",    "LW[4X4]",     "SW[4X4]",      "LAPC[32]",
    "MFHI[DSP]",  "MFLO[DSP]",  "MTHI[DSP]",   "MTLO[DSP]",   "JALRC[32]",    "LI[48]",
    "LAPC[48]",   "LWPC[48]",   "SWPC[48]",    "DADDIU[48]",  "DLUI[48]",     "LDPC[48]",
    "SDPC[48]",   "SYNCI[U12]", "SYNCI[S9]",   "NOT[16]",     "BEQZC[16]",    "BNEZC[16]",
    "LI[16]",     "JALRC[16]",  "LB[U12]",     "SB[U12]",     "LBU[U12]",     "PREF[U12]",
    "LH[U12]",    "SH[U12]",    "LHU[U12]",    "LWU[U12]",    "LW[U12]",      "SW[U12]",
    "LWC1[U12]",  "SWC1[U12]",  "LD[U12]",     "SD[U12]",     "LDC1[U12]",    "SDC1[U12]",
    "LB[S9]",     "SB[S9]",     "LBU[S9]",     "PREF[S9]",    "LH[S9]",       "SH[S9]",
    "LHU[S9]",    "LWU[S9]",    "LW[S9]",      "SW[S9]",      "LWC1[S9]",     "SWC1[S9]",
    "LD[S9]",     "SD[S9]",     "LDC1[S9]",    "SDC1[S9]",
};

// On random words of every such entry, the text with the flag set is the text with it clear but
// for the mnemonic, which is the instruction's bracketed name in place of the plain one.
TEST(NanoMipsCatalogueSizeVariant, the_flag_changes_only_the_mnemonic_of_every_form) {
    // The fixed seed produces the same words on every run, so a failure repeats and the final
    // comparison of names does not vary by chance.
    std::mt19937_64 rng(108);
    // Names for which at least one word got as far as the text comparison.
    std::set<std::string> seen;
    // Work list of pools still to walk, each a pointer to its entries and their number. The top
    // pool has 2 entries.
    std::vector<std::pair<const NanoMipsPoolEntry*, int>> pools{{NanoMipsTopPool, 2}};
    // The list grows during the walk, so its size is read afresh on each pass and its elements are
    // reached by index. Iterators would be invalidated when emplace_back reallocates. The loop
    // ends because no pool leads back to itself.
    for (std::size_t k = 0; k < pools.size(); ++k) {
        for (int i = 0; i < pools[k].second; ++i) {
            // Refers to an element of the decoder's table, not of the work list, so it stays valid
            // when the list grows below.
            const NanoMipsPoolEntry& e = pools[k].first[i];
            if (e.kind == Pool) {
                pools.emplace_back(e.sub_pool, e.sub_pool_count);
                continue;
            }
            // An id of 0 has no catalogue row, and the lookup below would index -1.
            if (e.id == 0) {
                continue;
            }
            const std::string name = nanomips_test::catalogue_rows[e.id - 1].name;
            // Forms without a size variant in the list are left out, so the bracket searched for
            // below is present in every name that gets there.
            if (size_variant_names.count(name) == 0) {
                continue;
            }
            // The plain mnemonic with the two spaces that separate it from the operands: LW[U12]
            // becomes "LW" and two spaces.
            const std::string plain = name.substr(0, name.find('[')) + "  ";
            for (int n = 0; n < 8; ++n) {
                // Keeps the bits that identify the entry and fills the others at random. Random
                // bits above the instruction's size do no harm, since the split below does not
                // pick them up.
                const std::uint64_t value = e.value | (rng() & ~e.mask);
                const int count = e.size_bits / 16;
                std::uint16_t h[3] = {0, 0, 0};
                for (int j = 0; j < count; ++j) {
                    // The highest halfword goes first, matching stream order. For 48 bits the
                    // shifts are 32, 16 and 0, for 32 bits 16 and 0, and for 16 bits just 0. The
                    // cast cuts off what lies above.
                    h[j] = static_cast<std::uint16_t>(value >> (16 * (count - 1 - j)));
                }
                // Address and mode keep their defaults here. Both decodes share this context, so
                // the flag is the one input that differs between them.
                NanoMipsDecodeContext context;
                std::string clear;
                std::string set;
                std::int32_t kind = 0;
                std::int32_t id = 0;
                // The call is the left operand of ||, so it has written id before id is compared.
                // A different size or id means the random bits met another entry's condition, for
                // example a PREF word whose hint came out as 31.
                if (NanoMipsDisassemble(context, h, clear, kind, id) != e.size_bits || id != e.id) {
                    continue; // a condition sent the word elsewhere
                }
                context.size_variant = true;
                // Stops the test on a mismatch, because comparing the texts of two different
                // decodes would say nothing about the flag.
                ASSERT_EQ(NanoMipsDisassemble(context, h, set, kind, id), e.size_bits) << name;
                // Has to come before the substr below: it proves that the text is at least as long
                // as the prefix, so the position is in range and substr cannot throw.
                ASSERT_EQ(clear.compare(0, plain.size(), plain), 0) << clear;
                // Backing up by 2 keeps the separating spaces with the operands. For "LW  a0,
                // 0xfff(sp)" the prefix has 4 characters, the cut is at 2, and LW[U12] is put in
                // front of the remainder.
                EXPECT_EQ(set, name + clear.substr(plain.size() - 2)) << clear;
                seen.insert(name);
            }
        }
    }
    // Just listed names are inserted, so a difference means that a listed form is absent from the
    // pools or that all eight of its words were sent elsewhere. Without this check such a form
    // would be skipped silently.
    EXPECT_EQ(seen, size_variant_names);
}

} // namespace
