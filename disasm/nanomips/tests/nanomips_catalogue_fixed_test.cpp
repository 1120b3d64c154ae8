// The fixed-text, one-operand, three- and four-operand forms through the whole decoder: the texts
// the catalogue gives for words of each group, the size-variant texts, the 64-bit forms (which
// qemu's 32-bit model cannot check) and the targets of 32- and 64-bit addresses.

#include "disasm/nanomips/nanomips_decoder.h"

#include "disasm/nanomips/tests/nanomips_catalogue_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace disasm;

constexpr std::uint32_t a32 = TargetAddress::kind_32;
constexpr std::uint32_t a64 = TargetAddress::kind_64;

// One row: the instruction value with the flag and address it is decoded under, and the size,
// text, kind and id that must come back. The last three members have defaults, so a row whose text
// shows no address can stop after id.
struct fixed_case {
    std::uint64_t word; // the instruction value: h0 alone for 16 bits, h0:h1 for 32
    int size;           // bits
    // Brings out the longer names of some entries, such as NOP[32] for NOP, and leaves others as
    // they are, such as TLBWR and MOVEP.
    bool size_variant;
    const char* text;
    int kind;
    int id;
    std::uint64_t address = 0x400000;
    std::uint32_t address_kind = a32;
    bool mark = false;
};

std::string fixed_hex(std::uint64_t v) {
    char text[24];
    // The cast makes the argument match %llx where uint64_t is unsigned long.
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// Decodes one row and compares all four results. A 32-bit word is split with its upper half first,
// so 0x2000337f goes in as 0x2000, 0x337f, and a 16-bit word is followed by 0xffff. EXPECT instead
// of ASSERT lets a wrong row report each mismatch and lets the calling loop go on with the next
// row.
void fixed_check(const fixed_case& c, NanoMipsCp0Namer namer = nullptr) {
    NanoMipsDecodeContext context;
    context.address = TargetAddress(c.address, c.address_kind);
    context.size_variant = c.size_variant;
    context.mark_addresses = c.mark;
    context.cp0_register_name = namer;
    // The halfwords that follow a 16-bit word must not matter.
    const std::uint16_t halfwords[3] = {
        static_cast<std::uint16_t>(c.size == 16 ? c.word : c.word >> 16),
        static_cast<std::uint16_t>(c.size == 16 ? 0xffff : c.word), 0xffff};
    std::string text;
    std::int32_t kind = -1;
    // No row expects id 0, so an id that the decoder leaves unset fails the comparison.
    std::int32_t id = 0;
    // The return value is compared with the row's size, so it must be the instruction's length in
    // bits, 16 or 32 in these tables.
    const std::int32_t result = NanoMipsDisassemble(context, halfwords, text, kind, id);
    // Must stand ahead of the comparisons, because the trace is added only to failures reported
    // after it in this scope.
    SCOPED_TRACE(fixed_hex(c.word) + (c.size_variant ? " size-variant" : ""));
    EXPECT_EQ(c.size, result) << text;
    // Compares characters, not pointers, so the blanks behind a bare mnemonic count.
    EXPECT_EQ(c.text, text);
    EXPECT_EQ(c.kind, kind);
    EXPECT_EQ(c.id, id);
}

TEST(NanoMipsCatalogueFixed, forms_without_operands_and_with_one) {
    // In 0x88047ffe bits 13..1 give 0x3ffe and the sign bit 0 is clear, so the target is
    // 0x80001000 + 0x3ffe + 4 = 0x80005002. Its expected text is written as two literals because a
    // hex escape takes every hex digit that follows it: in one literal the 0 of "0x" would become
    // part of \xA2. The marked row also shows that the mark byte stands directly before the
    // address.
    const fixed_case cases[] = {
        // One blank behind the mnemonic, whatever the other bits and the flag.
        {0x2000337f, 32, false, "TLBWR ", Instruction, 525},
        {0x23ff337f, 32, true, "TLBWR ", Instruction, 525},
        {0x2000f37f, 32, false, "ERET ", ExceptionReturn, 116},
        {0x2001f37f, 32, false, "ERETNC ", ExceptionReturn, 505},
        {0x8000c003, 32, true, "EHB ", Instruction, 55},
        // The NOPs: two blanks behind the mnemonic text.
        {0x8000c000, 32, false, "NOP  ", Instruction, 106},
        {0x8000c000, 32, true, "NOP[32]  ", Instruction, 106},
        {0x9008, 16, false, "NOP  ", Instruction, 500},
        {0x9008, 16, true, "NOP[16]  ", Instruction, 500},
        // One register.
        {0x23e0477f, 32, false, "DI ra", Instruction, 25},
        {0x20810ab0, 32, false, "DMT a0", Instruction, 34},
        {0x20041f7f, 32, false, "GINVI a0", Instruction, 441},
        {0x481f8000, 32, false, "BRSC ra", Branch, 301},
        {0xdbe0, 16, false, "JRC ra", Branch, 244},
        // One code, all of its bits.
        {0x00000000, 32, false, "SIGRIE 0x0", Trap, 319},
        {0x0007ffff, 32, false, "SIGRIE 0x7ffff", Trap, 319},
        {0x000fffff, 32, false, "HYPCALL 0x3ffff", Instruction, 488},
        {0x23ffc37f, 32, false, "WAIT 0x3ff", Instruction, 599},
        {0x801fc006, 32, false, "SYNC 0x1f", Instruction, 605},
        {0x23fffffa, 32, false, "COP2_1 0x7fffff", Instruction, 170},
        {0x23fffff9, 32, false, "SPECIAL2 0x7fffff", Instruction, 97},
        {0x23fffffb, 32, false, "UDI 0x7fffff", Instruction, 503},
        // The branch target: offset -0x4000 (bits 13..1 clear, sign bit 0 set) from the next
        // instruction, in the width of the address, wrapping within 32 bits.
        {0x88044001, 32, false, "BPOSGE32C 0x7fffd004", Branch, 479, 0x80001000},
        {0x88044001, 32, false, "BPOSGE32C 0xffffd004", Branch, 479, 0x1000},
        {0x88044001, 32, false, "BPOSGE32C 0xffffffff7fffd004", Branch, 479, 0xffffffff80001000ull,
         a64},
        {0x88044001, 32, false, "BPOSGE32C 0x00000000ffffd004", Branch, 479, 0x100001000ull, a64},
        {0x88047ffe, 32, false,
         "BPOSGE32C \xA2"
         "0x80005002",
         Branch, 479, 0x80001000, a32, true},
    };
    for (const auto& c : cases) {
        fixed_check(c);
    }
}

// An alias appears only when shift, shiftx and stripe all fit. In 0x8085d247 the low bits give
// shift 7, bits 10..7 hold 4 and so shiftx 8, and bit 6 gives stripe 1, which prints BITREVB.
// Clearing the stripe bit gives 0x8085d207, which falls back to ROTX with its three numbers. The
// next rows pair BYTEREVW and BITREVH with the same word after its stripe bit is set. The id stays
// 296 throughout, since the alias changes the text and not the entry.
TEST(NanoMipsCatalogueFixed, rotx_prints_its_reversal_aliases) {
    // rt a0, rs a1; shift in bits 4..0, shiftx / 2 in bits 10..7, stripe in bit 6.
    const fixed_case cases[] = {
        {0x8085d247, 32, false, "BITREVB a0, a1", Instruction, 296},
        {0x8085d207, 32, false, "ROTX a0, a1, 0x7, 0x8, 0x0", Instruction, 296},
        {0x8085d218, 32, false, "BYTEREVW a0, a1", Instruction, 296},
        {0x8085d258, 32, false, "ROTX a0, a1, 0x18, 0x8, 0x1", Instruction, 296},
        {0x8085d40f, 32, false, "BITREVH a0, a1", Instruction, 296},
        {0x8085d44f, 32, false, "ROTX a0, a1, 0xf, 0x10, 0x1", Instruction, 296},
        {0x8085d01f, 32, false, "BITREVW a0, a1", Instruction, 296},
        {0x8085d608, 32, false, "BYTEREVH a0, a1", Instruction, 296},
        {0x8085d79e, 32, false, "ROTX a0, a1, 0x1e, 0x1e, 0x0", Instruction, 296},
    };
    for (const auto& c : cases) {
        fixed_check(c);
    }
}

// The rows fix the order and the conversion of each operand. INS and EXT both carry 0x1f in bits
// 10..6 of their words, yet print 0x1f and 0x20. A load or store offset takes its sign from bit
// 15: in 0xa49dd1fc the low byte 0xfc joined with that bit as bit 8 is 0x1fc, which is -4 as a
// 9-bit signed number. LL prints a positive offset as 8 where LLE prints 0x8. In 0xa49d86fc bits
// 14..12 are 0, so the count is 8 while the offset is -4.
TEST(NanoMipsCatalogueFixed, three_and_four_operand_forms) {
    // rt a0 (bits 25..21), rs a1 (bits 20..16), rd a2 (bits 15..11) where a form has them.
    const fixed_case cases[] = {
        {0x20853190, 32, false, "SUB a2, a1, a0", Instruction, 523},
        {0x20853607, 32, false, "LDX a2, a1(a0)", Instruction, 290},
        {0x20853687, 32, false, "SDX a2, a1(a0)", Instruction, 409},
        {0x80850fff, 32, false, "ORI a0, a1, 0xfff", Instruction, 233},
        {0x2085fbcd, 32, false, "PRECR_SRA.PH.W a0, a1, 0x1f", Instruction, 404},
        {0x2085360f, 32, false, "LSA a2, a1, a0, 0x3", Instruction, 476},
        {0xc0853408, 32, false, "DLSA a2, a1, a0, 0x2", Instruction, 577},
        {0xc08537c4, 32, false, "EXTD a2, a1, a0, 0x1f", Instruction, 587},
        {0xc08537cc, 32, false, "EXTD32 a2, a1, a0, 0x1f", Instruction, 14},
        // The insert forms print bits 10..6 as they stand, the extract forms plus one; none
        // adds 32.
        {0x8085e7c3, 32, false, "INS a0, a1, 0x3, 0x1f", Instruction, 408},
        {0x8085efe3, 32, false, "DINS a0, a1, 0x3, 0x1f", Instruction, 629},
        {0x8085e7e3, 32, false, "DINSU a0, a1, 0x3, 0x1f", Instruction, 73},
        {0x8085efc3, 32, false, "DINSM a0, a1, 0x3, 0x1f", Instruction, 579},
        {0x8085f7c3, 32, false, "EXT a0, a1, 0x3, 0x20", Instruction, 367},
        {0x8085ffe3, 32, false, "DEXT a0, a1, 0x3, 0x20", Instruction, 146},
        {0x8085f7e3, 32, false, "DEXTU a0, a1, 0x3, 0x20", Instruction, 575},
        {0x8085ffc3, 32, false, "DEXTM a0, a1, 0x3, 0x20", Instruction, 569},
        {0x8085f003, 32, false, "EXT a0, a1, 0x3, 0x1", Instruction, 367},
        {0x8085bfff, 32, false, "DROTX a0, a1, 0x3f, 0x3f", Instruction, 41},
        // Offset and base sp: LL and SC in decimal, the others decimal only when negative.
        {0xa49d5108, 32, false, "LL a0, 8(sp)", Instruction, 498},
        {0xa49d5208, 32, false, "LLE a0, 0x8(sp)", Instruction, 446},
        {0xa49dd1fc, 32, false, "LL a0, -4(sp)", Instruction, 498},
        {0xa49dd2fc, 32, false, "LLE a0, -4(sp)", Instruction, 446},
        {0xa49d59fc, 32, false, "SC a0, 252(sp)", Instruction, 350},
        {0xa49d7108, 32, false, "LLD a0, 0x8(sp)", Instruction, 144},
        {0xa49df9f8, 32, false, "SCD a0, -8(sp)", Instruction, 61},
        {0xa49d8200, 32, false, "LBE a0, -256(sp)", Instruction, 563},
        {0xa49d4aff, 32, false, "SWE a0, 0xff(sp)", Instruction, 251},
        // The multiple forms: count 8 for bits 14..12 = 0.
        {0xa49d0408, 32, false, "LWM a0, 0x8(sp), 0x8", Instruction, 515},
        {0xa49d3408, 32, false, "LWM a0, 0x8(sp), 0x3", Instruction, 515},
        {0xa49d3608, 32, false, "LDM a0, 0x8(sp), 0x3", Instruction, 410},
        {0xa49d86fc, 32, false, "LDM a0, -4(sp), 0x8", Instruction, 410},
        {0xa49d7e00, 32, false, "SDM a0, 0x0(sp), 0x7", Instruction, 483},
        {0xa49d1710, 32, false, "UALDM a0, 0x10(sp), 0x1", Instruction, 121},
        {0xa49d0f10, 32, false, "UASDM a0, 0x10(sp), 0x8", Instruction, 397},
    };
    for (const auto& c : cases) {
        fixed_check(c);
    }
}

// The consecutive pair is picked by bit 3 as the upper and bit 8 as the lower index bit: 0xbc08
// has index 2 and prints a2, a3, while 0xbd08 has index 3 and prints a3, a4. The other two
// registers are 4-bit indices, split into bits 4 and 2..0 and into bits 9 and 7..5. Index 3 means
// zero in MOVEP (0xbc03) but a7 in the reversed form (0xfc03), so the two forms need different
// register lists. The reversed form also prints its pair last, and only its name changes with the
// flag.
TEST(NanoMipsCatalogueFixed, register_pair_moves) {
    const fixed_case cases[] = {
        {0xbc00, 16, false, "MOVEP a0, a1, a4, a4", Instruction, 169},
        {0xbc00, 16, true, "MOVEP a0, a1, a4, a4", Instruction, 169},
        {0xbc03, 16, false, "MOVEP a0, a1, zero, a4", Instruction, 169},
        {0xbc60, 16, false, "MOVEP a0, a1, a4, zero", Instruction, 169},
        {0xbfff, 16, false, "MOVEP a3, a4, s7, s7", Instruction, 169},
        {0xbd08, 16, false, "MOVEP a3, a4, a4, a4", Instruction, 169},
        {0xbc08, 16, false, "MOVEP a2, a3, a4, a4", Instruction, 169},
        {0xfc00, 16, false, "MOVEP a4, a4, a0, a1", Instruction, 330},
        {0xfc00, 16, true, "MOVEP[REV] a4, a4, a0, a1", Instruction, 330},
        {0xfc03, 16, true, "MOVEP[REV] a7, a4, a0, a1", Instruction, 330},
        {0xfd1f, 16, false, "MOVEP s7, a4, a3, a4", Instruction, 330},
    };
    for (const auto& c : cases) {
        fixed_check(c);
    }
}

// Stands in for a CP0 namer and knows a single register, so the same table can reach both the
// named text and the numeric fallback. It answers only when flag is 0, which is the value
// NanoMipsCp0RegisterText passes.
std::string fixed_cp0_name(std::int32_t flag, std::uint32_t reg, std::uint32_t select) {
    return flag == 0 && reg == 12 && select == 0 ? "Status" : "";
}

// The mnemonic follows from u, sel and h. With u 0 the operand is a CP0 register: 0x208c0230 has n
// 12 and sel 0, which the namer calls Status, and 0x208c0a30 has sel 1 and prints "$12, 1". With u
// 1 and sel 1, n selects an accumulator half: 13 is 3 * 4 + 1, the HI half of ac3, and 16 is the
// DSP form. Combinations without a name of their own, such as n 2 there, print as MFTR or MTTR
// with u, sel and h as numbers.
TEST(NanoMipsCatalogueFixed, moves_from_and_to_another_thread_context) {
    // rt a0; n in bits 20..16, sel in bits 15..11, u bit 10, h bit 3.
    const fixed_case cases[] = {
        {0x208c0230, 32, false, "MFTC0 a0, Status", Instruction, 497},
        {0x208c0270, 32, false, "MTTC0 a0, Status", Instruction, 274},
        {0x208c0a30, 32, false, "MFTC0 a0, $12, 1", Instruction, 497},
        {0x20851238, 32, false, "MFTHC0 a0, $5, 2", Instruction, 497},
        {0x20850630, 32, false, "MFTGPR a0, a1", Instruction, 497},
        {0x20850670, 32, false, "MTTGPR a1, a0", Instruction, 274},
        {0x20800e30, 32, false, "MFTLO a0, ac0", Instruction, 497},
        {0x20810e70, 32, false, "MTTHI a0, ac0", Instruction, 274},
        {0x20880e30, 32, false, "MFTLO a0, ac2", Instruction, 497},
        {0x208d0e70, 32, false, "MTTHI a0, ac3", Instruction, 274},
        {0x20900e30, 32, false, "MFTDSP a0", Instruction, 497},
        {0x20820e30, 32, false, "MFTR a0, t4, 0x1, 0x1, 0x0", Instruction, 497},
        {0x20911670, 32, false, "MTTC1 a0, s1", Instruction, 274},
        {0x20851638, 32, false, "MFTHC1 a0, a1", Instruction, 497},
        {0x20851e30, 32, false, "CFTC1 a0, a1", Instruction, 497},
        {0x20852678, 32, false, "MTTHC2 a0, a1", Instruction, 274},
        {0x20852e70, 32, false, "CTTC2 a0, a1", Instruction, 274},
        {0x20851e38, 32, false, "MFTR a0, a1, 0x1, 0x3, 0x1", Instruction, 497},
        {0x2085fe70, 32, false, "MTTR a0, a1, 0x1, 0x1f, 0x0", Instruction, 274},
        {0x20850e38, 32, false, "MFTR a0, a1, 0x1, 0x1, 0x1", Instruction, 497},
    };
    for (const auto& c : cases) {
        // The namer is needed here for the Status rows; without it they would print as "$12, 0".
        fixed_check(c, fixed_cp0_name);
    }
}

// Every filling of the bits these entries leave open decodes: no field of theirs is out of its
// routine's range, whatever the other bits, the flag or the address.
TEST(NanoMipsCatalogueFixed, every_filling_of_these_forms_decodes) {
    // These are catalogue names, not printed texts. ROTX therefore stands for its reversal aliases
    // too, and NOP[32] and MOVEP[REV] keep their suffixes whatever the flag.
    const std::set<std::string> names{"TLBP",
                                      "TLBGP",
                                      "TLBR",
                                      "TLBGR",
                                      "TLBWI",
                                      "TLBGWI",
                                      "TLBWR",
                                      "TLBGWR",
                                      "TLBINV",
                                      "TLBGINV",
                                      "TLBINVF",
                                      "TLBGINVF",
                                      "IRET",
                                      "DERET",
                                      "ERET",
                                      "ERETNC",
                                      "EHB",
                                      "PAUSE",
                                      "DI",
                                      "EI",
                                      "DVP",
                                      "EVP",
                                      "DVPE",
                                      "EVPE",
                                      "DMT",
                                      "EMT",
                                      "GINVI",
                                      "BRSC",
                                      "JRC",
                                      "SIGRIE",
                                      "HYPCALL",
                                      "WAIT",
                                      "SYNC",
                                      "COP2_1",
                                      "SPECIAL2",
                                      "UDI",
                                      "BPOSGE32C",
                                      "NOP[32]",
                                      "NOP[16]",
                                      "ROTX",
                                      "SUB",
                                      "NOR",
                                      "SLT",
                                      "SOV",
                                      "PRECRQU_S.QB.PH",
                                      "MULEU_S.PH.QBL",
                                      "MULEU_S.PH.QBR",
                                      "PRECRQ_RS.PH.W",
                                      "LBX",
                                      "SBX",
                                      "LHX",
                                      "SHX",
                                      "LWX",
                                      "SWX",
                                      "LDX",
                                      "SDX",
                                      "ORI",
                                      "SRA",
                                      "PRECR_SRA.PH.W",
                                      "LBE",
                                      "SBE",
                                      "LHE",
                                      "SHE",
                                      "LWE",
                                      "SWE",
                                      "LLE",
                                      "SCE",
                                      "LLD",
                                      "SCD",
                                      "LL",
                                      "SC",
                                      "EXTW",
                                      "EXTD",
                                      "EXTD32",
                                      "LSA",
                                      "DLSA",
                                      "INS",
                                      "DINS",
                                      "DINSU",
                                      "DINSM",
                                      "EXT",
                                      "DEXT",
                                      "DEXTU",
                                      "DEXTM",
                                      "DROTX",
                                      "LWM",
                                      "SWM",
                                      "LDM",
                                      "SDM",
                                      "UALWM",
                                      "UASWM",
                                      "UALDM",
                                      "UASDM",
                                      "MOVEP",
                                      "MOVEP[REV]",
                                      "MFTR",
                                      "MTTR"};
    std::vector<const NanoMipsPoolEntry*> entries;
    // Serves as the work list of the walk: each element is a table of entries with its length,
    // beginning with the top pool.
    std::vector<std::pair<const NanoMipsPoolEntry*, int>> pools{
        {NanoMipsTopPool, NanoMipsTopPoolCount}};
    // Indexes and reads the size again on each pass because the body appends to the vector, which
    // would invalidate the iterators of a range-based loop.
    for (std::size_t k = 0; k < pools.size(); ++k) {
        for (int i = 0; i < pools[k].second; ++i) {
            // Refers into the pool table and not into the vector, so it stays valid when
            // emplace_back moves the vector's elements. Ids count from 1 while catalogue_rows
            // counts from 0; the test for id 0 has to come before the lookup, or the index would
            // be -1.
            const NanoMipsPoolEntry& e = pools[k].first[i];
            if (e.kind == Pool) {
                pools.emplace_back(e.sub_pool, e.sub_pool_count);
            } else if (e.id != 0 && names.count(nanomips_test::catalogue_rows[e.id - 1].name)) {
                entries.push_back(&e);
            }
        }
    }
    // One entry is expected for each name. A misspelt name, or an entry the walk does not reach,
    // makes the counts differ and ends the test before the random words are tried.
    ASSERT_EQ(names.size(), entries.size());
    // The seed is constant and the standard fixes this engine's output, so a failing word comes up
    // again on the next run.
    std::mt19937_64 rng(103107);
    for (const NanoMipsPoolEntry* e : entries) {
        // Keeps the word within the entry's own length: the inverted mask and the random number
        // can have bits set above it.
        const std::uint64_t width = e->size_bits == 32 ? 0xffffffffu : 0xffffu;
        for (int n = 0; n < 300; ++n) {
            // Bits set in the mask come from the entry's value and the rest are random, so each
            // word still matches this entry's own pattern.
            const std::uint64_t word = (e->value | (rng() & ~e->mask)) & width;
            // The low three bits of n run through all eight settings of address kind, flag and
            // namer. For example, n = 5 gives a 64-bit address, the flag off and the namer set.
            const bool wide = (n & 1) != 0;
            NanoMipsDecodeContext context;
            context.address = TargetAddress(rng(), wide ? a64 : a32);
            context.size_variant = (n & 2) != 0;
            context.cp0_register_name = (n & 4) != 0 ? fixed_cp0_name : nullptr;
            // Halfwords behind the instruction are random, so a decoder that reads too far gets
            // changing input. A braced list is evaluated from left to right, which keeps the order
            // of the random draws fixed as well.
            const std::uint16_t halfwords[3] = {
                static_cast<std::uint16_t>(e->size_bits == 16 ? word : word >> 16),
                static_cast<std::uint16_t>(e->size_bits == 16 ? rng() : word),
                static_cast<std::uint16_t>(rng())};
            std::string text;
            std::int32_t kind = -1;
            std::int32_t id = 0;
            // An exception from an operand routine, such as a register index past its table, would
            // escape from this call and fail the test.
            const std::int32_t result = NanoMipsDisassemble(context, halfwords, text, kind, id);
            // A word of a wider entry may match a narrower one ahead of it (EHB ahead of SLL).
            if (id == e->id) {
                // ASSERT ends the whole test at the first bad word, and the message carries that
                // word and its text, so one fault does not repeat through the remaining rounds.
                ASSERT_EQ(e->size_bits, result) << fixed_hex(word) << " " << text;
            } else {
                // Another entry's length is not known here, so it is enough that the word decoded
                // at all, shown by a positive result.
                ASSERT_GT(result, 0) << fixed_hex(word) << " " << text;
            }
        }
    }
}

} // namespace
