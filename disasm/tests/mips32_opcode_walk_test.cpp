/*
 * Checks the opcode walk from outside: a word and a configuration go into WalkMips32Opcode, and
 * the result code and the entry reached are compared. Cases crosses chosen words with five ISA
 * codes, and the parameterized test runs once for each case. In these expectations 0 means an
 * enabled entry, 1 an entry the configuration does not enable, and 2 a reserved slot. Further
 * tests ask the enabling rule directly for each kind and code, call a formatter through an entry,
 * and check the coprocessor 0 references.
 */
#include "disasm/mips32_formatters.h"
#include "disasm/mips32_opcode_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace disasm {
namespace {

// Packs a configuration as the walk takes it: the ISA code from bit Mips32IsaShift up, the
// extension flags below. Without a second argument every extension is off.
constexpr std::uint32_t Isa(std::uint32_t code, std::uint32_t flags = 0) {
    return (code << Mips32IsaShift) | flags;
}

struct WalkCase {
    std::uint32_t word;
    std::uint32_t config;
    int result;
    const char* mnemonic; // the entry's, when the walk answers 0
    std::uint32_t id;
};

class Mips32OpcodeWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Mips32OpcodeWalk, EndsOnTheEntryOrTheFailure) {
    const WalkCase& c = GetParam();
    const OpcodeEntry* entry = nullptr;
    int result = WalkMips32Opcode(c.word, c.config, entry);
    // Asserted, because the checks after it dereference entry, and they rely on a result of 0 for
    // that.
    ASSERT_EQ(result, c.result) << std::hex << c.word << " under " << c.config;
    if (c.result == 0) {
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->mnemonic, c.mnemonic);
        EXPECT_EQ(entry->id, c.id);
    }
}

// Codes 2 and 7 are the MIPS64 ones, 6 and 7 the release 6 ones, so isa >= 6 below tests for
// release 6. Code 3 gets cases of its own after the loop.
constexpr std::uint32_t AllIsas[] = {0, 1, 2, 6, 7};

std::vector<WalkCase> Cases() {
    std::vector<WalkCase> cases;
    for (std::uint32_t isa : AllIsas) {
        cases.push_back({0x00000000, Isa(isa), 0, "sll", 100});
        cases.push_back({0x00000000, Isa(isa, 0x3F), 0, "sll", 100});
        // "jalr" serves every release; "jr" has its own index only before release 6.
        cases.push_back({0x03E0F809, Isa(isa), 0, "jalr", 36});
        // Release 6 gives 2 and not 1 because the slot itself is reserved there; 1 is for an
        // instruction that is present but whose kind is not enabled.
        cases.push_back({0x03E00008, Isa(isa), isa >= 6 ? 2 : 0, "jr", 39});
        // COP1X lwxc1, SPECIAL2 madd, MOVCI movf are reserved from release 6 on.
        cases.push_back({0x4C000000, Isa(isa), isa >= 6 ? 2 : 0, "lwxc1", 168});
        cases.push_back({0x70000000, Isa(isa), isa >= 6 ? 2 : 0, "madd", 9});
        cases.push_back({0x00000001, Isa(isa), isa >= 6 ? 2 : 0, "movf", 91});
        // dsll is MIPS64 only.
        cases.push_back({0x00000038, Isa(isa), (isa == 2 || isa == 7) ? 0 : 1, "dsll", 277});
        // c.f.s: the release 6 single table falls back to the legacy one.
        cases.push_back({0x46000030, Isa(isa), 0, "c.f", 222});
        // cabs.f.s only for MIPS64 with MIPS-3D.
        cases.push_back({0x46000070, Isa(isa, Mips32FlagMips3d), isa == 2 ? 0 : 1, "cabs.f", 663});
        cases.push_back({0x46000070, Isa(isa), 1, "", 0});
        // COP0 rs 16..31 all reach the same function table.
        for (std::uint32_t rs = 16; rs < 32; ++rs)
            cases.push_back({0x40000018 | (rs << 21), Isa(isa), 0, "eret", 206});
        // aset and iret need the DSP flag.
        cases.push_back({0x04070000, Isa(isa), 1, "", 0});
        cases.push_back({0x04070000, Isa(isa, Mips32FlagDsp), 0, "aset", 946});
        cases.push_back({0x42000038, Isa(isa), 1, "", 0});
        cases.push_back({0x42000038, Isa(isa, Mips32FlagDsp), 0, "iret", 945});
        // bposge64 (64-bit DSP) only for MIPS64 before release 6; bposge32c only for release 6.
        cases.push_back({0x041D0000, Isa(isa, Mips32FlagDsp), isa == 2 ? 0 : 1, "bposge64", 348});
        cases.push_back({0x04180000, Isa(isa, Mips32FlagDsp), isa >= 6 ? 0 : 1, "bposge32c", 347});
        cases.push_back({0x04180000, Isa(isa), 1, "", 0});
        // save/restore: macro flag, before release 6.
        cases.push_back({0x7000001F, Isa(isa), isa >= 6 ? 2 : 1, "", 0});
        cases.push_back(
            {0x7000001F, Isa(isa, Mips32FlagMacro), isa >= 6 ? 2 : 0, "save/restore", 961});
        // Release 6 multiply: sa 0 and 1 are reserved.
        cases.push_back({0x00000018, Isa(isa), isa >= 6 ? 2 : 0, "mult", 14});
        cases.push_back({0x00000058, Isa(isa), isa >= 6 ? 2 : 0, "mult", 14});
        if (isa >= 6) {
            // Release 6 selects by bits 7 to 6: 0x98 holds 2 there and 0xD8 holds 3, while 0x18
            // and 0x58 above hold 0 and 1.
            cases.push_back({0x00000098, Isa(isa), 0, "mul", 901});
            cases.push_back({0x000000D8, Isa(isa), 0, "muh", 902});
        }
        // SPECIAL 0x12 with bit 6: mflhxu (SmartMIPS) before release 6, dclz under MIPS64 r6.
        int mflhxu = isa == 7 ? 0 : (isa == 6 ? 1 : 0);
        // Both release 6 codes reach dclz, but code 6 is not MIPS64 and gets 1, so the name and id
        // listed for it are not compared. Before release 6 the SmartMIPS flag passed here is what
        // makes the answer 0.
        cases.push_back({0x00000052, Isa(isa, Mips32FlagSmartMips), mflhxu,
                         isa == 7 ? "dclz" : "mflhxu", isa == 7 ? 891u : 305u});
        // The PC-relative group: ldpc fills four indexes and is MIPS64 release 6 only.
        for (std::uint32_t low = 0; low < 4; ++low)
            cases.push_back({0xEC180000 | (low << 16), Isa(isa), isa == 7 ? 0 : 1, "ldpc", 883});
        // Bits 18 to 16 are 4 and 5 here, just past the four ldpc indexes. These slots are
        // reserved under every code, so the older releases get 2 as well, while lapc below is an
        // entry they reach but do not enable, which gives 1.
        cases.push_back({0xEC1C0000, Isa(isa), 2, "", 0});
        cases.push_back({0xEC1D0000, Isa(isa), 2, "", 0});
        cases.push_back({0xEC000000, Isa(isa), isa >= 6 ? 0 : 1, "lapc", 880});
        // A compact-branch group answers its named member whatever the register fields hold.
        cases.push_back(
            {0x18000001, Isa(isa), 0, isa >= 6 ? "bgeuc" : "blez", isa >= 6 ? 939u : 30u});
        cases.push_back(
            {0x18A50001, Isa(isa), 0, isa >= 6 ? "bgeuc" : "blez", isa >= 6 ? 939u : 30u});
        // Release 2 instructions are base entries.
        cases.push_back({0x00200002, Isa(isa), 0, "ror", 98});
        cases.push_back({0x7C000000, Isa(isa), 0, "ext", 86});
    }
    // An ISA code outside the family enables only the flag-driven classes.
    cases.push_back({0x00000000, Isa(3), 1, "", 0});
    cases.push_back({0x04070000, Isa(3, Mips32FlagDsp), 0, "aset", 946});
    cases.push_back({0x70000008, Isa(3, Mips32FlagSmartMips), 0, "lwxs", 310});
    return cases;
}

// ValuesIn copies the cases, so the temporary vector may go; the mnemonics stay valid because they
// are string literals.
INSTANTIATE_TEST_SUITE_P(Words, Mips32OpcodeWalk, ::testing::ValuesIn(Cases()));

TEST(Mips32OpcodeWalk, EnableRuleOfEveryKind) {
    struct Rule {
        std::uint32_t kind;
        std::set<std::uint32_t> isas; // enabled without flags, or with the needed flag
        std::uint32_t flag;
    };
    // Where a flag is named, both the code and the flag are needed: with the DSP flag KindDsp64Ase
    // is enabled for code 2 alone, not for the MIPS64 release 6 code 7, while KindDspAse holds for
    // all eight codes, 3 to 5 included.
    const std::vector<Rule> rules = {
        {KindMips32Base, {0, 1, 2, 6, 7}, 0},
        {KindMips64Only, {2, 7}, 0},
        {KindRelease6, {6, 7}, 0},
        {KindMips64Release6, {7}, 0},
        {KindDspRelease6, {6, 7}, Mips32FlagDsp},
        {KindMtAse, {0, 1, 2, 3, 4, 5, 6, 7}, Mips32FlagMt},
        {KindSmartMipsAse, {0, 1, 2, 3, 4, 5, 6, 7}, Mips32FlagSmartMips},
        {KindDspAse, {0, 1, 2, 3, 4, 5, 6, 7}, Mips32FlagDsp},
        {KindDsp64Ase, {2}, Mips32FlagDsp},
        {KindMips3dAse, {2}, Mips32FlagMips3d},
        {KindMsaAse, {0, 1, 2, 3, 4, 5, 6, 7}, Mips32FlagMsa},
        {KindMacroAse, {0, 1, 2, 3, 4, 5, 6, 7}, Mips32FlagMacro},
    };
    for (const Rule& rule : rules)
        for (std::uint32_t isa = 0; isa < 8; ++isa) {
            // Every flag but the needed one, to show that no other flag can take its place. For a
            // rule with flag 0 the value goes unused.
            std::uint32_t others = 0x3F & ~rule.flag;
            EXPECT_EQ(Mips32EntryEnabled(rule.kind, Isa(isa, rule.flag)), rule.isas.count(isa) == 1)
                << rule.kind << " isa " << isa;
            if (rule.flag != 0)
                EXPECT_FALSE(Mips32EntryEnabled(rule.kind, Isa(isa, others)))
                    << rule.kind << " isa " << isa;
        }
    // These kind numbers must be refused under each of the eight codes even with all the flags
    // set.
    for (std::uint32_t kind : {0u, 1u, 12u, 13u, 14u, 15u, 18u, 0xFFFFFFFFu})
        for (std::uint32_t isa = 0; isa < 8; ++isa)
            EXPECT_FALSE(Mips32EntryEnabled(kind, Isa(isa, 0x3F))) << kind;
}

TEST(Mips32OpcodeWalk, FormattersAnswerFourUntilWritten) {
    const OpcodeEntry* entry = nullptr;
    ASSERT_EQ(WalkMips32Opcode(0x00000000, Isa(1), entry), 0);
    // Known starting values, so the comparisons at the end would notice a formatter that changed
    // an output.
    std::string encoding = "e", text = "t";
    std::uint64_t next = 7;
    struct NoModel : model {
        variant read_register(std::uint32_t) override { return variant(); }
        int big_endian() override { return 1; }
        std::uint64_t read_memory(const TargetAddress&, std::uint64_t, std::uint32_t, std::uint8_t*,
                                  std::uint32_t) override {
            return 0;
        }
        targets::abi::type abi() override { return 0; }
        std::uint32_t isa_mode(const TargetAddress&) override { return 0; }
        std::uint32_t address_size() override { return 0; }
        std::string symbol_text(const std::string& t, std::uint32_t, std::uint32_t) override {
            return t;
        }
        const targets::cpu_info* cpu_info() override { return nullptr; }
    } memory;
    EXPECT_EQ(
        entry->next.formatter(entry->id, 0, entry->mnemonic, 0x1000, encoding, text, next, memory),
        4);
    EXPECT_EQ(entry->next.formatter, &FormatMips32Register);
    EXPECT_EQ(encoding, "e");
    EXPECT_EQ(text, "t");
    EXPECT_EQ(next, 7u);
}

TEST(Mips32OpcodeWalk, CoprocessorZeroReferences) {
    // The two arrays run in parallel. MIPS identifies a coprocessor 0 register by number and
    // select, and these four have select 0: Status is 12, EPC 14, DEPC 24 and ErrorEPC 30.
    const Cp0RegisterRef* refs[] = {&Cp0Status, &Cp0Epc, &Cp0Depc, &Cp0ErrorEpc};
    const int numbers[] = {12, 14, 24, 30};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(refs[i]->registerClass, 0);
        EXPECT_EQ(refs[i]->number, numbers[i]);
        EXPECT_EQ(refs[i]->select, 0);
    }
}

} // namespace
} // namespace disasm
