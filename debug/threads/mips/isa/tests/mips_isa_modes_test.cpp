// The ISA decisions of a MIPS thread: which facts a configuration gives, the ISA at an address
// from the program file, the script and the default, the status word, and the compressed
// partner of a word.

#include "debug/threads/mips/isa/mips_isa_modes.h"

#include "targets/mips_config.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace mips_isa;
using namespace disasm;

namespace {

// Config0 with M set and the architecture revision; Config3 ISA and ISA-on-exception fields.
constexpr std::uint32_t kModesConfig0R2 = 0x80000400u;
constexpr std::uint32_t kModesConfig0R6 = 0x80000800u;

targets::mips::config ModesConfig(std::uint32_t prid, std::vector<std::uint32_t> words) {
    return targets::mips::config(prid, 0, 0, words);
}

// The facts of a core that choose instruction sets, as words.
std::string ModesFacts(const CoreIsa& core) {
    std::string text;
    const std::pair<bool, const char*> facts[] = {
        {core.release6, "r6"},   {core.nanoMips, "nano"}, {core.microMips, "micro"},
        {core.mips16, "mips16"}, {core.mips16e2, "16e2"},
    };
    for (const auto& fact : facts) {
        if (fact.first) {
            text += text.empty() ? fact.second : std::string(" ") + fact.second;
        }
    }
    return text;
}

struct ModesConfigCase {
    const char* name;
    std::uint32_t prid;
    std::vector<std::uint32_t> words;
    bool wide;
    const char* facts;
    // The standard, microMIPS and nanoMIPS words, "+" the ASE bits.
    std::string modes;
};

TEST(MipsIsaModes, core_facts_come_from_the_configuration_words) {
    const std::uint32_t m = 0x80000000u;
    const std::vector<std::uint32_t> mips16e2Words = {kModesConfig0R2, m | 0x4, m,          m, m,
                                                      0x00004000u,     0,       0x00C00000u};
    const std::vector<ModesConfigCase> cases = {
        {"plain MIPS32", 0x19300, {kModesConfig0R2, m}, false, "", "mips32 micromips nanomips"},
        {"MIPS32 with microMIPS, DSP and MT",
         0x19300,
         {kModesConfig0R2, m, m, 0x00004404u},
         false,
         "micro",
         "mips32+mt+dsp micromips nanomips"},
        {"release 6 on a 64-bit thread, MSA",
         0x1A800,
         {kModesConfig0R6, m, m, 0x10000000u},
         true,
         "r6",
         "mips64r6+msa micromips64r6 nanomips64"},
        {"nanoMIPS with DSP revision 3",
         0x1A000,
         {kModesConfig0R6, m, m, 0x000C4800u},
         false,
         "nano",
         "mips32+dsp micromips nanomips"},
        {"SmartMIPS counts only before release 6",
         0x19300,
         {kModesConfig0R6, m, m, 0x2u},
         false,
         "r6",
         "mips32r6 micromipsr6 nanomips"},
        {"SmartMIPS before release 6",
         0x19300,
         {kModesConfig0R2, m, m, 0x2u},
         false,
         "",
         "mips32+smart micromips nanomips"},
        {"MIPS16e2 with macro and copy", 0x1A000, mips16e2Words, false, "mips16 16e2",
         "mips32+macro+copy micromips nanomips"},
        {"MIPS16e only on another PRId", 0x19300, mips16e2Words, false, "mips16",
         "mips32 micromips nanomips"},
    };
    for (const auto& c : cases) {
        const CoreIsa core = CoreIsaFromConfig(ModesConfig(c.prid, c.words), c.wide);
        EXPECT_EQ(c.facts, ModesFacts(core)) << c.name;
        EXPECT_EQ(c.modes, IsaModeName(core.standardMode | AseBits(core)) + " " +
                               IsaModeName(core.microMipsMode) + " " +
                               IsaModeName(core.nanoMipsMode))
            << c.name;
    }
}

// The configuration words of qemu's I7200 (a nanoMIPS core), as it prints them.
TEST(MipsIsaModes, a_nanomips_core_never_takes_micromips_words) {
    const CoreIsa core = CoreIsaFromConfig(
        ModesConfig(0x00010000u, {0x80048882u, 0x9EA35192u, 0x80000000u, 0xA60D7E2Du}), false);
    ASSERT_TRUE(core.nanoMips);
    EXPECT_FALSE(core.microMips);
    const auto none = [] { return 0u; };
    EXPECT_EQ(IsaNanoMips, IsaModeAtAddress(core, kCodeKindCompressed, {}, 0, none, false));
    EXPECT_EQ(IsaNanoMips, IsaModeAtAddress(core, kCodeKindStandard, {}, 0, none, false));
    EXPECT_EQ(IsaNanoMips, IsaFromStatusWord(core, 1));
}

TEST(MipsIsaModes, sdbbp_reservation_and_segmentation_control_come_from_config5_and_config3) {
    const CoreIsa plain =
        CoreIsaFromConfig(ModesConfig(0x1A800, {kModesConfig0R6, 0x80000000u}), false);
    EXPECT_FALSE(plain.sdbbpReserved);
    EXPECT_FALSE(plain.segmentationControl);
    const CoreIsa both =
        CoreIsaFromConfig(ModesConfig(0x1A800, {kModesConfig0R6, 0x80000000u, 0x80000000u,
                                                0x82000000u, 0x80000000u, 0x00000040u}),
                          false);
    EXPECT_TRUE(both.sdbbpReserved);
    EXPECT_TRUE(both.segmentationControl);
}

CoreIsa ModesCore(bool microMips, bool nanoMips, bool mips16, bool mips16e2) {
    CoreIsa core;
    core.microMips = microMips;
    core.nanoMips = nanoMips;
    core.mips16 = mips16;
    core.mips16e2 = mips16e2;
    if (nanoMips) {
        core.release6 = false;
    }
    return core;
}

TEST(MipsIsaModes, the_isa_at_an_address_follows_code_kind_script_fallback_and_default) {
    const CoreIsa micro = ModesCore(true, false, false, false);
    const CoreIsa nano = ModesCore(false, true, false, false);
    const CoreIsa m16 = ModesCore(false, false, true, false);
    const CoreIsa m16e2 = ModesCore(false, false, true, true);
    const CoreIsa plain = ModesCore(false, false, false, false);
    struct Case {
        const char* name;
        CoreIsa core;
        std::int32_t kind;
        ScriptIsaModes script;
        std::uint32_t fallback;
        std::uint32_t expected;
        bool asksDefault;
    };
    const std::uint32_t dflt = IsaMips64;
    const std::vector<Case> cases = {
        {"compressed on microMIPS", micro, kCodeKindCompressed, {}, 0, IsaMicroMips, false},
        {"compressed on nanoMIPS", nano, kCodeKindCompressed, {}, 0, IsaNanoMips, false},
        {"compressed on MIPS16e2", m16e2, kCodeKindCompressed, {}, 0, IsaMips16e2, false},
        {"compressed on MIPS16", m16, kCodeKindCompressed, {}, 0, IsaMips16, false},
        {"compressed on a plain core", plain, kCodeKindCompressed, {}, 0, IsaMips16, false},
        {"standard on nanoMIPS", nano, kCodeKindStandard, {}, 0, IsaNanoMips, false},
        {"standard on microMIPS", micro, kCodeKindStandard, {}, 0, IsaMips32, false},
        {"script wins for compressed",
         micro,
         kCodeKindCompressed,
         {IsaMips16, IsaMicroMips64},
         0,
         IsaMips16,
         false},
        {"script wins for standard",
         micro,
         kCodeKindStandard,
         {IsaMips16, IsaMicroMips64},
         0,
         IsaMips16,
         false},
        {"undescribed mode for unknown code",
         micro,
         0,
         {IsaMips16, IsaMicroMips64},
         IsaMips32R6,
         IsaMicroMips64,
         false},
        {"fallback for unknown code", micro, 0, {IsaMips16, 0}, IsaMips32R6, IsaMips32R6, false},
        {"default for unknown code", micro, 0, {}, 0, dflt, true},
        {"described mode does not reach unknown code", micro, 7, {IsaMips16, 0}, 0, dflt, true},
    };
    for (const auto& c : cases) {
        bool asked = false;
        const auto defaultIsa = [&] {
            asked = true;
            return dflt;
        };
        EXPECT_EQ(c.expected,
                  IsaModeAtAddress(c.core, c.kind, c.script, c.fallback, defaultIsa, false))
            << c.name;
        EXPECT_EQ(c.asksDefault, asked) << c.name;
    }
}

TEST(MipsIsaModes, ase_bits_join_the_isa_only_when_asked) {
    CoreIsa core = ModesCore(true, false, false, false);
    core.dsp = true;
    core.smart = true;
    const auto none = [] { return 0u; };
    EXPECT_EQ(IsaMicroMips, IsaModeAtAddress(core, kCodeKindCompressed, {}, 0, none, false));
    EXPECT_EQ(IsaMicroMips | AseDsp | AseSmart,
              IsaModeAtAddress(core, kCodeKindCompressed, {}, 0, none, true));
    core.release6 = true;
    EXPECT_EQ(IsaMips32 | AseDsp, IsaModeAtAddress(core, kCodeKindStandard, {}, 0, none, true));
}

TEST(MipsIsaModes, the_status_word_selects_compressed_or_standard_code) {
    CoreIsa r6micro = ModesCore(true, false, false, false);
    r6micro.microMipsMode = IsaMicroMipsR6;
    r6micro.standardMode = IsaMips32R6;
    struct Case {
        const char* name;
        CoreIsa core;
        std::uint32_t word;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"MIPS16 core, compressed", ModesCore(false, false, true, false), 1, IsaMips16},
        {"MIPS16e2 core, compressed", ModesCore(false, false, true, true), 3, IsaMips16e2},
        {"MIPS16 wins over microMIPS", ModesCore(true, false, true, false), 1, IsaMips16},
        {"microMIPS core, compressed", r6micro, 1, IsaMicroMipsR6},
        {"microMIPS core, standard", r6micro, 2, IsaMips32R6},
        {"nanoMIPS core, bit 0 set", ModesCore(false, true, false, false), 1, IsaNanoMips},
        {"plain core, bit 0 set", ModesCore(false, false, false, false), 1, IsaMips32},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, IsaFromStatusWord(c.core, c.word)) << c.name;
    }
}

TEST(MipsIsaModes, compression_partners_convert_between_the_families) {
    const CoreIsa micro = ModesCore(true, false, false, false);
    const CoreIsa m16e2 = ModesCore(false, false, true, true);
    struct Case {
        CoreIsa core;
        std::uint32_t mode;
        bool want;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {micro, IsaMips32, true, IsaMicroMips},
        {micro, IsaMips32Legacy, true, IsaMicroMips},
        {micro, IsaMips64, true, IsaMicroMips64},
        {m16e2, IsaMips32, true, IsaMips16e2},
        {m16e2, IsaMips64, true, IsaMips16e2},
        {ModesCore(false, false, true, false), IsaMips64, true, IsaMips16},
        {micro, IsaMips32R6, true, IsaMicroMipsR6},
        {micro, IsaMips64R6, true, IsaMicroMips64R6},
        {micro, IsaMicroMips, false, IsaMips32},
        {micro, IsaMips16, false, IsaMips32},
        {micro, IsaMips16e2, false, IsaMips32},
        {micro, IsaMicroMips64, false, IsaMips64},
        {micro, IsaMicroMipsR6, false, IsaMips32R6},
        {micro, IsaMicroMips64R6, false, IsaMips64R6},
        {micro, IsaNanoMips, false, IsaNanoMips},
        {micro, IsaNanoMips64, true, IsaNanoMips64},
        {micro, IsaMicroMips, true, IsaMicroMips},
        {micro, IsaMips64, false, IsaMips64},
        {micro, IsaMips32 | AseDsp, true, IsaMicroMips | AseDsp},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, IsaModeForCompression(c.core, c.mode, c.want))
            << IsaModeName(c.mode) << " want " << c.want;
    }
}

} // namespace
