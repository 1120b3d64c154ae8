/*
 * Checks four sets of named constants by describing three of them as differences from another. The
 * default set is sampled with absolute values, belvar and pyrn2 are compared with it, and fasker
 * is compared with belvar. A change to the default set therefore carries through to the
 * expectations for the others, unless a variant lists that constant itself.
 */
#include "targets/korva_jov_register_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

using targets::korva_constants;

using changes = std::map<std::string, std::uint32_t>;

// Each variant is described as the set it derives from plus the constants it changes; every
// other constant must equal the base set's.
void expect_derived(const korva_constants& set, const korva_constants& base,
                    const changes& changed) {
    // Walks the full list of names, so an unlisted constant that drifts from its base fails too.
    // Keys in the change list must be spelled as in that list, since they are only consulted
    // through it.
    for (std::size_t i = 0; i < korva_constants::count; ++i) {
        const std::string name = korva_constants::names[i];
        const auto found = changed.find(name);
        // Presence in the map decides, not the value, so a constant that changes to 0 has to be
        // listed with 0.
        const std::uint32_t expected = found == changed.end() ? base.values[i] : found->second;
        EXPECT_EQ(set.values[i], expected) << set.target << " " << name;
        // Reads the same constant by name, which ties the lookup to the order of the names and
        // values arrays.
        EXPECT_EQ(set.lookup(name), expected) << set.target << " " << name;
    }
}

TEST(KorvaConstantSetsTest, SetsCarryTheirNames) {
    EXPECT_STREQ(targets::korvaip_constants.target, "korvaip");
    EXPECT_STREQ(targets::belvar_constants.target, "belvar");
    EXPECT_STREQ(targets::fasker_constants.target, "fasker");
    EXPECT_STREQ(targets::pyrn2_constants.target, "pyrn2");
}

// Anchors the default set with literal numbers. The comparisons below are relative to it and could
// not notice a wrong value that a variant shares.
TEST(KorvaConstantSetsTest, DefaultSetSamples) {
    const korva_constants& set = targets::korvaip_constants;
    const changes samples = {
        {"T0UCTREG0", 0x04800000},      {"TXUXXRXRQ", 0x0480FFF8},
        {"HWSTATKORVA", 0x04820000},    {"TXUXXRXRQ_DREADY_BIT", 0x80000000},
        {"KORVAC_ID", 0x04830000},      {"CODEBnXXXX_STRIDE", 16},
        {"MCMSTATUS_IDLE", 0x04830318}, {"DATAW0DMASK1", 0x0480FF68},
        {"TXUXXRXRQ_RX_BITS", 0x3F0},   {"SYSC_CACHE_MMU_CONFIG", 0x04830028},
    };
    for (const auto& sample : samples) {
        EXPECT_EQ(set.lookup(sample.first), sample.second) << sample.first;
    }
}

// The listed DATAW0 registers keep their low 16 bits and change only the upper half: DATAW0DMASK1
// goes from 0x0480FF68 to 0x8400FF68. The three CODEB constants share a single value, while the
// four MCM ones each have their own.
TEST(KorvaConstantSetsTest, BelvarMovesTheControlAreaAndLacksTheBreakpoints) {
    expect_derived(targets::belvar_constants, targets::korvaip_constants,
                   {{"T0UCTREG0", 0x84000000},
                    {"TXUXXRXDT", 0x8400FFF0},
                    {"TXUXXRXRQ", 0x8400FFF8},
                    {"HWSTATKORVA", 0x84020000},
                    {"KORVAC_ID", 0x84050000},
                    {"MCMDATAX", 0xDEAD0002},
                    {"MCMDATAT", 0xDEAD0003},
                    {"MCMGCTRL", 0xDEAD0004},
                    {"MCMSTATUS_IDLE", 0xDEAD0005},
                    {"CODEB0ADDR", 0xDEAD0001},
                    {"CODEB0CTRL", 0xDEAD0001},
                    {"CODEBnXXXX_STRIDE", 0xDEAD0001},
                    {"DATAW0ADDR", 0x8400FF40},
                    {"DATAW0CTRL", 0x8400FF48},
                    {"DATAW0DMATCH0", 0x8400FF50},
                    {"DATAW0DMATCH1", 0x8400FF58},
                    {"DATAW0DMASK0", 0x8400FF60},
                    {"DATAW0DMASK1", 0x8400FF68}});
}

// Only three constants differ from belvar, so the MCM values and the moved addresses are expected
// to be the same as there. The stride returns to 16, the default set's value.
TEST(KorvaConstantSetsTest, FaskerAddsTheBreakpointsToBelvar) {
    expect_derived(
        targets::fasker_constants, targets::belvar_constants,
        {{"CODEB0ADDR", 0x8400FF00}, {"CODEB0CTRL", 0x8400FF08}, {"CODEBnXXXX_STRIDE", 0x10}});
}

// The control register stride drops to 4, and TXUXXRXDT and TXUXXRXRQ are likewise 4 apart, at
// 0x048000F8 and 0x048000FC. The CODEB0 and DATAW0 entries are small numbers from 0 to 0x28 here,
// not full addresses. CODEBnXXXX_STRIDE is not listed and so must stay 16.
TEST(KorvaConstantSetsTest, Pyrn2PacksTheControlRegisters) {
    expect_derived(targets::pyrn2_constants, targets::korvaip_constants,
                   {{"TXUXXRXDT", 0x048000F8},
                    {"TXUXXRXRQ", 0x048000FC},
                    {"HWSTATKORVA", 0},
                    {"TXUCTREGn_STRIDE", 4},
                    {"KORVAC_ID", 0x04800110},
                    {"MCMDATAX", 0x04800100},
                    {"MCMDATAT", 0x04800104},
                    {"MCMGCTRL", 0x04800108},
                    {"MCMSTATUS_IDLE", 0x0480010C},
                    {"CODEB0ADDR", 0},
                    {"CODEB0CTRL", 8},
                    {"DATAW0ADDR", 0},
                    {"DATAW0CTRL", 8},
                    {"DATAW0DMATCH0", 0x10},
                    {"DATAW0DMATCH1", 0x18},
                    {"DATAW0DMASK0", 0x20},
                    {"DATAW0DMASK1", 0x28}});
}

} // namespace
