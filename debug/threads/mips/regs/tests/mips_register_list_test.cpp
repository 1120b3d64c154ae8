/*
 * Checks the register layout computed for a MIPS thread against expected tables, using cores built
 * from hand-set configuration words. Small builder functions fill those words, MakeMipsCore turns
 * them into a core, and a MipsRegisterLayout made from the core and a register width in bytes is
 * then queried. One table covers block sizes, offsets and listed registers, and a second covers
 * the register number ranges that depend on the probe type. Two plain tests cover how FPU
 * registers overlap and which blocks a category load asks for. The cases share no mutable state,
 * so they can run in any order.
 */
#include "debug/threads/mips/regs/mips_register_list.h"

#include "debug/threads/mips/regs/tests/support/mips_core_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using mips_regs::MipsListedRegister;
using mips_regs::MipsRegisterLayout;
using mips_regs::MipsRegisterRange;
using mips_regs_test::MakeMipsCore;
using mips_regs_test::MipsCoreWords;
namespace bits = mips_regs_test::bits;
namespace category = mips_regs::category;
namespace access = mips_regs::access;

// Stands for a missing offset, so that an optional can be compared with a plain number in the
// tables. It cannot be mistaken for a real offset: at width 8 the largest context is only 39 * 8 +
// 28 + 276 + 544 = 1160 bytes.
constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;

// The cores of the layout tables.
MipsCoreWords Mips32Bare() {
    // With no feature bit set by hand, the layout table expects just the general block: 39 slots
    // of 4 bytes, 156 in all.
    return {};
}
// The FPU stays present in config1 either way; only the CU1 status bit follows the flag. This
// separates "present but disabled" from "absent", which LoadCategory treats differently.
MipsCoreWords Mips32Fpu32(bool enabled) {
    MipsCoreWords w;
    w.config1 = bits::config1_fpu;
    w.status = enabled ? bits::status_cu1 : 0;
    w.fir = bits::fir_single | bits::fir_double;
    return w;
}
// Works like the FPU builder, with the MX status bit as the switch: config3 reports DSP in both
// cases, but the 28-byte block is expected only when MX is set.
MipsCoreWords Mips32Dsp(bool enabled) {
    MipsCoreWords w;
    w.config3 = bits::config3_dsp;
    w.status = enabled ? bits::status_mx : 0;
    return w;
}
// FR together with the F64 bit selects the 64-bit FPU form. Its block is 32 * 8 + 5 * 4 = 276
// bytes, against 32 * 4 + 5 * 4 = 148 in the 32-bit form. The MSA block adds 32 * 16 + 8 * 4 =
// 544.
MipsCoreWords Mips32Fpu64Msa() {
    MipsCoreWords w;
    w.config1 = bits::config1_fpu;
    w.config3 = bits::config3_msa;
    w.config5 = bits::config5_msa_enabled;
    w.status = bits::status_cu1 | bits::status_fr;
    w.fir = bits::fir_single | bits::fir_double | bits::fir_f64;
    return w;
}
// MX is set whatever config3 holds, so a caller passing 0 also shows that the status bit alone
// brings no DSP block.
MipsCoreWords Mips64r6(std::uint32_t config3) {
    MipsCoreWords w;
    w.config0 = bits::config0_mips64 | bits::config0_release6;
    w.config1 = bits::config1_fpu;
    w.config3 = config3;
    w.status = bits::status_cu1 | bits::status_fr | bits::status_mx;
    w.fir = bits::fir_single | bits::fir_double | bits::fir_f64;
    return w;
}

struct LayoutRegsCase {
    std::string name;
    MipsCoreWords words;
    // Bytes per general register, 4 or 8. Only the general block scales with it; the other blocks
    // keep the same size on both.
    std::uint32_t width;
    // Current block sizes of general, DSP, FPU, MSA; then where each block starts.
    std::uint32_t sizes[4];
    // Offsets follow the largest context and are not packed. At width 4 the FPU block starts at
    // 156 + 28 = 184 even when there is no DSP block in front of it, and MSA starts at 184 + 276 =
    // 460 even if the FPU form in use is smaller.
    std::uint32_t offsets[4];
    // Registers listed with a place in the context, and whether 64 and 65 are among them.
    std::size_t listed;
    // False only for the Release 6 core without DSP, which lists 37 general registers instead of
    // 39. Its general block is still 39 * 8 = 312 bytes, because the two slots stay reserved.
    bool accumulators;
};

// The position here is the index into sizes and offsets of every case, so reordering this array
// means reordering all the rows.
const std::uint32_t kLayoutCategories[4] = {category::general, category::dsp, category::fpu,
                                            category::msa};

class MipsRegisterLayoutTable : public ::testing::TestWithParam<LayoutRegsCase> {};

TEST_P(MipsRegisterLayoutTable, BlocksAndListedRegisters) {
    const LayoutRegsCase& c = GetParam();
    const auto core = MakeMipsCore(c.words);
    const MipsRegisterLayout layout(*core, c.width);
    std::uint32_t total = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t cat = kLayoutCategories[i];
        // The flag chooses between the size under the current status bits (false) and the largest
        // possible size (true).
        EXPECT_EQ(layout.BlockSize(cat, false), c.sizes[i]) << "category " << cat;
        total += c.sizes[i];
        const std::optional<std::uint32_t> at = layout.BlockOffset(cat);
        EXPECT_EQ(at.value_or(kNoBlock), c.offsets[i]) << "category " << cat;
        // A block's slots fill exactly its size whenever it is there.
        std::uint32_t slotBytes = 0;
        for (const auto& slot : layout.BlockSlots(cat)) {
            slotBytes += slot.size;
        }
        // The slot sum is compared only for a block that is present, so these cases do not settle
        // what BlockSlots returns for a disabled or absent one.
        if (c.sizes[i] != 0) {
            EXPECT_EQ(slotBytes, c.sizes[i]) << "category " << cat;
        }
    }
    // The current size of "all" is a sum of the blocks present, not the end of the last one. With
    // a 32-bit FPU it is 156 + 148 = 304, while the FPU block runs from 184 to 332. A buffer
    // addressed by BlockOffset therefore needs the largest size.
    EXPECT_EQ(layout.BlockSize(category::all, false), total);
    // The largest context holds every block whatever is enabled.
    EXPECT_EQ(layout.BlockSize(category::all, true), 39 * c.width + 28 + 276 + 544);
    // Bit 3 is a category without a block: its size is 0 even in the largest context, and it has
    // no offset.
    EXPECT_EQ(layout.BlockSize(1u << 3, true), 0u);
    EXPECT_FALSE(layout.BlockOffset(1u << 3).has_value());

    const auto plan = layout.RegisterList(0);
    EXPECT_EQ(plan.registers.size(), c.listed);
    const auto has = [&](std::uint32_t number) {
        return std::any_of(plan.registers.begin(), plan.registers.end(),
                           [&](const MipsListedRegister& r) { return r.number == number; });
    };
    EXPECT_EQ(has(64), c.accumulators);
    EXPECT_EQ(has(65), c.accumulators);
    // Every listed register lies inside its own block and inside the largest context.
    for (const MipsListedRegister& r : plan.registers) {
        const auto block = layout.BlockOffset(r.category);
        // This has to be an ASSERT, since the offset is dereferenced right after it.
        ASSERT_TRUE(block.has_value()) << r.number;
        EXPECT_GE(r.contextOffset, *block) << r.number;
        EXPECT_LT(r.contextOffset, *block + layout.BlockSize(r.category, false)) << r.number;
    }
    // PC and BadVAddr keep their general slots whether or not the accumulators are listed.
    EXPECT_TRUE(std::count(plan.registers.begin(), plan.registers.end(),
                           MipsListedRegister{66, 34 * c.width, category::general, access::plain}));
    // The general slots hold registers 0 to 31, then 64, 65, 66, 84, 85, 86 and 80. Register 80 is
    // therefore slot 38, at byte 152 for width 4 and 304 for width 8.
    EXPECT_TRUE(std::count(plan.registers.begin(), plan.registers.end(),
                           MipsListedRegister{80, 38 * c.width, category::general, access::plain}));
}

// 37 or 39 general registers; FPU doubles, singles and 5 controls; 7 DSP; 40 MSA.
INSTANTIATE_TEST_SUITE_P(
    Cores, MipsRegisterLayoutTable,
    ::testing::Values(LayoutRegsCase{"mips32_bare",
                                     Mips32Bare(),
                                     4,
                                     {156, 0, 0, 0},
                                     {0, kNoBlock, kNoBlock, kNoBlock},
                                     39,
                                     true},
                      LayoutRegsCase{"mips32_fpu32",
                                     Mips32Fpu32(true),
                                     4,
                                     {156, 0, 148, 0},
                                     {0, kNoBlock, 184, kNoBlock},
                                     39 + 16 + 32 + 5,
                                     true},
                      LayoutRegsCase{"mips32_fpu_disabled",
                                     Mips32Fpu32(false),
                                     4,
                                     {156, 0, 0, 0},
                                     {0, kNoBlock, kNoBlock, kNoBlock},
                                     39,
                                     true},
                      LayoutRegsCase{"mips32_dsp",
                                     Mips32Dsp(true),
                                     4,
                                     {156, 28, 0, 0},
                                     {0, 156, kNoBlock, kNoBlock},
                                     39 + 7,
                                     true},
                      LayoutRegsCase{"mips32_dsp_disabled",
                                     Mips32Dsp(false),
                                     4,
                                     {156, 0, 0, 0},
                                     {0, kNoBlock, kNoBlock, kNoBlock},
                                     39,
                                     true},
                      LayoutRegsCase{"mips32_fpu64_msa",
                                     Mips32Fpu64Msa(),
                                     4,
                                     {156, 0, 276, 544},
                                     {0, kNoBlock, 184, 460},
                                     39 + 64 + 5 + 40,
                                     true},
                      LayoutRegsCase{"mips64r6",
                                     Mips64r6(0),
                                     8,
                                     {312, 0, 276, 0},
                                     {0, kNoBlock, 340, kNoBlock},
                                     37 + 64 + 5,
                                     false},
                      LayoutRegsCase{"mips64r6_dsp3",
                                     Mips64r6(bits::config3_dsp | bits::config3_dsp2),
                                     8,
                                     {312, 28, 276, 0},
                                     {0, 312, 340, kNoBlock},
                                     39 + 64 + 5 + 7,
                                     true}),
    [](const ::testing::TestParamInfo<LayoutRegsCase>& info) { return info.param.name; });

// The FPU registers of the two block forms: which registers share bytes, and with which
// secondary register.
TEST(MipsRegisterListFpu, SinglesAndDoublesShareTheirBytes) {
    // Both layouts use width 4, so both FPU blocks start at 184 and the expected offsets differ
    // only through the FPU form.
    const auto narrow = MakeMipsCore(Mips32Fpu32(true));
    const auto plan32 = MipsRegisterLayout(*narrow, 4).RegisterList(0);
    const auto wide = MakeMipsCore(Mips32Fpu64Msa());
    const auto plan64 = MipsRegisterLayout(*wide, 4).RegisterList(0);
    const auto find = [](const mips_regs::MipsRegisterListPlan& plan, std::uint32_t number) {
        for (const MipsListedRegister& r : plan.registers) {
            if (r.number == number) {
                return r;
            }
        }
        // No case expects the number 0xFFFF, so a register missing from the plan fails the
        // comparison instead of passing unnoticed.
        return MipsListedRegister{0xFFFF, 0, 0, 0};
    };
    struct {
        const mips_regs::MipsRegisterListPlan* plan;
        // The optional last field is the secondary register. In the 32-bit form a double names its
        // first single: 365 is 30 past 335, so it pairs with 32 + 30 = 62 at 184 + 30 * 4. In the
        // 64-bit form the single names its double instead: 33 names 336, both at 184 + 8. The
        // control words are not in number order, as 70 lies 8 bytes into them and 69 lies 12.
        MipsListedRegister expected;
    } const cases[] = {
        // 32-bit form: the doubles are the even pairs of singles.
        {&plan32, {335, 184, category::fpu, access::double_view, 32}},
        {&plan32, {337, 192, category::fpu, access::double_view, 34}},
        {&plan32, {365, 184 + 120, category::fpu, access::double_view, 62}},
        {&plan32, {32, 184, category::fpu, access::single_half}},
        {&plan32, {33, 188, category::fpu, access::single_half}},
        {&plan32, {63, 184 + 124, category::fpu, access::single_half}},
        {&plan32, {67, 184 + 128, category::fpu, access::plain}},
        {&plan32, {70, 184 + 136, category::fpu, access::plain}},
        {&plan32, {71, 184 + 144, category::fpu, access::plain}},
        // 64-bit form: every single is the low half of its own double.
        {&plan64, {336, 192, category::fpu, access::double_view}},
        {&plan64, {33, 192, category::fpu, access::single_half, 336}},
        {&plan64, {69, 184 + 268, category::fpu, access::plain}},
        {&plan64, {367, 460, category::msa, access::vector}},
        {&plan64, {398, 460 + 496, category::msa, access::vector}},
        {&plan64, {406, 460 + 540, category::msa, access::plain}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find(*c.plan, c.expected.number), c.expected) << c.expected.number;
    }
    // In the 32-bit form only 16 doubles are listed, so looking up 336 must end in the fallback
    // entry.
    EXPECT_EQ(find(plan32, 336).number, 0xFFFFu) << "odd doubles have no bytes of their own";
}

struct ProbeRangesCase {
    std::string name;
    MipsCoreWords words;
    std::uint32_t width;
    std::uint32_t probeType;
    // Each pair is a first and last register number, both included: {72, 327} covers 256 registers
    // and {719, 719} just one.
    std::vector<MipsRegisterRange> ranges;
};

class MipsRegisterRangesTable : public ::testing::TestWithParam<ProbeRangesCase> {};

TEST_P(MipsRegisterRangesTable, RangesFollowProbeAndDebugUnit) {
    const ProbeRangesCase& c = GetParam();
    const auto core = MakeMipsCore(c.words);
    // The vectors are compared whole, so order and splitting count. {719, 719} followed by {720,
    // 720} must not become one range, and {928, 987} has to come before {813, 888}.
    EXPECT_EQ(MipsRegisterLayout(*core, c.width).RegisterList(c.probeType).ranges, c.ranges);
}

// Sets only the words that the debug unit cases vary. A socKind of 8 instead of 0, with all else
// equal, drops register 719 from the list for probe type 13.
MipsCoreWords DebugUnitCore(std::uint32_t dcr, std::uint32_t config3, std::int32_t socKind) {
    MipsCoreWords w;
    w.dcr = dcr;
    w.config3 = config3;
    w.socKind = socKind;
    return w;
}

// Probe types 0, 2 and 4 are given all three bits to show that the trigger ranges stay out of
// their lists even when the core reports the units.
const std::uint32_t kAllTriggers = bits::dcr_complex | bits::dcr_instruction | bits::dcr_data;

INSTANTIATE_TEST_SUITE_P(
    Probes, MipsRegisterRangesTable,
    ::testing::Values(
        // "Vrell" and "ZA-zez" probes list the CP0 registers (and the guest's) only.
        ProbeRangesCase{"vrell",
                        DebugUnitCore(kAllTriggers, bits::config3_vz, 0),
                        4,
                        0,
                        {{72, 327}, {431, 686}}},
        ProbeRangesCase{
            "za_zez", DebugUnitCore(kAllTriggers, bits::config3_trace, 0), 4, 2, {{72, 327}}},
        ProbeRangesCase{"xq_sim", DebugUnitCore(kAllTriggers, 0, 0), 4, 4, {{72, 327}}},
        ProbeRangesCase{"quillbox_plain",
                        DebugUnitCore(0, 0, 0),
                        4,
                        13,
                        {{72, 327}, {719, 719}, {720, 720}, {1080, 7654}}},
        ProbeRangesCase{"quillbox_class8",
                        DebugUnitCore(0, 0, 8),
                        4,
                        13,
                        {{72, 327}, {720, 720}, {1080, 7654}}},
        ProbeRangesCase{"darododoro_instruction_only",
                        DebugUnitCore(bits::dcr_instruction, bits::config3_trace, 0),
                        4,
                        14,
                        {{72, 327}, {719, 719}, {720, 720}, {721, 721}, {722, 782}, {1080, 7654}}},
        ProbeRangesCase{"busblaster_everything",
                        DebugUnitCore(kAllTriggers, bits::config3_iflowtrace | bits::config3_vz, 0),
                        4,
                        15,
                        {{72, 327},
                         {431, 686},
                         {719, 719},
                         {720, 720},
                         {722, 782},
                         {783, 812},
                         {928, 987},
                         {813, 888},
                         {889, 918},
                         {988, 1047},
                         {1048, 1049},
                         {920, 926},
                         {1080, 7654}}},
        // The 64-bit-only registers come last, on a 64-bit thread of a 64-bit core only.
        ProbeRangesCase{"mips64_thread", Mips64r6(0), 8, 7, {{72, 327}, {1065, 1079}}},
        ProbeRangesCase{"mips64_thread_of_32bit_core", Mips32Bare(), 8, 7, {{72, 327}}},
        ProbeRangesCase{"mips32_thread_of_64bit_core", Mips64r6(0), 4, 7, {{72, 327}}}),
    [](const ::testing::TestParamInfo<ProbeRangesCase>& info) { return info.param.name; });

// Loading a category reads only the blocks that are there; a disabled feature counts as loaded.
TEST(MipsRegisterLoadCategory, ReadsEnabledBlocksAndStopsAtFirstFailure) {
    struct {
        const char* name;
        MipsCoreWords words;
        std::uint32_t category;
        // The category whose read is made to fail. Zero matches no category the loader asks for,
        // so every read succeeds in those rows.
        std::uint32_t failing;
        bool result;
        // The categories asked for, in call order. A load of "all" takes the FPU before DSP,
        // unlike the order of the blocks in the context. It skips absent features, whereas asking
        // for the FPU by itself on a core without one still makes the call.
        std::vector<std::uint32_t> loaded;
    } const cases[] = {
        {"fpu disabled", Mips32Fpu32(false), category::fpu, 0, true, {}},
        {"fpu enabled", Mips32Fpu32(true), category::fpu, 0, true, {category::fpu}},
        {"no fpu goes to the base", Mips32Bare(), category::fpu, 0, true, {category::fpu}},
        {"dsp disabled", Mips32Dsp(false), category::dsp, 0, true, {}},
        {"all, fpu disabled", Mips32Fpu32(false), category::all, 0, true, {category::general}},
        {"all, fpu64 and msa",
         Mips32Fpu64Msa(),
         category::all,
         0,
         true,
         {category::general, category::fpu, category::msa}},
        {"all, r6 with dsp",
         Mips64r6(bits::config3_dsp),
         category::all,
         0,
         true,
         {category::general, category::fpu, category::dsp}},
        {"all stops at a failed fpu read",
         Mips32Fpu64Msa(),
         category::all,
         category::fpu,
         false,
         {category::general, category::fpu}},
        {"general failure",
         Mips32Bare(),
         category::general,
         category::general,
         false,
         {category::general}},
    };
    for (const auto& c : cases) {
        const auto core = MakeMipsCore(c.words);
        std::vector<std::uint32_t> loaded;
        const bool result =
            MipsRegisterLayout(*core, 4).LoadCategory(c.category, [&](std::uint32_t cat) {
                // Recorded before the result is decided, so a failing category appears as the last
                // entry. That is how the rows show that MSA is not asked for after the FPU read
                // fails.
                loaded.push_back(cat);
                return cat != c.failing;
            });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(loaded, c.loaded) << c.name;
    }
}

} // namespace
