/*
 * Checks the property list a MIPS core description reports: which keys it holds, in what order,
 * and with what type and value. A core comes either from make_config over a register_file filled
 * with register words or straight from constants, and may then be refined by read_configuration or
 * by setting its public fields. A stored list does not follow later changes, so a test that
 * refines a core asks for a new one. Something unknown can show as an absent key as well as a
 * false or zero value, which is why the helpers look up keys and their neighbours besides values.
 */
#include "targets/mips_config.h"

#include "targets/mips_register_naming.h"
#include "targets/tests/support/mips_register_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using targets::property;
using targets::property_list;
using targets::property_value;
using targets::mips::config;
using test_support::register_file;

// Turns a CP0 register number and select into a flat register index, 72 + 32 * select + register:
// cp0(16, 1) is 72 + 32 + 16 = 120.
constexpr auto cp0 = targets::mips::cp0_index;

property flag(const char* key, bool value) {
    return {key, property_value(value)};
}
// The cast picks the 32-bit integer alternative of the variant explicitly. The 64-bit parameter
// lets callers pass signed and unsigned constants alike, but a value that does not fit 32 bits
// would not survive the cast.
property number(const char* key, std::int64_t value) {
    return {key, property_value(static_cast<std::int32_t>(value))};
}
// The std::string is built by hand because a bare const char* also converts to bool, and the
// variant could then hold a flag instead of a text.
property text(const char* key, const char* value) {
    return {key, property_value(std::string(value))};
}

// Keeps the list's order and any duplicates, so comparing two results checks presence, order and
// number of keys at once.
std::vector<std::string> keys_of(const property_list& list) {
    std::vector<std::string> keys;
    for (const auto& entry : list) {
        keys.push_back(entry.first);
    }
    return keys;
}

bool has_key(const property_list& list, const std::string& key) {
    const auto keys = keys_of(list);
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The key that follows key in the list, or "" when key is last or missing.
std::string key_after(const property_list& list, const std::string& key) {
    const auto keys = keys_of(list);
    auto found = std::find(keys.begin(), keys.end(), key);
    // The missing case has to be tested first: found + 1 may not be formed from the end iterator.
    if (found == keys.end() || found + 1 == keys.end()) {
        return std::string();
    }
    return *(found + 1);
}

// Returns a reference into the list, so the list must outlive the result; the tests store it in a
// variable before asking. The first match wins. A missing key throws, which ends the test with the
// key's name in the report instead of reading a value that is not there.
const property_value& value_of(const property_list& list, const std::string& key) {
    for (const auto& entry : list) {
        if (entry.first == key) {
            return entry.second;
        }
    }
    throw std::logic_error("no property " + key);
}

// A MIPS64 release 6 core, little-endian (company 1, processor id 0xA6, revision 0x20):
// Config0 0x80004A03 (AT 2, AR 2, MT 4), Config1 0xFEA3519B (both L1 caches 256 sets x 32
// bytes x 4 ways, performance counters, EJTAG, FPU), Config2 0x80000747 (L2 8192 sets x 32
// bytes x 8 ways), Config3 0x90803C20 (MSA, virtualization, DSP rev 2 and DSP), Config4
// 0x90000000 (extended ASID), Config5 0x08000000 (MSA enabled), Status 0x24000000 (CU1, FR),
// FIR 0x00F3A620 (64-bit registers, L, W, D, S). Only the DataHi registers exist; SRSCtl
// says three shadow sets; three performance counters chain to a fourth; GuestCtl1 keeps six
// guest id bits.
void place_mips64(register_file& target) {
    // Words and indexes are parallel arrays. Config1 shows how the geometry is packed: bits 24-22
    // hold 2, giving 64 << 2 = 256 sets, bits 21-19 hold 4, giving 2 << 4 = 32 bytes a line, and
    // bits 18-16 hold 3, giving 3 + 1 = 4 ways. Bits 15-7 repeat the pattern for the data cache.
    // In Config2 the digits 7, 4 and 7 give 64 << 7 = 8192 sets, 32 bytes and 8 ways.
    const std::uint32_t words[] = {0x0001A620, 0x24000000, 0x80004A03, 0xFEA3519B,
                                   0x80000747, 0x90803C20, 0x90000000, 0x08000000};
    const std::uint32_t indexes[] = {cp0(15, 0), cp0(12, 0), cp0(16, 0), cp0(16, 1),
                                     cp0(16, 2), cp0(16, 3), cp0(16, 4), cp0(16, 5)};
    // The bound is the length of both arrays; a register added to one needs a partner in the other
    // and a larger bound here.
    for (std::size_t i = 0; i < 8; ++i) {
        target.place(indexes[i], words[i]);
    }
    // Index 67 is the FIR, which lies outside the CP0 range and so is not written with cp0().
    target.place(67, 0x00F3A620);
    // Bits 29-26 hold 3, the highest shadow set number, so the list reports 3 + 1 = 4 sets.
    target.place(cp0(12, 2), 0x0C000000);
    // The top bit of a control word announces another counter. It is set in the words for counters
    // 0, 1 and 2, which makes num_perf_counters 4.
    target.place(cp0(25, 0), 0x80000000);
    target.place(cp0(25, 2), 0x80000000);
    target.place(cp0(25, 4), 0x80000000);
    target.place(cp0(12, 6), 0x00400000);
    target.place(cp0(10, 4), 0x00000005);
    // Only the low six bits can be changed by a write, and six id bits give 2^6 = 64, the
    // num_guest value expected below.
    target.mask_writes(cp0(10, 4), 0x3F);
    // Selects 1, 3 and 5 of register 29 exist while 0, 2 and 4 are left unplaced. The expected
    // list therefore has a data size of 2 and a tag size of 1 for the L1 instruction, L1 data and
    // L2 caches.
    target.place(cp0(29, 1), 0);
    target.place(cp0(29, 3), 0);
    target.place(cp0(29, 5), 0);
}

// Compares a complete list, so a key that is added, dropped, renamed or moved fails here first.
// The core is created and refined from the target; the debug and trace facts that are not placed
// as registers are set by hand afterwards.
TEST(MipsPropertiesTest, FullListOfARefinedCore) {
    register_file target;
    place_mips64(target);
    auto core = targets::mips::make_config(target);
    core->read_configuration(target);
    core->set_breakpoint_features(1, 0);
    // The breakpoint count sits in bits 27-24 of both words: 0x46000000 gives 6 and 0x74008000
    // gives 4. Bit 30 is the ASID support, and bit 15 of the second word marks the data
    // breakpoints as shared.
    core->ibs = 0x46000000; // ASID support, 6 breakpoints
    core->dbs = 0x74008000; // ASID support, no value compares, 4 breakpoints, shared
    core->trace_known = true;
    core->tcb_rev = 2;
    core->on_chip = true;
    core->trace_modes = 0x1F;
    core->has_fdt = true;
    core->trace_msa_ldst = true;

    // The order of the entries is part of the expectation. Optional entries are listed only when
    // their condition holds: num_perf_counters and num_shadow_set are here because the target was
    // read, the trace group because trace_known is set, while dcr and the cbt details are absent
    // because the DCR is unknown. That is also why the breakpoint counts are 0 although the two
    // words above say 6 and 4.
    const property_list expected{
        number("prid", 0x0001A620),
        text("company_name", "Zelphine"),
        text("cpu_name", "MIPS core 0xa6"),
        text("display_name", "MIPS core 0xa6"),
        text("endian", "little"),
        flag("cpu_is_32bit", false),
        flag("bus_is_32bit", false),
        flag("has_mmu", true),
        flag("has_fpu", true),
        flag("has_ejtag", true),
        flag("has_mips32", true),
        flag("has_micro_mips", false),
        flag("has_cm", false),
        flag("is_valid", true),
        number("address_width", 64),
        flag("has_vze", true),
        number("num_guest", 64),
        flag("has_mips_16e", false),
        flag("has_perf_counters", true),
        number("num_perf_counters", 4),
        flag("has_r6_instruction_set", true),
        flag("has_dsp1", true),
        flag("has_dsp2", false),
        flag("has_dsp3", true),
        flag("has_mt", false),
        flag("has_smart", false),
        flag("has_msa", true),
        flag("has_3d", false),
        flag("has_iflow_trace", false),
        flag("has_pd_trace", false),
        flag("dsp_enabled", false),
        flag("msa_enabled", true),
        number("fpu_max_register_size", 64),
        flag("fpu_enabled", true),
        flag("fpu_split_64bit_mode", false),
        flag("fpu_supports_64bit_float", true),
        flag("fpu_supports_32bit_float", true),
        flag("fpu_supports_64bit_fixed", true),
        flag("fpu_supports_32bit_fixed", true),
        flag("fpu_supports_3D_ASE_fixed", false),
        flag("fpu_supports_paired_registers_fixed", false),
        flag("shared_cache_regs", false),
        flag("has_l1_icache", true),
        number("l1_icache_line_size", 32),
        number("l1_icache_associativity", 4),
        number("l1_icache_sets_per_way", 256),
        number("l1_icache_tag_size", 1),
        number("l1_icache_data_size", 2),
        flag("has_l1_dcache", true),
        number("l1_dcache_line_size", 32),
        number("l1_dcache_associativity", 4),
        number("l1_dcache_sets_per_way", 256),
        number("l1_dcache_tag_size", 1),
        number("l1_dcache_data_size", 2),
        flag("has_l2_cache", true),
        number("l2_cache_line_size", 32),
        number("l2_cache_associativity", 8),
        number("l2_cache_sets_per_way", 8192),
        number("l2_cache_tag_size", 1),
        number("l2_cache_data_size", 2),
        flag("has_l3_cache", false),
        number("num_tc", 1),
        number("num_vpe", 1),
        number("num_cores", 0),
        number("num_inst_bkpts", 0), // DCR unknown: no breakpoints counted
        number("num_data_bkpts", 0),
        flag("data_bp_supports_asid", true),
        flag("inst_bp_supports_asid", true),
        flag("bp_supports_lvc", false),
        flag("bp_supports_svc", false),
        flag("inst_bp_shared", false),
        flag("data_bp_shared", true),
        flag("has_cbt", false),
        number("bkpt_has_range", 1),
        number("bkpt_has_guest_support", 0),
        number("tcb_rev", 2),
        flag("on_chip", true),
        flag("off_chip", false),
        flag("iflowtrace_utm_en", false),
        number("trace_modes", 0x1F),
        flag("has_fdt", true),
        flag("fdt_requires_no_pc", false),
        flag("trace_msa_ldst", true),
        flag("pc_sampling", false),
        flag("data_sampling", false),
        flag("has_dcr", false),
        number("trace_word_length", 0),
        flag("is_gdbserver", false),
        text("supported_cp0_regs", ""),
        text("extra_fpu_regs", "fccr fenr fexr"),
        flag("extended_asid", true),
        flag("has_shadow_registers", true),
        number("num_shadow_set", 4),
    };
    const property_list actual = core->properties();
    // Comparing the keys alone prints both key sequences when they differ. The size check after it
    // must be fatal, because the loop indexes both lists with the same counter.
    EXPECT_EQ(keys_of(actual), keys_of(expected));
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].second, expected[i].second) << expected[i].first;
        // Variants holding different types already compare unequal, so this check tells a wrong
        // type, such as a flag in place of a number, from a wrong value.
        EXPECT_EQ(actual[i].second.which(), expected[i].second.which()) << expected[i].first;
    }
}

// Separates "not asked yet" from "asked, and there are none". Before read_configuration the
// counter entry is missing and num_guest is 0; afterwards the counter entry is present even when
// its value is 0.
TEST(MipsPropertiesTest, CountsAppearOnceTheTargetWasAsked) {
    register_file target;
    place_mips64(target);
    auto core = targets::mips::make_config(target);
    property_list before = core->properties();
    EXPECT_FALSE(has_key(before, "num_perf_counters"));
    EXPECT_EQ(boost::get<std::int32_t>(value_of(before, "num_guest")), 0);
    EXPECT_EQ(key_after(before, "has_perf_counters"), "has_r6_instruction_set");

    // A core without performance counters (Config1 bit 4 clear) lists 0 after refinement.
    target.place(cp0(16, 1), 0xFEA3518B);
    // A second core is made from the changed Config1 word; the first one is left unrefined.
    auto plain = targets::mips::make_config(target);
    plain->read_configuration(target);
    const property_list after = plain->properties();
    EXPECT_EQ(key_after(after, "has_perf_counters"), "num_perf_counters");
    EXPECT_EQ(boost::get<std::int32_t>(value_of(after, "num_perf_counters")), 0);
}

// With the cache fields of Config1 and Config2 all zero, each has_ flag is false and is followed
// directly by the next cache's flag. Checking the neighbours proves that no line size,
// associativity or set entry slipped in between, without naming those keys.
TEST(MipsPropertiesTest, CoreWithoutCachesListsNoGeometry) {
    const config core(0x00019300, 0, 0xFFFFFFFF, {0x80000000, 0x80000000, 0});
    const property_list list = core.properties();
    for (const char* key : {"has_l1_icache", "has_l1_dcache", "has_l2_cache", "has_l3_cache"}) {
        EXPECT_FALSE(boost::get<bool>(value_of(list, key))) << key;
    }
    EXPECT_EQ(key_after(list, "has_l1_icache"), "has_l1_dcache");
    EXPECT_EQ(key_after(list, "has_l1_dcache"), "has_l2_cache");
    EXPECT_EQ(key_after(list, "has_l2_cache"), "has_l3_cache");
    EXPECT_EQ(key_after(list, "has_l3_cache"), "num_tc");
}

// The cache geometry comes from the Config words and is listed at once, but shared_cache_regs and
// the tag and data sizes appear only after the target has been read.
TEST(MipsPropertiesTest, TagAndDataSizesWaitForTheCacheRegisterCodes) {
    // Company 7 has no core table row. Config1: an L1 instruction cache of 64 sets x 16 bytes.
    register_file target;
    target.place(cp0(12, 0), 0);
    target.place(cp0(12, 2), 0);
    target.place(cp0(29, 0), 0); // ITagHi
    // 3u << 19 puts 3 in the line size field, giving 2 << 3 = 16 bytes. The sets field is 0,
    // giving 64 << 0 = 64 sets.
    config core(0x00070512, 0, 0xFFFFFFFF, {0x80000000, 3u << 19});
    const property_list before = core.properties();
    EXPECT_FALSE(has_key(before, "shared_cache_regs"));
    EXPECT_EQ(key_after(before, "fpu_supports_paired_registers_fixed"), "has_l1_icache");
    // The set count is the last instruction cache entry here; the tag and data sizes would
    // otherwise stand between it and has_l1_dcache.
    EXPECT_EQ(key_after(before, "l1_icache_sets_per_way"), "has_l1_dcache");

    core.read_configuration(target);
    const property_list after = core.properties();
    EXPECT_EQ(boost::get<std::int32_t>(value_of(after, "l1_icache_line_size")), 16);
    EXPECT_EQ(boost::get<std::int32_t>(value_of(after, "l1_icache_sets_per_way")), 64);
    // Select 0 of register 29 was placed, so the tag size is 2. Select 1 was not, so the data size
    // stays 1.
    EXPECT_EQ(boost::get<std::int32_t>(value_of(after, "l1_icache_tag_size")), 2);
    EXPECT_EQ(boost::get<std::int32_t>(value_of(after, "l1_icache_data_size")), 1);
    // The recorded questions are exactly these two, in this order. The registers of the data and
    // L2 caches, which this core lacks, are not asked about.
    EXPECT_EQ(target.asked, (std::vector<std::uint32_t>{cp0(29, 0), cp0(29, 1)}));
}

TEST(MipsPropertiesTest, DebugControlEntries) {
    // DCR with InstBrk, DataBrk, CBT and PC sampling; its top bit set shows the word is kept
    // as a bit pattern.
    const struct {
        std::uint32_t dcr;
        bool has_dcr;
        bool cbt_entries;
    } cases[] = {
        {0x80030600, true, true},
        {0x00030000, true, false},
        {0xFFFFFFFF, false, false},
        {0, false, false},
    };
    // 0 and 0xFFFFFFFF both count as no DCR. The second has the CBT bit set, so the test for an
    // unknown word has to win over the test of its bits. The pair 0x80030600 and 0x00030000
    // differs in bit 10, which decides whether the cbt entries are listed.
    for (const auto& c : cases) {
        config core(0x00019300, 0, c.dcr, {0x80000000, 0});
        // The same word is set in all cases, so a difference in the cbt entries can come only from
        // the DCR.
        core.cbtc = 0x0000001F;
        const property_list list = core.properties();
        EXPECT_EQ(boost::get<bool>(value_of(list, "has_dcr")), c.has_dcr);
        EXPECT_EQ(has_key(list, "dcr"), c.has_dcr);
        if (c.has_dcr) {
            // The property is a signed 32-bit number, so 0x80030600 is listed as -2147285504.
            // Casting the expected word the same way compares the bit patterns.
            EXPECT_EQ(boost::get<std::int32_t>(value_of(list, "dcr")),
                      static_cast<std::int32_t>(c.dcr));
            EXPECT_EQ(key_after(list, "dcr"), "trace_word_length");
        }
        EXPECT_EQ(boost::get<bool>(value_of(list, "has_cbt")), c.cbt_entries);
        for (const char* key : {"cbt_has_pass_count", "cbt_has_primed", "cbt_has_tuples",
                                "cbt_has_qualified", "cbt_has_stopwatch_timer"}) {
            EXPECT_EQ(has_key(list, key), c.cbt_entries) << key;
        }
        if (c.cbt_entries) {
            EXPECT_EQ(key_after(list, "has_cbt"), "cbt_has_pass_count");
            EXPECT_EQ(key_after(list, "cbt_has_pass_count"), "cbt_has_primed");
            EXPECT_EQ(key_after(list, "cbt_has_stopwatch_timer"), "pc_sampling");
        }
    }
}

// The eight breakpoint entries appear as a group. One of the three words that is neither 0 nor
// 0xFFFFFFFF is enough, whichever it is; the rows try each word alone and then both empty
// patterns.
TEST(MipsPropertiesTest, BreakpointEntriesNeedABreakpointWord) {
    const char* const keys[] = {"num_inst_bkpts",        "num_data_bkpts",  "data_bp_supports_asid",
                                "inst_bp_supports_asid", "bp_supports_lvc", "bp_supports_svc",
                                "inst_bp_shared",        "data_bp_shared"};
    const struct {
        std::uint32_t ibs, dbs, cbtc;
        bool listed;
    } cases[] = {
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false}, {0, 0, 0, false},
        {0x42000000, 0xFFFFFFFF, 0xFFFFFFFF, true},  {0xFFFFFFFF, 0x42000000, 0xFFFFFFFF, true},
        {0xFFFFFFFF, 0xFFFFFFFF, 0x00000001, true},
    };
    for (const auto& c : cases) {
        config core(0x00019300, 0, 0x00030000, {0x80000000, 0});
        core.ibs = c.ibs;
        core.dbs = c.dbs;
        core.cbtc = c.cbtc;
        const property_list list = core.properties();
        for (const char* key : keys) {
            EXPECT_EQ(has_key(list, key), c.listed) << key;
        }
        // Looking at the key after num_cores shows that the group starts there, or that nothing at
        // all stands in its place.
        EXPECT_EQ(key_after(list, "num_cores"), c.listed ? "num_inst_bkpts" : "has_cbt");
    }
}

// First checks a core about which nothing optional is known, then the same core after its features
// have been set.
TEST(MipsPropertiesTest, TraceAndBreakpointFeatureEntriesAreOptional) {
    config core(0x00019300, 0, 0xFFFFFFFF, {0x80000000, 0});
    property_list list = core.properties();
    EXPECT_FALSE(has_key(list, "bkpt_has_range"));
    EXPECT_FALSE(has_key(list, "tcb_rev"));
    EXPECT_FALSE(has_key(list, "num_shadow_set"));
    EXPECT_EQ(key_after(list, "has_cbt"), "pc_sampling");
    EXPECT_EQ(list.back().first, "has_shadow_registers");

    core.set_breakpoint_features(7, 2);
    // The second call replaces the first. Merging the values by OR would give 7 and 3 instead of
    // the expected 3 and 1.
    core.set_breakpoint_features(3, 1);
    core.trace_known = true;
    list = core.properties();
    EXPECT_EQ(boost::get<std::int32_t>(value_of(list, "bkpt_has_range")), 3);
    EXPECT_EQ(boost::get<std::int32_t>(value_of(list, "bkpt_has_guest_support")), 1);
    EXPECT_EQ(key_after(list, "bkpt_has_guest_support"), "tcb_rev");
    EXPECT_EQ(key_after(list, "trace_msa_ldst"), "pc_sampling");
}

// A description of a target behind a gdbserver answers some questions itself.
class gdbserver_config : public config {
public:
    using config::config;
    // Feeds display_name only; cpu_name still comes from the processor id, as the test below
    // checks.
    std::string name() const override { return "remote core"; }
    bool is_valid() const override { return true; }
    std::uint32_t address_width() const override { return 64; }
    bool is_gdbserver() const override { return true; }
    std::string supported_cp0_regs() const override { return "status cause"; }
    std::string extra_fpu_regs() const override { return ""; }
};

// Shows that properties() goes through the virtual operations, so a derived description changes
// its entries without building a list of its own.
TEST(MipsPropertiesTest, OverriddenOperationsChangeTheirEntries) {
    const gdbserver_config core(0x00019300, 0, 0xFFFFFFFF, {});
    const property_list list = core.properties();
    EXPECT_EQ(boost::get<std::string>(value_of(list, "display_name")), "remote core");
    // The processor id is bits 15-8 of the first argument: 0x00019300 gives 0x93.
    EXPECT_EQ(boost::get<std::string>(value_of(list, "cpu_name")), "MIPS core 0x93");
    EXPECT_TRUE(boost::get<bool>(value_of(list, "is_valid")));
    EXPECT_EQ(boost::get<std::int32_t>(value_of(list, "address_width")), 64);
    EXPECT_TRUE(boost::get<bool>(value_of(list, "is_gdbserver")));
    EXPECT_EQ(boost::get<std::string>(value_of(list, "supported_cp0_regs")), "status cause");
    EXPECT_EQ(boost::get<std::string>(value_of(list, "extra_fpu_regs")), "");

    // Company 0xEE with processor id 0x05 has no known name, so company_name and cpu_name are
    // empty and display_name spells out the two ids. No Config words are given either, and the
    // byte order then reads little.
    const config plain(0x00EE0512, 0, 0xFFFFFFFF, {});
    const property_list defaults = plain.properties();
    EXPECT_EQ(boost::get<std::string>(value_of(defaults, "company_name")), "");
    EXPECT_EQ(boost::get<std::string>(value_of(defaults, "cpu_name")), "");
    EXPECT_EQ(boost::get<std::string>(value_of(defaults, "display_name")),
              "Unknown MIPS(company=0xee, proc_id=0x05)");
    EXPECT_EQ(boost::get<std::string>(value_of(defaults, "supported_cp0_regs")), "");
    EXPECT_EQ(boost::get<std::string>(value_of(defaults, "extra_fpu_regs")), "fccr fenr fexr");
    EXPECT_EQ(boost::get<std::string>(value_of(defaults, "endian")), "little");
}

} // namespace
