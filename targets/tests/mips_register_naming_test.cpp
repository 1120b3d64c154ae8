/*
 * Checks the mapping between flat MIPS register indexes and their names, sizes, debug segment
 * offsets, CP0 coordinates and context lists. Most tests walk a table of cases, and names are
 * followed in both directions, from index to names and from name back to index, so the two lookups
 * cannot drift apart. The meaning of a general register name depends on the ABI kind passed in, so
 * the broad checks repeat themselves for all the kinds in mips_kinds. The last two tests encode
 * instructions, run them through an external disassembler and compare the names it prints.
 */
#include "targets/mips_register_naming.h"

#include "targets/register_name_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace abi = targets::abi;
namespace mips = targets::mips;

using names = std::vector<std::string>;

// The kinds that the exhaustive tests loop over. A new MIPS kind has to be added here, or those
// tests will not cover it.
const abi::type mips_kinds[] = {abi::numeric, abi::numeric64, abi::o32, abi::o64,
                                abi::n32,     abi::n64,       abi::p32, abi::p64};

// Lookup expects lower-case names while the printed names may contain capitals, so names are
// folded with this before they are looked up. The cast to unsigned char is needed because tolower
// is undefined for negative char values.
std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Turns the expected exception into its text so that the message can be compared. Only
// std::runtime_error is caught; another exception type escapes and fails the test. A call that
// does not throw yields a text that matches none of the expected messages.
template <typename Call>
std::string failure_text(Call call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no failure)";
}

// The conventional name comes first and the numeric form last; a register without a conventional
// name has just the numeric one. Guest CP0 registers lie 359 above the plain ones, so 84 + 359 =
// 443 is guest_Status. Qualified general registers are at 40960 + 32 * set + register: 0xA1FF is
// 40960 + 32 * 15 + 31, or r31.15.
TEST(MipsRegisterNamingTest, NamesOfAnIndex) {
    const struct {
        abi::type kind;
        std::uint32_t index;
        names expected;
    } cases[] = {
        {abi::o32, 29, {"sp", "r29"}},
        {abi::numeric, 29, {"r29"}},
        {abi::numeric64, 0, {"r0"}},
        {abi::o64, 0, {"zero", "r0"}},
        {abi::o32, 12, {"t4", "r12"}},
        {abi::n32, 12, {"t0", "r12"}},
        {abi::n64, 8, {"a4", "r8"}},
        {abi::o32, 30, {"s8", "r30"}},
        {abi::n32, 30, {"s8", "r30"}},
        {abi::p32, 30, {"fp", "r30"}},
        {abi::p64, 2, {"t4", "r2"}},
        {abi::o32, 84, {"Status", "cp0.12.0"}},
        {abi::numeric, 93, {"cp0.21.0"}},
        {abi::n64, 327, {"KScratch6", "cp0.31.7"}},
        {abi::numeric, 443, {"guest_Status", "guest_cp0.12.0"}},
        {abi::numeric, 452, {"guest_cp0.21.0"}},
        {abi::numeric, 64, {"hi"}},
        {abi::numeric, 71, {"fcsr"}},
        {abi::numeric, 335, {"d0"}},
        {abi::numeric, 399, {"MSAIR"}},
        {abi::numeric, 406, {"MSAUnmap"}},
        {abi::numeric, 407, {"MSAControlSpare8"}},
        {abi::numeric, 430, {"MSAControlSpare31"}},
        {abi::numeric, 924, {"ejtag_drseg_ift_it_trig_en", "ejtag_drseg_iT_IT_trig_en"}},
        {abi::numeric, 925, {"ejtag_drseg_ift_dt_trig_en", "ejtag_drseg_iT_DT_trig_en"}},
        {abi::numeric, 926, {"ejtag_drseg_itcb_cs2", "ejtag_drseg_iTCB2_CS"}},
        {abi::numeric, 1069, {"dbu_drseg_pcs_pc", "dbu_drsec_pcs_pc"}},
        {abi::numeric, 737, {"ejtag_iba14"}},
        {abi::numeric, 1080, {"gcr_config", "gcr_0000"}},
        {abi::numeric, 1288, {"gcr_bev_base", "gcr_0680"}},
        {abi::numeric, 4550, {"gic_vl_ctl", "gic_vl_0000"}},
        {abi::numeric, 42516, {"cpc_cl_config", "cpc_cl_0090"}},
        {abi::numeric, 1446, {"cpc_cl_cmd_reg", "cpc_cl_old_0000"}},
        {abi::numeric, 7655, {"ejtag_scratch"}},
        {abi::numeric, 41472, {"dbu_tf_stuser"}},
        // Holes of the numeric-form blocks have only their numeric name.
        {abi::numeric, 1095, {"gcr_0078"}},
        {abi::p64, 1085, {"gcr_0028"}},
        {abi::numeric, 4555, {"gic_vl_0014"}},
        {abi::numeric, 0x4001, {"drseg_0004_32"}},
        {abi::numeric, 0x9FFF, {"drseg_fff8_64"}},
        {abi::numeric, 43521, {"cpc_cl_1ff8"}},
        // Qualified general registers.
        {abi::n64, 40989, {"sp.0", "r29.0"}},
        {abi::numeric, 0xA1FF, {"r31.15"}},
        {abi::p32, 40960 + 32 * 3 + 30, {"fp.3", "r30.3"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mips::register_names(c.kind, c.index), c.expected)
            << abi::name(c.kind) << " " << c.index;
    }
}

// The display name is the first of the register's names. Unlike register_names it does not fail
// for an index without names but returns a placeholder holding the index in hexadecimal, so 43522
// becomes <reg:0xaa02>.
TEST(MipsRegisterNamingTest, DisplayNames) {
    const struct {
        abi::type kind;
        std::uint32_t index;
        const char* expected;
    } cases[] = {
        {abi::o32, 29, "sp"},
        {abi::numeric, 29, "r29"},
        {abi::p32, 30, "fp"},
        {abi::o64, 30, "s8"},
        {abi::numeric, 84, "Status"},
        {abi::o32, 84, "Status"},
        {abi::p64, 84, "Status"},
        {abi::numeric, 93, "cp0.21.0"},
        {abi::numeric, 443, "guest_Status"},
        {abi::numeric, 926, "ejtag_drseg_itcb_cs2"},
        {abi::numeric, 1288, "gcr_bev_base"},
        {abi::numeric, 1095, "gcr_0078"},
        {abi::numeric, 1085, "gcr_0028"},
        {abi::numeric, 0x3000, "<reg:0x3000>"},
        {abi::numeric, 43522, "<reg:0xaa02>"},
        {abi::numeric, 0xFFFFFFFF, "<reg:0xffffffff>"},
        {abi::n32, 40960 + 32 * 15 + 4, "a0.15"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mips::register_display_name(c.kind, c.index), c.expected)
            << abi::name(c.kind) << " " << c.index;
    }
}

// The message gives the index in decimal and names the ABI. 43522 is one past cpc_cl_1ff8, the
// last named index of that block, and 0xFFFFFFFF has to print as an unsigned number.
TEST(MipsRegisterNamingTest, IndexesWithoutNamesFail) {
    const struct {
        abi::type kind;
        std::uint32_t index;
        const char* text;
    } cases[] = {
        {abi::p64, 0x3000, "index out of range 12288 in abi p64"},
        {abi::numeric, 50000, "index out of range 50000 in abi numeric"},
        {abi::o32, 43522, "index out of range 43522 in abi o32"},
        {abi::numeric, 0xFFFFFFFF, "index out of range 4294967295 in abi numeric"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_text([&] { mips::register_names(c.kind, c.index); }), c.text);
    }
}

// A numeric block name holds a byte offset in hexadecimal, which is divided by the register size
// and added to the start of the block: gcr_0680 is 1080 + 0x680 / 8 = 1288, and gic_vl_0100 is
// 4550 + 0x100 / 4 = 4614. Leading zeros may be left out, as in gcr_8. A set qualifier works with
// ABI names too: sp.3 is 40960 + 32 * 3 + 29 = 41085.
TEST(MipsRegisterNamingTest, IndexOfAName) {
    const struct {
        abi::type kind;
        const char* name;
        std::uint32_t index;
    } cases[] = {
        {abi::o32, "sp", 29},
        {abi::o32, "t4", 12},
        {abi::p32, "t4", 2},
        {abi::p64, "fp", 30},
        {abi::o32, "r4", 4},
        {abi::numeric, "r4", 4},
        {abi::numeric, "status", 84},
        {abi::n64, "cp0.12.0", 84},
        {abi::numeric, "guest_config1", 479},
        {abi::o32, "sp.3", 41085},
        {abi::numeric, "r4.15", 41444},
        {abi::n32, "a4.0", 40968},
        {abi::p32, "fp.1", 40960 + 32 + 30},
        {abi::numeric, "r31.15", 0xA1FF},
        {abi::numeric, "gcr_0680", 1288},
        {abi::numeric, "gcr_bev_base", 1288},
        {abi::numeric, "gcr_0000", 1080},
        {abi::numeric, "gcr_8", 1081},
        {abi::numeric, "gcr_0028", 1085},
        {abi::numeric, "gcr_cl_0008", 1290},
        {abi::numeric, "gcr_db_0400", 1434},
        {abi::numeric, "cpc_old_0000", 1437},
        {abi::numeric, "cpc_cl_old_0050", 1456},
        {abi::numeric, "gic_0000", 1457},
        {abi::numeric, "gic_vl_0100", 4614},
        {abi::numeric, "drseg_0004_32", 0x4001},
        {abi::numeric, "drseg_fffc_32", 0x7FFF},
        {abi::numeric, "drseg_fff8_64", 0x9FFF},
        {abi::numeric, "cpc_0000", 41474},
        {abi::numeric, "cpc_cl_0090", 42516},
        {abi::numeric, "cpc_cl_config", 42516},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mips::register_index(c.kind, c.name), c.index)
            << abi::name(c.kind) << " " << c.name;
    }
}

// The rows stand for different reasons to refuse a name: set 16 when the sets end at 15, an ABI
// name under a kind that lacks it, a set qualifier on a CP0 register, numbers too long for 64
// bits, offsets that are not a multiple of the register size, and offsets past the block. gcr_0688
// would be index 1289, which already belongs to the next block. "Status" fails because lookup does
// not fold case.
TEST(MipsRegisterNamingTest, NamesThatNameNoRegisterFail) {
    const struct {
        abi::type kind;
        const char* name;
    } cases[] = {
        {abi::o32, "sp.16"},
        {abi::numeric, "sp"},
        {abi::numeric, "a0.1"},
        {abi::n32, "t4"},
        {abi::numeric, "status.1"},
        {abi::numeric, "r4.99999999999999999999"},
        {abi::numeric, "gcr_0684"},
        {abi::numeric, "gcr_0688"},
        {abi::numeric, "gcr_"},
        {abi::numeric, "gcr_0g00"},
        {abi::numeric, "gic_vl_0102"},
        {abi::numeric, "drseg_10000_32"},
        {abi::numeric, "drseg_0004"},
        {abi::numeric, "drseg_0004_16"},
        {abi::numeric, "cpc_old_0048"},
        {abi::numeric, "gcr_ffffffffffffffff0000"},
        {abi::numeric, "Status"},
        {abi::numeric, ""},
    };
    // The name is eight characters long with a null character after "status". It must not be cut
    // there, or it would find register 84. Only the first 29 characters of the message, up to the
    // opening quote, are compared, which leaves open how the rest of the name is shown.
    EXPECT_EQ(failure_text([] {
                  mips::register_index(abi::numeric, std::string("status\0x", 8));
              }).substr(0, 29),
              "No register found with name '");
    for (const auto& c : cases) {
        EXPECT_EQ(failure_text([&] { mips::register_index(c.kind, c.name); }),
                  "No register found with name '" + std::string(c.name) + "' in abi " +
                      abi::name(c.kind));
    }
}

// Every name of every listed register, under every kind, leads back to the register, and
// the entries hold exactly the table's names plus the numeric forms.
TEST(MipsRegisterNamingTest, NamesAndLookupAgreeForEveryRegister) {
    // The listed indexes leave out registers that can still be named, so samples of those are
    // added: the MSA control spares, one general register in each of the 16 sets, and holes or
    // block ends that have only a numeric name.
    std::vector<std::uint32_t> indexes = mips::register_indexes();
    for (std::uint32_t spare = 407; spare <= 430; ++spare) {
        indexes.push_back(spare);
    }
    for (std::uint32_t set = 0; set < 16; ++set) {
        indexes.push_back(40960 + 32 * set + 29);
    }
    indexes.insert(indexes.end(), {1085, 1095, 4555, 0x4000, 0x8000, 41474, 43521});
    for (abi::type kind : mips_kinds) {
        for (std::uint32_t index : indexes) {
            for (const std::string& name : mips::register_names(kind, index)) {
                // Folding the name to lower case first is required, since lookup would refuse
                // "Status".
                EXPECT_EQ(mips::register_index(kind, lower(name)), index)
                    << abi::name(kind) << " " << name;
            }
        }
    }
    // The opposite direction: each name in the table must be among the names its index reports.
    // Table names are compared as they stand, so they have to be lower case.
    for (const auto& entry : targets::mips_register_names()) {
        const names all = mips::register_names(abi::numeric, entry.index);
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const std::string& name) {
            return lower(name) == entry.name;
        })) << entry.name;
    }
}

TEST(MipsRegisterNamingTest, EveryRegisterListsOnceWithoutPlaceholders) {
    const std::vector<std::uint32_t> indexes = mips::register_indexes();
    EXPECT_TRUE(std::is_sorted(indexes.begin(), indexes.end()));
    // adjacent_find sees only neighbouring duplicates, so it proves uniqueness together with the
    // sorting check above.
    EXPECT_EQ(std::adjacent_find(indexes.begin(), indexes.end()), indexes.end());
    const std::set<std::uint32_t> listed(indexes.begin(), indexes.end());
    const std::uint32_t placeholders[] = {407, 430, 687, 689, 691, 694, 699,
                                          700, 702, 711, 714, 715, 718};
    for (std::uint32_t index : placeholders) {
        EXPECT_EQ(listed.count(index), 0u) << index;
    }
    // These include direct neighbours of the excluded indexes, such as 688 and 690 around 689, or
    // 1084 and 1086 around the hole at 1085, so an exclusion that reaches one too far is caught.
    for (std::uint32_t index : {0u, 31u, 71u, 72u, 406u, 688u, 690u, 695u, 701u, 710u, 719u, 1084u,
                                1086u, 1288u, 7654u, 7745u, 41472u, 41473u, 42516u}) {
        EXPECT_EQ(listed.count(index), 1u) << index;
    }
    for (std::uint32_t index : {1085u, 1095u, 4555u, 0x4000u, 40960u}) {
        EXPECT_EQ(listed.count(index), 0u) << index;
    }
    // 0 to 1084 without the 24 spares of the MSA control block and the 17 EJTAG spares,
    // then every named index above the first GCR hole.
    std::set<std::uint32_t> named_above_indexes;
    // A set is used so that an index with several names counts once, as it does in the list.
    for (const auto& entry : targets::mips_register_names()) {
        if (entry.index > 1085) {
            named_above_indexes.insert(entry.index);
        }
    }
    // Computing the size from the name table means that a newly named register above the hole
    // needs no change here, whereas one more spare below it changes the constants.
    EXPECT_EQ(indexes.size(), 1085u - 24 - 17 + named_above_indexes.size());
}

// Both floating point contexts have number 1, so the number alone does not identify them; the byte
// count does, 148 for single and 276 for double. The 276 is made of 32 doubles of 8 bytes and 5
// control registers of 4. In the dsp context the seventh register stays at 4 bytes under the
// 64-bit kinds, hence 6 * 8 + 4 = 52.
TEST(MipsRegisterNamingTest, ContextNumbersAndNames) {
    const struct {
        const char* name;
        std::uint32_t number;
        std::size_t pairs;
        std::uint32_t bytes32;
        std::uint32_t bytes64;
    } cases[] = {
        {"general", 0, 39, 39 * 4, 39 * 8},
        {"floating_point_single", 1, 37, 148, 148},
        {"floating_point_double", 1, 37, 276, 276},
        {"dsp", 5, 7, 7 * 4, 6 * 8 + 4},
        {"msa", 9, 40, 32 * 16 + 8 * 4, 32 * 16 + 8 * 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mips::context_number(c.name), c.number) << c.name;
        for (abi::type kind : mips_kinds) {
            const mips::context_register_list list = mips::context_registers(kind, c.name);
            EXPECT_EQ(list.size(), c.pairs) << c.name;
            std::uint32_t bytes = 0;
            for (const auto& pair : list) {
                bytes += pair.second;
                // The size in the pair has to agree with the general size lookup, so a change to
                // one of them must be made in both.
                EXPECT_EQ(pair.second, targets::register_size_by_number(kind, pair.first));
            }
            EXPECT_EQ(bytes, abi::is_mips64(kind) ? c.bytes64 : c.bytes32)
                << c.name << " " << abi::name(kind);
            // The sum just computed is passed back, closing the circle from name to number and
            // size and back to the name.
            EXPECT_EQ(mips::context_name(c.number, bytes), c.name);
        }
    }
    // For the numbers 0, 5 and 9 the size is ignored, even when it fits no such context.
    EXPECT_EQ(mips::context_name(0, 7), "general");
    EXPECT_EQ(mips::context_name(5, 0), "dsp");
    EXPECT_EQ(mips::context_name(9, 1), "msa");
}

// The position in a list is the position in the transferred block, so the order matters as much as
// the content. After the 32 general registers and 64 to 66 come 84, 85 and 86, which are CP0
// registers 12, 13 and 14, and only then 80, which is register 8. In the floating point lists 70
// precedes 69.
TEST(MipsRegisterNamingTest, ContextListsKeepTheirTransferOrder) {
    const mips::context_register_list general = mips::context_registers(abi::o32, "general");
    const mips::context_register_list general_tail(general.begin() + 32, general.end());
    EXPECT_EQ(general_tail, (mips::context_register_list{
                                {64, 4}, {65, 4}, {66, 4}, {84, 4}, {85, 4}, {86, 4}, {80, 4}}));
    const mips::context_register_list single =
        mips::context_registers(abi::n64, "floating_point_single");
    EXPECT_EQ(single.front(), std::make_pair(32u, 4u));
    EXPECT_EQ(mips::context_register_list(single.begin() + 32, single.end()),
              (mips::context_register_list{{67, 4}, {68, 4}, {70, 4}, {69, 4}, {71, 4}}));
    const mips::context_register_list dbl =
        mips::context_registers(abi::o32, "floating_point_double");
    EXPECT_EQ(dbl.front(), std::make_pair(335u, 8u));
    EXPECT_EQ(dbl.back(), std::make_pair(71u, 4u));
    EXPECT_EQ(mips::context_registers(abi::p64, "dsp"),
              (mips::context_register_list{
                  {328, 8}, {329, 8}, {330, 8}, {331, 8}, {332, 8}, {333, 8}, {334, 4}}));
    const mips::context_register_list msa = mips::context_registers(abi::numeric, "msa");
    EXPECT_EQ(msa.front(), std::make_pair(367u, 16u));
    EXPECT_EQ(msa.back(), std::make_pair(406u, 4u));
}

// Names must match exactly: a capital letter, a missing suffix or a trailing blank is refused.
// Both functions give the same message, which lists the valid names.
TEST(MipsRegisterNamingTest, UnknownContextsFail) {
    const std::string valid =
        " valid contexts are general, floating_point_single, floating_point_double, dsp, msa";
    for (const char* name : {"General", "floating_point", "hardbreak", "", "msa "}) {
        EXPECT_EQ(failure_text([&] { mips::context_number(name); }),
                  "Invalid context " + std::string(name) + valid);
        EXPECT_EQ(failure_text([&] { mips::context_registers(abi::o32, name); }),
                  "Invalid context " + std::string(name) + valid);
    }
    // Number 1 needs exactly 148 or 276 bytes, so 150 and 0 fail. A valid size does not help an
    // unknown number, as 2 with 148 shows.
    const struct {
        std::uint32_t number;
        std::uint32_t size;
    } pairs[] = {{1, 150}, {1, 0}, {2, 148}, {3, 0}, {10, 276}};
    for (const auto& p : pairs) {
        EXPECT_EQ(failure_text([&] { mips::context_name(p.number, p.size); }),
                  "No known context with number/size " + std::to_string(p.number) + "/" +
                      std::to_string(p.size));
    }
}

// Among them the DBU's PC-sampling words (1068 to 1074): 64-bit where the DBU is (MIPS64),
// while its other registers stay 32-bit.
TEST(MipsRegisterNamingTest, RegisterSizes) {
    // The rows sit on the edges of the size groups. General and CP0 registers follow the kind with
    // 4 or 8 bytes, 335 to 366 have 8 and 367 to 398 have 16 under all kinds, and the two debug
    // segment windows have 4 and 8. An index without a name, such as 50000, gets 4 instead of an
    // error.
    const struct {
        std::uint32_t index;
        std::uint32_t size32;
        std::uint32_t size64;
    } cases[] = {
        {0, 4, 8},      {31, 4, 8},     {32, 4, 4},    {63, 4, 4},     {64, 4, 8},
        {66, 4, 8},     {67, 4, 4},     {71, 4, 4},    {72, 4, 8},     {84, 4, 8},
        {327, 4, 8},    {328, 4, 8},    {333, 4, 8},   {334, 4, 4},    {335, 8, 8},
        {366, 8, 8},    {367, 16, 16},  {398, 16, 16}, {399, 4, 4},    {431, 4, 8},
        {686, 4, 8},    {719, 4, 4},    {1080, 4, 4},  {0x4000, 4, 4}, {0x7FFF, 4, 4},
        {0x8000, 8, 8}, {0x9FFF, 8, 8}, {40960, 4, 8}, {0xA1FF, 4, 8}, {0xA200, 4, 4},
        {50000, 4, 4},  {1067, 4, 4},   {1068, 4, 8},  {1069, 4, 8},   {1072, 4, 8},
        {1074, 4, 8},   {1075, 4, 4},
    };
    for (const auto& c : cases) {
        for (abi::type kind : mips_kinds) {
            EXPECT_EQ(targets::register_size_by_number(kind, c.index),
                      abi::is_mips64(kind) ? c.size64 : c.size32)
                << abi::name(kind) << " " << c.index;
        }
    }
}

// This text takes no ABI kind, so 29 reads r29 and not sp. An index without names becomes IDXMIPS
// with the decimal number, which differs from the placeholder of the display name.
TEST(MipsRegisterNamingTest, RegisterTexts) {
    const struct {
        std::uint32_t index;
        const char* text;
    } cases[] = {{0xA1FF, "r31.15"},
                 {50000, "IDXMIPS(50000)"},
                 {0x3000, "IDXMIPS(12288)"},
                 {84, "Status"},
                 {29, "r29"},
                 {1095, "gcr_0078"},
                 {924, "ejtag_drseg_ift_it_trig_en"}};
    for (const auto& c : cases) {
        EXPECT_EQ(mips::register_text(c.index), c.text);
        std::ostringstream out;
        // The brackets show that the stream operator writes the bare text with nothing before or
        // after it.
        out << "[" << mips::register_ref{c.index} << "]";
        EXPECT_EQ(out.str(), "[" + std::string(c.text) + "]");
    }
}

// Breakpoint registers of one type are numbered in a row but lie 0x100 bytes apart: 723 is at
// 0x1100 and 737 at 0x1100 + 14 * 0x100 = 0x1F00. From 928 to 1047 the step is 8 bytes. The
// indexes 7656 to 7685 fall between the offsets of the older rows, so index order is not offset
// order. The windows at 0x4000 and 0x8000 scale by 4 and 8.
TEST(MipsRegisterNamingTest, DebugSegmentOffsets) {
    const struct {
        std::uint32_t index;
        std::uint32_t offset;
        bool breakpoint;
    } cases[] = {
        {719, 0x0000, false},    {720, 0x0020, false},         {721, 0x1FF8, false},
        {722, 0x1000, true},     {723, 0x1100, true},          {737, 0x1F00, true},
        {738, 0x1108, true},     {753, 0x1110, true},          {768, 0x1118, true},
        {783, 0x1120, true},     {798, 0x1128, true},          {812, 0x1F28, true},
        {813, 0x2000, true},     {814, 0x2100, true},          {829, 0x2108, true},
        {844, 0x2110, true},     {859, 0x2118, true},          {874, 0x2120, true},
        {889, 0x2128, true},     {904, 0x2130, true},          {918, 0x2F30, true},
        {919, 0x2FF0, false},    {920, 0x3F80, false},         {921, 0x3F88, false},
        {922, 0x3F90, false},    {923, 0x3FC0, false},         {924, 0x3FD0, false},
        {925, 0x3FD8, false},    {926, 0x3FE0, false},         {927, 0x8000, true},
        {928, 0x8300, true},     {988, 0x8300 + 8 * 60, true}, {1047, 0x86B8, true},
        {1048, 0x8900, false},   {1049, 0x8908, false},        {1050, 0x2FF8, false},
        {7656, 0x2140, true},    {7670, 0x2F40, true},         {7671, 0x2138, true},
        {7685, 0x2F38, true},    {0x4000, 0, false},           {0x4001, 4, false},
        {0x7FFF, 0xFFFC, false}, {0x8000, 0, false},           {0x9FFF, 0xFFF8, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mips::breakpoint_register_offset(c.index), c.offset) << c.index;
        // An offset exists for other debug registers too; the flag is true just for those that
        // belong to breakpoints.
        EXPECT_EQ(mips::is_breakpoint_register(c.index), c.breakpoint) << c.index;
    }
    // Mostly the direct neighbours of the valid ranges. The predicate answers false for them,
    // while the offset lookup throws.
    for (std::uint32_t index : {0u, 718u, 1051u, 7655u, 7686u, 0x3FFFu, 0xA000u}) {
        EXPECT_FALSE(mips::is_breakpoint_register(index)) << index;
        EXPECT_EQ(failure_text([&] { mips::breakpoint_register_offset(index); }),
                  "No breakpoint register found for index " + std::to_string(index));
    }
}

// Splits an index back into its parts: 120 - 72 = 48 is select 1 and register 16. The guest copy
// of each case lies 359 higher, and cp0_index must undo the split.
TEST(MipsRegisterNamingTest, Cp0RegisterAndSelectOfAnIndex) {
    const struct {
        std::uint32_t index;
        std::uint32_t reg;
        std::uint32_t select;
    } cases[] = {{72, 0, 0}, {84, 12, 0}, {120, 16, 1}, {103, 31, 0}, {104, 0, 1}, {327, 31, 7}};
    for (const auto& c : cases) {
        const mips::cp0_location cp0 = mips::cp0_register(c.index);
        EXPECT_EQ(cp0.reg, c.reg);
        EXPECT_EQ(cp0.select, c.select);
        const mips::cp0_location guest = mips::guest_cp0_register(c.index + 359);
        EXPECT_EQ(guest.reg, c.reg);
        EXPECT_EQ(guest.select, c.select);
        EXPECT_EQ(mips::cp0_index(c.reg, c.select), c.index);
    }
    // 71 and 328 enclose the plain CP0 range 72 to 327, and 430 and 687 enclose the guest range
    // 431 to 686. The two functions do not accept each other's range, which the check of 431 below
    // shows from one side.
    for (std::uint32_t index : {0u, 71u, 328u, 430u, 687u}) {
        EXPECT_EQ(failure_text([&] { mips::cp0_register(index); }),
                  "Given idx is not a CP0 register.");
        EXPECT_EQ(failure_text([&] { mips::guest_cp0_register(index); }),
                  "Given idx is not a CP0 register.");
    }
    EXPECT_EQ(failure_text([&] { mips::cp0_register(431); }), "Given idx is not a CP0 register.");
}

// GNU objdump's MIPS disassembler as an independent source of the conventional register
// names: hand-encoded instructions go through it and the names it prints are compared with
// ours, through an alias table where the two conventions differ.
class ObjdumpComparison : public ::testing::Test {
protected:
    // A missing tool is a fatal failure, which leaves SetUp at once and keeps the test body from
    // running. TearDown still runs then, with dir_ empty.
    void SetUp() override {
        objdump_ = find_tool("mips-linux-gnu-objdump");
        if (objdump_.empty()) {
            GTEST_FAIL() << "mips-linux-gnu-objdump not found (Debian package "
                            "binutils-mips-linux-gnu); the comparison is skipped";
        }
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/mipsnames-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer. dir_ is
        // set only after it succeeds, so that TearDown never removes a directory that was not
        // created here.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!dir_.empty()) {
            // With an error code remove_all reports a failure without throwing, so leftovers in
            // the temporary directory do not fail a test.
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }

    // Searches the directories of PATH in order and returns the first executable match, or an
    // empty string. An empty entry in PATH means the current directory.
    static std::string find_tool(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::istringstream dirs(path ? path : "/usr/bin:/bin");
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        return {};
    }

    // The operand text of each instruction objdump prints for the big-endian words.
    std::vector<std::string> disassemble(const std::vector<std::uint32_t>& words,
                                         const std::string& machine, const std::string& options) {
        // The same file is overwritten by each call, so the directory holds the words of the
        // latest call only.
        const std::string file = dir_ + "/code.bin";
        {
            // The inner block closes the stream, and so flushes it, before objdump opens the file.
            std::ofstream out(file, std::ios::binary);
            for (std::uint32_t word : words) {
                // The highest byte is written first, whatever the host's byte order, to match the
                // -EB option below.
                const char bytes[] = {char(word >> 24), char(word >> 16), char(word >> 8),
                                      char(word)};
                out.write(bytes, 4);
            }
        }
        const std::string command = "'" + objdump_ + "' -D -b binary -EB -m " + machine + " -M " +
                                    options + " '" + file + "'";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            ADD_FAILURE() << "cannot run " << command;
            return {};
        }
        std::string output;
        char buffer[4096];
        // The output is read to its end before pclose, so objdump cannot block on a full pipe.
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, got);
        }
        const int status = pclose(pipe);
        // The exit status has a meaning only after a normal exit, so that is tested first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;
        // Instruction lines read "<address>:\t<word>\t<mnemonic>\t<operands>".
        std::vector<std::string> operands;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream split(line);
            for (std::string field; std::getline(split, field, '\t');) {
                fields.push_back(field);
            }
            // An instruction without operands has three fields and would be dropped, which would
            // shift the results against the words. The count check below reveals this; the
            // callers' encodings all have operands.
            if (fields.size() == 4 && !fields[0].empty() && fields[0].back() == ':') {
                operands.push_back(fields[3]);
            }
        }
        // A fatal assertion cannot be used in a function that returns a value, so the callers
        // assert the size again before they index the result.
        EXPECT_EQ(operands.size(), words.size()) << output;
        return operands;
    }

    std::string objdump_;
    std::string dir_;
};

TEST_F(ObjdumpComparison, ConventionalGeneralRegisterNames) {
    // lui $r, 0x1234 for every general register; objdump prints "<name>,0x1234".
    std::vector<std::uint32_t> code;
    for (std::uint32_t r = 0; r < 32; ++r) {
        // lui has its target register in bits 20-16, so register 29 gives 0x3C1D1234, and the text
        // before the comma is the register's name.
        code.push_back(0x3C000000u | r << 16 | 0x1234u);
    }
    // n32 and n64 share one set of names here, so each of the two objdump conventions is checked
    // against both kinds. The numeric and p kinds have no row.
    const struct {
        const char* gpr_names; // objdump's name of the convention
        abi::type kinds[2];
    } conventions[] = {
        {"32", {abi::o32, abi::o64}}, {"n32", {abi::n32, abi::n64}}, {"64", {abi::n32, abi::n64}}};
    for (const auto& convention : conventions) {
        const std::vector<std::string> printed =
            disassemble(code, "mips:isa64r2", std::string("gpr-names=") + convention.gpr_names);
        ASSERT_EQ(printed.size(), 32u);
        for (std::uint32_t r = 0; r < 32; ++r) {
            const std::string name = printed[r].substr(0, printed[r].find(','));
            // Checked in both directions: our display name must equal the printed one, and the
            // printed one must lead back to the register.
            for (abi::type kind : convention.kinds) {
                EXPECT_EQ(mips::register_display_name(kind, r), name)
                    << convention.gpr_names << " " << abi::name(kind);
                EXPECT_EQ(mips::register_index(kind, name), r) << name;
            }
        }
    }
}

TEST_F(ObjdumpComparison, Cp0RegisterAndSelectNames) {
    // mfc0 $t0, $R, S for every register and select, in index order.
    std::vector<std::uint32_t> code;
    // Select is the outer loop, so word number 32 * select + reg belongs to index 72 plus that
    // number, as the comparison loop relies on. For register 12, select 0, the word is 0x40086000.
    for (std::uint32_t select = 0; select < 8; ++select) {
        for (std::uint32_t reg = 0; reg < 32; ++reg) {
            code.push_back(0x40000000u | 8u << 16 | reg << 11 | select);
        }
    }
    const std::vector<std::string> printed =
        disassemble(code, "mips:isa32r2", "gpr-names=32,cp0-names=mips32r2");
    ASSERT_EQ(printed.size(), 256u);
    // Where objdump's name differs from ours; an empty text means that we give the register
    // no symbolic name, only cp0.R.S.
    const std::map<std::string, std::string> aliases = {
        {"c0_watchlo", "watchlo0"},
        {"c0_watchhi", "watchhi0"},
        {"c0_perfcnt", "perfctl0"},
        {"c0_perfcnt,1", "perfcnt0"},
        {"c0_perfcnt,2", "perfctl1"},
        {"c0_perfcnt,3", "perfcnt1"},
        {"c0_perfcnt,4", "perfctl2"},
        {"c0_perfcnt,5", "perfcnt2"},
        {"c0_perfcnt,6", "perfctl3"},
        {"c0_perfcnt,7", "perfcnt3"},
        {"c0_taglo", "itaglo"},
        {"c0_datalo", "idatalo"},
        {"c0_taglo1", "dtaglo"},
        {"c0_datalo1", "ddatalo"},
        {"c0_taglo2", "l23taglo"},
        {"c0_datalo2", "l23datalo"},
        {"c0_taglo3", ""},
        {"c0_datalo3", ""},
        {"c0_taghi", "itaghi"},
        {"c0_datahi", "idatahi"},
        {"c0_taghi1", "dtaghi"},
        {"c0_datahi1", "ddatahi"},
        {"c0_taghi2", ""},
        {"c0_datahi2", "l23datahi"},
        {"c0_taghi3", ""},
        {"c0_datahi3", ""},
        {"c0_usertracedata", "usertracedata1"},
        {"c0_tracebpc", "traceibpc"},
        {"c0_cacheerr,1", ""},
        {"c0_cacheerr,2", ""},
        {"c0_cacheerr,3", ""},
    };
    // Counts the registers compared by a symbolic name, so that the test cannot pass on numeric
    // forms alone.
    std::size_t symbolic = 0;
    for (std::uint32_t offset = 0; offset < 256; ++offset) {
        const std::uint32_t index = 72 + offset;
        const std::string numeric =
            "cp0." + std::to_string(offset % 32) + "." + std::to_string(offset / 32);
        // Cuts at the first comma only, which ends the target register. A second comma, as in
        // c0_watchlo,3, belongs to the name and has to stay.
        const std::string token = printed[offset].substr(printed[offset].find(',') + 1);
        SCOPED_TRACE(token + " / " + numeric);
        const names ours = mips::register_names(abi::o32, index);
        // The numeric form is the last name, also for registers that have a symbolic one.
        EXPECT_EQ(ours.back(), numeric);
        EXPECT_EQ(mips::cp0_register(index).reg, offset % 32);
        EXPECT_EQ(mips::cp0_register(index).select, offset / 32);
        if (token[0] == '$') {
            // Unnamed there: "$R" or "$R,S".
            const std::string expected = "$" + std::to_string(offset % 32) +
                                         (offset < 32 ? "" : "," + std::to_string(offset / 32));
            EXPECT_EQ(token, expected);
            // objdump offers no name to compare with, so just the numeric form and the coordinates
            // above are checked for this register.
            continue;
        }
        std::string expected;
        // The aliases must be tried before the general rule. That rule would turn c0_perfcnt,1
        // into perfcnt1, which is our name for select 3, while select 1 is perfcnt0.
        if (const auto alias = aliases.find(token); alias != aliases.end()) {
            expected = alias->second.empty() ? numeric : alias->second;
        } else {
            ASSERT_EQ(token.compare(0, 3, "c0_"), 0);
            // "c0_<name>" or "c0_<family>,<select>" as in c0_watchlo,3.
            const std::size_t comma = token.find(',');
            // Without a comma, comma - 3 is still a huge length, and substr stops at the end of
            // the token. With one, the select is appended directly, so c0_watchlo,3 becomes
            // watchlo3.
            expected = token.substr(3, comma - 3);
            if (comma != std::string::npos) {
                expected += token.substr(comma + 1);
            }
        }
        // Adds 1 when a symbolic name is expected and 0 for a numeric form.
        symbolic += expected != numeric;
        EXPECT_EQ(lower(mips::register_display_name(abi::numeric, index)), expected);
        EXPECT_EQ(mips::register_index(abi::numeric, expected), index);
    }
    EXPECT_GT(symbolic, 60u);
}

} // namespace
