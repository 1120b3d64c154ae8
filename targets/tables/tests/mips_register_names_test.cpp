/*
 * Checks the main MIPS register name table and the three tables of conventional general register
 * names (o32, n32, p32). Whole-table tests cover size, order, character set, group sizes and the
 * indexes that have a name, while sample tests go through lookup, which turns a missing entry into
 * -1. The main table gives several names to one index, and its CP0 names come in two banks a fixed
 * distance apart. The last test concerns the pattern that splits a register name from a thread
 * number.
 */
#include "targets/register_name_tables.h"

#include "targets/tables/tests/support/name_table_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using targets::register_name_table;

const register_name_table& main_table() {
    return targets::mips_register_names();
}

// -1 when the name is absent.
long long lookup(const register_name_table& table, const std::string& name) {
    // long long holds each 32-bit index and -1 besides, so an absent name cannot be mistaken for a
    // register.
    const targets::register_name_entry* entry = table.find(name.c_str());
    return entry ? static_cast<long long>(entry->index) : -1;
}

TEST(MipsRegisterNamesTest, TablesHaveTheirSizesAndAreStrictlySortedInByteOrder) {
    const struct {
        const char* label;
        const register_name_table& table;
        std::size_t count;
    } tables[] = {{"mips", targets::mips_register_names(), 1645},
                  {"o32", targets::o32_gpr_names(), 32},
                  {"n32", targets::n32_gpr_names(), 32},
                  {"p32", targets::p32_gpr_names(), 32}};
    for (const auto& t : tables) {
        SCOPED_TRACE(t.label);
        ASSERT_EQ(t.table.count, t.count);
        test_support::expect_strictly_sorted(t.table);
        test_support::expect_names_of_register_name_characters(t.table);
    }
}

TEST(MipsRegisterNamesTest, NamesGiveTheirIndexes) {
    // A name cp0.R.S has index 72 + R + 32 * S: cp0.16.1 is 72 + 16 + 32 = 120, the same as
    // config1, and the last, cp0.31.7, is 72 + 31 + 224 = 327. The guest bank lies 359 higher, so
    // guest_status is 84 + 359 = 443. Some registers have two spellings, such as dbu_drseg_pcs_pc
    // and dbu_drsec_pcs_pc, both expected at 1069.
    const struct {
        const char* name;
        long long index;
    } cases[] = {
        {"r0", 0},
        {"r2", 2},
        {"r31", 31},
        {"f0", 32},
        {"f31", 63},
        {"hi", 64},
        {"lo", 65},
        {"pc", 66},
        {"fir", 67},
        {"fccr", 68},
        {"fexr", 69},
        {"fenr", 70},
        {"fcsr", 71},
        {"cp0.0.0", 72},
        {"index", 72},
        {"cp0.12.0", 84},
        {"status", 84},
        {"cp0.16.1", 120},
        {"config1", 120},
        {"cp0.9.7", 72 + 9 + 224},
        {"cp0.31.0", 103},
        {"cp0.31.7", 327},
        {"watchhi7", 72 + 19 + 224},
        {"kscratch1", 72 + 31 + 64},
        {"kscratch6", 327},
        {"view_ripl", 72 + 13 + 128},
        {"guest_cp0.0.0", 431},
        {"guest_status", 443},
        {"guest_config1", 479},
        {"guest_guestctl0", 635},
        {"guest_kscratch6", 686},
        {"hi1", 328},
        {"lo1", 329},
        {"hi3", 332},
        {"lo3", 333},
        {"dspcontrol", 334},
        {"d0", 335},
        {"d31", 366},
        {"w0", 367},
        {"w31", 398},
        {"msair", 399},
        {"msaunmap", 406},
        {"msacontrolspare8", 407},
        {"msacontrolspare31", 430},
        {"ejtag_spare0", 687},
        {"ejtag_idcode", 688},
        {"ejtag_spare2", 689},
        {"ejtag_spare7", 694},
        {"ejtag_spare1f", 718},
        {"ejtag_ibs", 722},
        {"ejtag_iba0", 723},
        {"ejtag_iba14", 737},
        {"ejtag_ibm0", 738},
        {"ejtag_ibpc14", 812},
        {"ejtag_dbs", 813},
        {"ejtag_dba10", 824},
        {"ejtag_dba2", 816},
        {"ejtag_dbpc14", 918},
        {"ejtag_drseg_ift_it_trig_en", 924},
        {"ejtag_drseg_it_it_trig_en", 924},
        {"ejtag_drseg_itcb2_cs", 926},
        {"ejtag_drseg_itcb_cs2", 926},
        {"ejtag_prcndai0", 928},
        {"ejtag_prcnddi0", 931},
        {"ejtag_prcndai1", 932},
        {"ejtag_prcnddi14", 987},
        {"ejtag_prcndad0", 988},
        {"ejtag_prcnddd14", 1047},
        {"ejtag_tracedbpc2", 1050},
        {"ejtag_scratch", 7655},
        {"ejtag_dbvs0", 7656},
        {"ejtag_dbcs14", 7685},
        {"ejtag_tcbdatareg_reserved3", 7717},
        {"ejtag_tcbdatareg_reserved8", 7722},
        {"ejtag_tcbdatareg_reserved31", 7745},
        {"ejtag_tcbtrig7", 7737},
        {"dbu_idcode", 1051},
        {"dbu_drseg_pcs_pc", 1069},
        {"dbu_drsec_pcs_pc", 1069},
        {"dbu_drseg_pcs_perfcnt3", 1079},
        {"dbu_tf_data7", 7697},
        {"dbu_tf_stuser", 41472},
        {"dbu_tf_stcontrol", 41473},
        {"drseg_tcbcontrola", 7699},
        {"drseg_ibp6_7_action", 7713},
        {"gcr_config", 1080},
        {"gcr_reg3_base", 1104},
        {"gcr_reg3_mask", 1105},
        {"gcr_bev_base", 1080 + 0x680 / 8},
        {"gcr_cl_tcid_8_priority", 1305},
        {"gcr_db_dbg_data", 1436},
        {"cpc_cl_ram_sleep_reg", 1456},
        {"cpc_config", 41513},
        {"cpc_cl_config", 42516},
        {"gic_sh_config", 1457},
        {"gic_sh_debugm_status", 4549},
        {"gic_vl_eicss0", 4550 + 0x100 / 4},
        {"gic_vl_eicss63", 4677},
        {"gic_vl_brk_group", 7654},
    };
    // Some expected indexes are a base plus an offset divided by a width: gcr_bev_base is 1080 +
    // 0x680 / 8 = 1288 and gic_vl_eicss0 is 4550 + 0x100 / 4 = 4614, from which gic_vl_eicss63
    // follows 63 later at 4677.
    for (const auto& c : cases) {
        EXPECT_EQ(lookup(main_table(), c.name), c.index) << c.name;
    }
}

TEST(MipsRegisterNamesTest, RegisterGroupsHaveTheirSizes) {
    const struct {
        const char* prefix;
        std::size_t count;
    } groups[] = {{"ejtag_", 430}, {"dbu_", 44},  {"drseg_", 16}, {"gcr_", 81},
                  {"cpc_", 27},    {"gic_", 100}, {"msa", 32}};
    for (const auto& g : groups) {
        std::size_t count = 0;
        for (const auto& entry : main_table()) {
            // The comparison yields 0 or 1 and is added up. Since it is anchored at the start of
            // the name, ejtag_drseg_ names count for ejtag_ and not for drseg_.
            count += std::strncmp(entry.name, g.prefix, std::strlen(g.prefix)) == 0;
        }
        EXPECT_EQ(count, g.count) << g.prefix;
    }
}

TEST(MipsRegisterNamesTest, NearMissesAreAbsent) {
    // Several of these would pass a formula without range checks: cp0.1.8 would come out as 72 + 1
    // + 256 = 329, which is lo1, and cp0.32.0 as 104, which is cp0.0.1. Conventional names such as
    // a0 and sp belong to the tables of their scheme, and the index between ejtag_spare0 and
    // ejtag_spare2 is named ejtag_idcode, not ejtag_spare1.
    for (const char* name : {"cp0.12.00",
                             "cp0.12",
                             "cp0.32.0",
                             "cp0.1.8",
                             "cp0.012.0",
                             "guest_cp0.1.8",
                             "Status",
                             "STATUS",
                             "a0",
                             "sp",
                             "zero",
                             "r32",
                             "f32",
                             "ejtag_iba15",
                             "ejtag_spare1",
                             "ejtag_spare3",
                             "ejtag_tcbdatareg_reserved0",
                             "ejtag_tcbdatareg_reserved4",
                             "ejtag_tcbdatareg_reserved7",
                             "ejtag_tcbdatareg_reserved16",
                             "ejtag_tcbdatareg_reserved23",
                             "guest_r0",
                             "guest_hi",
                             "kscratch0",
                             "kscratch7",
                             "hi0",
                             "hi4",
                             "gcr_0000",
                             "",
                             "r",
                             "status "}) {
        EXPECT_EQ(lookup(main_table(), name), -1) << name;
    }
}

TEST(MipsRegisterNamesTest, EveryIndexUpToTheFirstGcrHoleIsNamed) {
    std::set<std::uint32_t> named;
    for (const auto& entry : main_table()) {
        // Aliases collapse in the set, so count is 1 for a named index however many names it has.
        named.insert(entry.index);
    }
    for (std::uint32_t index = 0; index <= 1084; ++index) {
        EXPECT_EQ(named.count(index), 1u) << index;
    }
    EXPECT_EQ(named.count(1085), 0u);
    EXPECT_EQ(named.count(1095), 0u);
}

TEST(MipsRegisterNamesTest, EachCp0AndGuestCp0RegisterKeepsItsNumericName) {
    // 256 numeric names each, plus the same 130 symbolic names in both banks.
    std::size_t cp0 = 0, guest = 0, guest_symbolic = 0;
    for (const auto& entry : main_table()) {
        const std::string name = entry.name;
        if (name.compare(0, 4, "cp0.") == 0) {
            ++cp0;
            EXPECT_TRUE(entry.index >= 72 && entry.index <= 327) << name;
        } else if (name.compare(0, 10, "guest_cp0.") == 0) {
            ++guest;
            EXPECT_TRUE(entry.index >= 431 && entry.index <= 686) << name;
        } else if (name.compare(0, 6, "guest_") == 0) {
            // The guest_cp0. prefix has to be tried before this one, which matches those names too
            // and would count them as symbolic.
            ++guest_symbolic;
            // Dropping guest_ must give a name of the first bank 359 indexes lower: guest_config1
            // at 479 leads to config1 at 120. A guest name without such a partner fails here, as
            // lookup gives -1.
            EXPECT_EQ(lookup(main_table(), name.substr(6)), entry.index - 359) << name;
        }
    }
    EXPECT_EQ(cp0, 256u);
    EXPECT_EQ(guest, 256u);
    EXPECT_EQ(guest_symbolic, 130u);
}

TEST(MipsRegisterNamesTest, ConventionalGeneralRegisterNamesByIndex) {
    // The schemes differ in where the temporaries go: o32 has t0 at 8 after four argument names,
    // while n32 and p32 have a4 to a7 there and t0 at 12. p32 also puts t4 and t5 at 2 and 3, in
    // place of v0 and v1, and calls 30 fp and not s8.
    const char* const o32[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                 "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                 "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};
    const char* const n32[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "a4", "a5", "a6",
                                 "a7",   "t0", "t1", "t2", "t3", "s0", "s1", "s2", "s3", "s4", "s5",
                                 "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};
    const char* const p32[32] = {"zero", "at", "t4", "t5", "a0", "a1", "a2", "a3", "a4", "a5", "a6",
                                 "a7",   "t0", "t1", "t2", "t3", "s0", "s1", "s2", "s3", "s4", "s5",
                                 "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    const struct {
        const char* label;
        const register_name_table& table;
        const char* const* names;
    } schemes[] = {{"o32", targets::o32_gpr_names(), o32},
                   {"n32", targets::n32_gpr_names(), n32},
                   {"p32", targets::p32_gpr_names(), p32}};
    for (const auto& s : schemes) {
        for (std::uint32_t index = 0; index < 32; ++index) {
            EXPECT_EQ(lookup(s.table, s.names[index]), index) << s.label << " " << s.names[index];
        }
    }
    // The same text means register 12, nothing or register 2 depending on the scheme, so the
    // scheme must be known before a lookup.
    EXPECT_EQ(lookup(targets::o32_gpr_names(), "t4"), 12);
    EXPECT_EQ(lookup(targets::n32_gpr_names(), "t4"), -1);
    EXPECT_EQ(lookup(targets::p32_gpr_names(), "t4"), 2);
}

TEST(MipsRegisterNamesTest, ThreadPatternSplitsAQualifiedName) {
    // The name part accepts no dot, and the underscore and capital examples fail too, so cp0.12.0
    // and gcr_bev_base.1 are not taken as names with a thread. The pattern does not stop at thread
    // 15: sp.16 matches just as r4.15 does.
    const struct {
        const char* text;
        const char* name; // nullptr: no whole match
        const char* number;
    } cases[] = {{"sp.3", "sp", "3"},
                 {"r4.15", "r4", "15"},
                 {"a0.0", "a0", "0"},
                 {"sp.16", "sp", "16"},
                 {"cp0.12.0", nullptr, nullptr},
                 {"sp.", nullptr, nullptr},
                 {".3", nullptr, nullptr},
                 {"sp.3a", nullptr, nullptr},
                 {"Sp.3", nullptr, nullptr},
                 {"gcr_bev_base.1", nullptr, nullptr},
                 {"sp.-1", nullptr, nullptr}};
    for (const auto& c : cases) {
        zel::smatch match;
        const std::string text = c.text;
        const bool matched = zel::regex_match(text, match, targets::thread_register_pattern());
        EXPECT_EQ(matched, c.name != nullptr) << c.text;
        // Both conditions are needed: an unexpected match has only a null c.name to compare with,
        // and a missed match has no groups to read.
        if (matched && c.name) {
            EXPECT_EQ(match[1].str(), c.name);
            EXPECT_EQ(match[2].str(), c.number);
        }
    }
}

} // namespace
