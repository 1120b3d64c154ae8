/*
 * Pins down how registers are numbered, named, sized and grouped into contexts for the abi kinds
 * that targets supports, and which error texts come back for the rest. Two kinds of check work
 * together: tables of literal cases fix exact names and numbers, while loops compare the index
 * list, the names per index and the reverse lookup with one another. Failing calls go through
 * expect_error, which compares the whole message, so a reworded error breaks these tests. Helpers
 * turn name tables and index runs into containers that can be compared directly. The tests share
 * no mutable state and can run in any order.
 */
#include "targets/register_naming.h"

#include "targets/korva_jov_register_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using targets::context_register_list;
using names = std::vector<std::string>;

constexpr targets::abi::type korva = targets::abi::korva;
constexpr targets::abi::type jov = targets::abi::jov;

// Fails both when action returns normally and when the text differs in even one character. Only
// std::runtime_error and types derived from it are caught; any other exception leaves the helper
// and fails the calling test.
void expect_error(const std::function<void()>& action, const std::string& text) {
    try {
        action();
        ADD_FAILURE() << "no error, expected: " << text;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

// Every lower-case name that a name table gives each index.
std::map<std::uint32_t, std::set<std::string>> names_by_index(targets::register_name_table t) {
    std::map<std::uint32_t, std::set<std::string>> result;
    for (std::size_t i = 0; i < t.count; ++i) {
        // Several rows may carry the same index, as with an alias and a numbered name, so each row
        // adds to a set instead of replacing the earlier name.
        result[t.first[i].index].insert(t.first[i].name);
    }
    return result;
}

// Gives the names the form that names_by_index holds, so that the two sets can be compared. Order
// is lost and names that differ only in case fall together, so callers check order and count
// separately.
std::set<std::string> lowered(const names& list) {
    std::set<std::string> result;
    for (const auto& name : list) {
        result.insert(zel::to_lower(name));
    }
    return result;
}

// Expands (first, last, size) runs into a context list.
context_register_list runs(std::initializer_list<std::array<std::uint32_t, 3>> list) {
    context_register_list result;
    for (const auto& run : list) {
        // The last index is included: {40, 41, 4} gives (40, 4) and (41, 4). Runs are appended in
        // the order listed, so a list may go down as well as up between runs.
        for (std::uint32_t index = run[0]; index <= run[1]; ++index) {
            result.emplace_back(index, run[2]);
        }
    }
    return result;
}

TEST(RegisterNamingTest, ToLowerAndSplitNames) {
    EXPECT_EQ(zel::to_lower("D0Re0 CP_OMUL0r.7"), "d0re0 cp_omul0r.7");
    EXPECT_EQ(zel::to_lower(""), "");
    // The escape ends before the x, which is no hex digit, so the text is the byte 0xC4 followed
    // by x. A byte outside ASCII has to come back unchanged, whatever letter it might be in some
    // code page.
    EXPECT_EQ(zel::to_lower("\xC4x"), "\xC4x");
    // Neighbouring, leading and trailing separators produce no empty names, so a text of nothing
    // but spaces gives an empty list. Each character of the separators text splits on its own, and
    // the case of the names is kept.
    const struct {
        const char* text;
        const char* separators;
        names expected;
    } cases[] = {
        {"A0StP A0.0", " ", {"A0StP", "A0.0"}},
        {"  a  b ", " ", {"a", "b"}},
        {"PC", " ", {"PC"}},
        {"", " ", {}},
        {"   ", " ", {}},
        {"a\tb\nc d", " \t\n", {"a", "b", "c", "d"}},
        {"a,,b;c", ",;", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(targets::split_names(c.text, c.separators), c.expected) << c.text;
    }
}

// Ties three views of the korva registers together: the sorted index list, the names per index and
// the lookup from name to index. A register added to one of them but not to the others fails here.
TEST(RegisterNamingTest, KorvaIndexNamesAgreeWithTheNameTable) {
    const auto table = names_by_index(targets::korva_register_names());
    const auto indexes = targets::register_indexes(korva);
    // The indexes run from 0 to 327 with gaps, so the count is below 328. Gaps at 42-47, 275-290,
    // 307-314 and 319 take out 6 + 16 + 8 + 1 = 31, and 328 - 31 = 297.
    ASSERT_EQ(indexes.size(), 297u);
    EXPECT_EQ(indexes.front(), 0u);
    EXPECT_EQ(indexes.back(), 327u);
    EXPECT_TRUE(std::is_sorted(indexes.begin(), indexes.end()));
    std::set<std::uint32_t> named;
    for (const auto& row : table) {
        named.insert(row.first);
    }
    // Equality in both directions: an index without a row in the name table fails, and so does a
    // row whose index is not listed. It also means that table.at below finds its key.
    EXPECT_EQ(std::set<std::uint32_t>(indexes.begin(), indexes.end()), named);
    for (std::uint32_t index : indexes) {
        const names list = targets::register_names(korva, index);
        EXPECT_EQ(lowered(list), table.at(index)) << index;
        // The set comparison hides repeats, so the count is compared too. A list that held one
        // name twice, or in two spellings, would pass the line above and fail here.
        EXPECT_EQ(list.size(), table.at(index).size()) << index;
        // The first name of a list is the preferred one, and both the plain and the display name
        // must be that one. The order within a list therefore matters, not just its content.
        EXPECT_EQ(targets::register_name(korva, index), list.front());
        EXPECT_EQ(targets::register_display_name(korva, index), list.front());
        // Every alias must lead back to the same index, not only the preferred name.
        for (const auto& name : list) {
            EXPECT_EQ(targets::register_index(korva, name), index) << name;
        }
    }
}

// Names come back in mixed case and in a fixed order, the descriptive one before the numbered one.
// Most numbered names count up with the index, as A0.0, A0.1 and A0.2 do at 48, 49 and 50, but
// TR.5 is at 38 and TR.6 at 37, so an index cannot be worked out from the number alone.
TEST(RegisterNamingTest, KorvaNamesKeepTheirCaseAndPreference) {
    const struct {
        std::uint32_t index;
        names expected;
    } cases[] = {
        {0, {"TXENABLE", "CT.0"}},
        {20, {"TXDEFR", "CT.20"}},
        {21, {"CT.21"}},
        {37, {"TXPOLLI", "TR.6"}},
        {38, {"TXGPIOI", "TR.5"}},
        {40, {"PC"}},
        {48, {"A0StP", "A0.0"}},
        {49, {"A0FrP", "A0.1"}},
        {50, {"A0.2"}},
        {65, {"A1LbP", "A1.1"}},
        {84, {"D0FrT", "D0.4"}},
        {85, {"D0.5"}},
        {116, {"D1RtP", "D1.4"}},
        {159, {"TF"}},
        {161, {"MAC0.0"}},
        {191, {"MAC1.7"}},
        {216, {"D0AR.0"}},
        {247, {"D1BWI.1"}},
        {252, {"GTEXEC", "TT.4"}},
        {262, {"CODEB3CTRL"}},
        {274, {"DATAW1DMASK1"}},
        {306, {"FX.15"}},
        {318, {"ACF3"}},
        {327, {"TAP_CTRL1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(targets::register_names(korva, c.index), c.expected) << c.index;
    }
}

TEST(RegisterNamingTest, KorvaLookupIgnoresCase) {
    const struct {
        const char* name;
        std::uint32_t index;
    } cases[] = {{"d0re0", 80}, {"D0RE0", 80}, {"D0Re0", 80},   {"TXDEFR", 20},
                 {"ct.20", 20}, {"Tr.5", 38},  {"gtexec", 252}, {"tt.4", 252}};
    for (const auto& c : cases) {
        EXPECT_EQ(targets::register_index(korva, c.name), c.index) << c.name;
    }
    // Numbering must stop at the end of a bank. D0Re0 is at 80, so counting on to d0.32 would give
    // 112, which is in the D1 bank, where D1.4 is at 116.
    expect_error([] { targets::register_index(korva, "d0.32"); },
                 "No register found with name 'd0.32'");
    // The message shows the name after it was lowered, not as the caller wrote it.
    expect_error([] { targets::register_index(korva, "TT.5"); },
                 "No register found with name 'tt.5'");
}

// Names come from scripts and hosts as counted texts; a NUL inside one must not let its first
// part match a register.
TEST(RegisterNamingTest, NamesWithANulInsideNameNoRegister) {
    using namespace std::string_literals;
    // The s suffix builds each string with its full length, so the NUL and what follows it are
    // kept. A plain literal would be cut at the NUL on its way into std::string, leaving names
    // such as pc that do exist.
    const struct {
        targets::abi::type kind;
        std::string name;
    } cases[] = {
        {korva, "pc\0x"s}, {korva, "D0Re0\0"s},           {jov, "pc\0pc"s},
        {jov, "cp_pc\0"s}, {targets::abi::o32, "sp\0x"s}, {targets::abi::numeric, "r5\0"s},
    };
    for (const auto& c : cases) {
        // Only the exception type is checked. The kind is printed on failure, since the name
        // itself would not show its NUL clearly.
        EXPECT_THROW(targets::register_index(c.kind, c.name), std::runtime_error) << c.kind;
    }
}

TEST(RegisterNamingTest, IndexesWithoutNames) {
    // These are the edges of the gaps in the korva numbering, then the first index after the last
    // register and the highest 32-bit value.
    for (std::uint32_t index : {42u, 47u, 275u, 290u, 307u, 314u, 319u, 328u, 0xFFFFFFFFu}) {
        expect_error([index] { targets::register_names(korva, index); },
                     "Invalid index " + std::to_string(index) + " in abi korva");
        expect_error([index] { targets::register_name(korva, index); },
                     "Invalid index " + std::to_string(index) + " in abi korva");
    }
    // Jov has no gaps, so the first index without a name is 2434, one past the last register.
    for (std::uint32_t index : {2434u, 5000u}) {
        expect_error([index] { targets::register_names(jov, index); },
                     "Invalid index " + std::to_string(index) + " in abi jov");
    }
    // Unlike the two functions above, the display name does not throw for an unknown index or kind
    // but gives a placeholder text. The index is printed in hex without padding, 42 as 0x2a and
    // 2434 as 0x982, while the kind stays decimal.
    const struct {
        targets::abi::type kind;
        std::uint32_t index;
        const char* text;
    } displays[] = {
        {korva, 42, "<reg:0x2a>"},
        {korva, 328, "<reg:0x148>"},
        {korva, 319, "<reg:0x13f>"},
        {jov, 2434, "<reg:0x982>"},
        {jov, 0xFFFFFFFF, "<reg:0xffffffff>"},
        {1, 31, "<bad abi:1 index:0x1f>"},
        {0, 0, "<bad abi:0 index:0x0>"},
        {13, 0xAB, "<bad abi:13 index:0xab>"},
    };
    for (const auto& c : displays) {
        EXPECT_EQ(targets::register_display_name(c.kind, c.index), c.text);
    }
}

// For kinds without a naming scheme, some queries have a neutral answer: no indexes, size 4, not
// floating point. The others throw.
TEST(RegisterNamingTest, KindsWithoutNaming) {
    for (targets::abi::type kind : {0u, 1u, 2u, 13u, 0xFFFFFFFFu}) {
        // The context errors name the abi, while the lookup errors print its number, so two
        // different expected texts are needed.
        const std::string abi_name = targets::abi::name(kind);
        const std::string value = std::to_string(kind);
        EXPECT_TRUE(targets::register_indexes(kind).empty());
        EXPECT_EQ(targets::register_size(kind, 7), 4u);
        EXPECT_FALSE(targets::is_floating_point_register(kind, 32));
        expect_error([kind] { targets::context_number(kind, "general"); },
                     "No context support for abi " + abi_name);
        expect_error([kind] { targets::context_registers(kind, "general"); },
                     "No context support for abi " + abi_name);
        expect_error([kind] { targets::context_name(kind, 0, 4); },
                     "No context support for abi " + abi_name);
        // PC keeps its capitals in this message, unlike in the message for an unknown name under
        // korva, where the lowered name appears.
        expect_error([kind] { targets::register_index(kind, "PC"); },
                     "Cannot lookup register name PC for abi " + value);
        expect_error([kind] { targets::register_names(kind, 5); },
                     "Cannot get register names for 5 for abi " + value);
        expect_error([kind] { targets::register_name(kind, 5); },
                     "Cannot get register names for 5 for abi " + value);
    }
    // The loop takes its abi name from the library, so a wrong name would match itself there. This
    // line checks one name as literal text.
    expect_error([] { targets::context_number(1, "general"); },
                 "No context support for abi sh_hitachi");
}

// The order of the registers within a context is part of what is checked: general starts with
// 80-143, goes back to 48-79 and ends with 40-41. Sorting such a list would break the comparison.
TEST(RegisterNamingTest, KorvaContexts) {
    const struct {
        const char* name;
        std::uint32_t number;
        context_register_list registers;
    } cases[] = {
        {"general", 0, runs({{80, 143, 4}, {48, 79, 4}, {40, 41, 4}})},
        {"config", 8, runs({{0, 39, 4}})},
        {"dsp_accumulators", 5, runs({{160, 191, 4}})},
        {"dsp_extension", 9, runs({{216, 247, 4}, {144, 159, 4}})},
        {"hardbreak", 2, runs({{263, 274, 4}, {255, 262, 4}})},
        {"floating_point", 1, runs({{291, 306, 4}})},
    };
    // Counts written out by hand as a check on the runs above, so that a mistyped bound is
    // noticed. For general it is 64 + 32 + 2 = 98, for hardbreak 12 + 8 = 20. The entries follow
    // the order of cases.
    const std::size_t sizes[] = {98, 40, 32, 48, 20, 16};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(targets::context_number(korva, c.name), c.number);
        EXPECT_EQ(targets::context_registers(korva, c.name), c.registers) << c.name;
        EXPECT_EQ(c.registers.size(), sizes[i]);
        // The size 1234 fits none of the contexts, which shows that korva picks the name by number
        // alone.
        EXPECT_EQ(targets::context_name(korva, c.number, 1234), c.name);
    }
    // Starts with a space because it is appended straight after the rejected name.
    const std::string valid =
        " valid contexts are general, config, dsp_accumulators, dsp_extension, hardbreak, "
        "floating_point";
    // Context names are matched exactly, unlike register names: a capital or a trailing space is
    // enough to be refused. The name static_config exists, but only under jov.
    for (const char* name : {"General", "static_config", "", "general "}) {
        expect_error([name] { targets::context_number(korva, name); },
                     std::string("Invalid context ") + name + valid);
        expect_error([name] { targets::context_registers(korva, name); },
                     std::string("Invalid context ") + name + valid);
    }
    // The size plays no part in the choice for korva, yet the message repeats it.
    expect_error([] { targets::context_name(korva, 3, 64); },
                 "No known context with number/size 3/64");
    expect_error([] { targets::context_name(korva, 10, 0); },
                 "No known context with number/size 10/0");
}

// The lists leave out some registers, such as 88-91 and 196, and do not follow index order
// throughout. In general, 92-103 come before 84-87, and in static_config 153-154 come before
// 151-152.
TEST(RegisterNamingTest, JovContexts) {
    const context_register_list general =
        runs({{0, 31, 4}, {32, 35, 1}, {36, 83, 4}, {92, 103, 4}, {84, 87, 4}, {104, 146, 4}});
    const context_register_list hardbreak = runs({{159, 159, 4}, {193, 195, 4}});
    const context_register_list static_config =
        runs({{147, 150, 4}, {153, 154, 4}, {151, 152, 4}, {155, 158, 4}, {183, 192, 4}});
    // From 167 on, two banks of eight are interleaved: each register from 167 to 174 is followed
    // by the one eight places higher, so 167 is followed by 175 and 168 by 176. The first two
    // entries are two bytes wide, the rest four.
    const context_register_list callstack = runs({{165, 166, 2},
                                                  {167, 167, 4},
                                                  {175, 175, 4},
                                                  {168, 168, 4},
                                                  {176, 176, 4},
                                                  {169, 169, 4},
                                                  {177, 177, 4},
                                                  {170, 170, 4},
                                                  {178, 178, 4},
                                                  {171, 171, 4},
                                                  {179, 179, 4},
                                                  {172, 172, 4},
                                                  {180, 180, 4},
                                                  {173, 173, 4},
                                                  {181, 181, 4},
                                                  {174, 174, 4},
                                                  {182, 182, 4},
                                                  {197, 204, 4}});
    // Checks the hand-written runs themselves: 32 + 4 + 48 + 12 + 4 + 43 = 143 for general and 2 +
    // 16 + 8 = 26 for callstack.
    EXPECT_EQ(general.size(), 143u);
    EXPECT_EQ(static_config.size(), 22u);
    EXPECT_EQ(callstack.size(), 26u);
    EXPECT_EQ(targets::context_registers(jov, "general"), general);
    EXPECT_EQ(targets::context_registers(jov, "hardbreak"), hardbreak);
    EXPECT_EQ(targets::context_registers(jov, "static_config"), static_config);
    EXPECT_EQ(targets::context_registers(jov, "callstack"), callstack);
    const std::map<std::string, std::uint32_t> numbers = {
        {"general", 0}, {"hardbreak", 2}, {"static_config", 10}, {"callstack", 11}};
    for (const auto& n : numbers) {
        EXPECT_EQ(targets::context_number(jov, n.first), n.second);
        EXPECT_EQ(targets::context_name(jov, n.second, 0), n.first);
    }
    // Every context's sizes are the registers' own sizes.
    for (const auto& n : numbers) {
        for (const auto& entry : targets::context_registers(jov, n.first)) {
            EXPECT_EQ(entry.second, targets::register_size(jov, entry.first)) << entry.first;
        }
    }
    const std::string valid = " valid contexts are general, hardbreak, static_config, callstack";
    expect_error([] { targets::context_number(jov, "config"); }, "Invalid context config" + valid);
    expect_error([] { targets::context_registers(jov, "floating_point"); },
                 "Invalid context floating_point" + valid);
    // Numbers 1, 5, 8 and 9 belong to korva contexts, so the numbers of one kind must not be
    // accepted for the other. 12 is one past callstack.
    for (std::uint32_t number : {1u, 5u, 8u, 9u, 12u}) {
        expect_error([number] { targets::context_name(jov, number, 7); },
                     "No known context with number/size " + std::to_string(number) + "/7");
    }
}

// The reverse of the context lists: from a register to the context that holds it. The ranges here
// have to be changed together with the runs in JovContexts.
TEST(RegisterNamingTest, JovContextOfRegister) {
    // Runs past the last register, 2433, on purpose. Beyond the end, and for 88-91, 160-164, 196
    // and everything from 205 up, the result is an empty text and not an error.
    for (std::uint32_t index = 0; index < 2500; ++index) {
        std::string expected;
        if (index <= 87 || (index >= 92 && index <= 146)) {
            expected = "general";
        } else if ((index >= 147 && index <= 158) || (index >= 183 && index <= 192)) {
            expected = "static_config";
        } else if (index == 159 || (index >= 193 && index <= 195)) {
            expected = "hardbreak";
        } else if ((index >= 165 && index <= 182) || (index >= 197 && index <= 204)) {
            expected = "callstack";
        }
        EXPECT_EQ(targets::jov::context_of_register(index), expected) << index;
    }
}

TEST(RegisterNamingTest, JovIndexNamesFollowTheNameTable) {
    const auto indexes = targets::register_indexes(jov);
    ASSERT_EQ(indexes.size(), 2434u);
    // Requires the indexes to be exactly 0 to 2433 in order. Later loops rely on this when they
    // count up to 2434 instead of walking the list.
    for (std::uint32_t i = 0; i < indexes.size(); ++i) {
        ASSERT_EQ(indexes[i], i);
    }
    const auto table = names_by_index(targets::jov_register_names());
    // Registers whose listed name cannot be looked up. For 161-164 that is the STACK_ name, and
    // for 2380 it is CP.EN, which is found as cp_vuen instead. They are left out of the comparison
    // with the name table but must still have exactly one listed name.
    const std::set<std::uint32_t> listed_only = {161, 162, 163, 164, 2380};
    std::size_t with_lower_case = 0;
    for (std::uint32_t index = 0; index < 2434; ++index) {
        const names list = targets::register_names(jov, index);
        // Stops the test if a list is empty, because front() is called on it below.
        ASSERT_EQ(list.size(), 1u) << index;
        if (listed_only.count(index) == 0) {
            EXPECT_EQ(lowered(list), table.at(index)) << index;
            EXPECT_EQ(targets::register_index(jov, list.front()), index) << list.front();
        }
        // Counts names that hold both cases: the first condition finds a capital, the second a
        // small letter.
        if (zel::to_lower(list.front()) != list.front() &&
            list.front().find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
            ++with_lower_case;
        }
    }
    // The r and i of OMUL, OACC and OCOMB: 40 registers, plain and in 16 copies.
    EXPECT_EQ(with_lower_case, 40u * 17u);
}

// Copies of a register set lie at fixed distances, which the cases sample. OMUL0r is at 44, so its
// plain copy 0 at 254 puts the start of that set at 210, and CP_OMUL0r.0 at 1352 is 1308 + 44. The
// eight cp_ copies of 134 registers end just before 1308 + 134 * 8 = 2380, where CP.EN stands.
TEST(RegisterNamingTest, JovListedNames) {
    const struct {
        std::uint32_t index;
        const char* name;
    } cases[] = {
        {0, "DP0"},
        {44, "OMUL0r"},
        {59, "OMUL7i"},
        {75, "OACC7i"},
        {76, "OCOMB0r"},
        {84, "OCOMBNORM0"},
        {88, "OCOMBNORMEVEN0"},
        {138, "SHO"},
        {161, "STACK_STATUS"},
        {162, "STACK_ADDR"},
        {163, "STACK_PC_DATA"},
        {164, "STACK_ARG_DATA"},
        {165, "STACK_USED"},
        {254, "OMUL0r.0"},
        {345, "SHO.0"},
        {1289, "AI0.7"},
        {1306, "CP_SWP"},
        {1308, "CP_DP0.0"},
        {1352, "CP_OMUL0r.0"},
        {2380, "CP.EN"},
        {2381, "FRACOFFSETQ1516"},
        {2394, "AP0BASE"},
        {2430, "OCOMBSUM0R"},
        {2433, "OCOMBSUM1I"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(targets::register_name(jov, c.index), c.name) << c.index;
        EXPECT_EQ(targets::register_display_name(jov, c.index), c.name) << c.index;
    }
    // CP_OCOMB3i of copy 5: cp_ocomb3i sits at position 83 of the cp_ set.
    EXPECT_EQ(targets::register_name(jov, 1308 + 134 * 5 + 83), "CP_OCOMB3i.5");
    // The lookup name of this register differs from the listed name CP.EN, so the round trip
    // through names does not work for it, as the next error shows.
    EXPECT_EQ(targets::register_index(jov, "cp_vuen"), 2380u);
    EXPECT_EQ(targets::register_index(jov, "AI0.7"), 1289u);
    EXPECT_EQ(targets::register_index(jov, "Sho"), 138u);
    expect_error([] { targets::register_index(jov, "CP.EN"); },
                 "No register found with name 'cp.en'");
    expect_error([] { targets::register_index(jov, "STACK_STATUS"); },
                 "No register found with name 'stack_status'");
    // Copies are numbered from 0 to 7, so .8 is the first suffix that must fail.
    expect_error([] { targets::register_index(jov, "ai0.8"); },
                 "No register found with name 'ai0.8'");
}

TEST(RegisterNamingTest, JovRegisterSizes) {
    // The cases sit on both sides of the points where the size changes. The one-byte runs repeat
    // with the copies: 242 and 379 are 137 apart, 1340 and 1474 are 134 apart. Index 2434 is no
    // register, but its size is still 4 and not an error.
    const struct {
        std::uint32_t index;
        std::uint32_t size;
    } cases[] = {{31, 4},   {32, 1},   {35, 1},   {36, 4},   {165, 2},  {166, 2},
                 {167, 4},  {241, 4},  {242, 1},  {245, 1},  {379, 1},  {1201, 1},
                 {1204, 1}, {1205, 4}, {1339, 4}, {1340, 1}, {1343, 1}, {1473, 4},
                 {1474, 1}, {2278, 1}, {2281, 1}, {2282, 4}, {2433, 4}, {2434, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(targets::register_size(jov, c.index), c.size) << c.index;
    }
    // One byte exactly for the DS registers, by name.
    for (std::uint32_t index = 0; index < 2434; ++index) {
        // Lowering the name first lets one prefix test cover DS and CP_DS names in their plain
        // form and in their copies. compare with a length is fine for names shorter than the
        // prefix, as it simply uses what is there.
        const std::string name = zel::to_lower(targets::register_name(jov, index));
        const bool ds = name.compare(0, 2, "ds") == 0 || name.compare(0, 5, "cp_ds") == 0;
        const std::uint32_t expected = ds ? 1 : (index == 165 || index == 166 ? 2 : 4);
        EXPECT_EQ(targets::register_size(jov, index), expected) << name;
    }
}

TEST(RegisterNamingTest, SizesAndFloatingPointOfKorvaAndMips) {
    for (std::uint32_t index : {0u, 40u, 291u, 327u, 5000u}) {
        EXPECT_EQ(targets::register_size(korva, index), 4u);
    }
    // Korva has one floating point range, 291-306, and the kinds from 4 to 11 have two, 32-63 and
    // 335-366. The cases test the edges of each, and that no range leaks into another kind: 32 is
    // false for korva and 291 is false for kind 8.
    const struct {
        targets::abi::type kind;
        std::uint32_t index;
        bool floating_point;
    } cases[] = {
        {korva, 290, false}, {korva, 291, true}, {korva, 306, true}, {korva, 307, false},
        {korva, 32, false},  {jov, 32, false},   {jov, 291, false},  {6, 31, false},
        {6, 32, true},       {9, 63, true},      {4, 64, false},     {11, 334, false},
        {5, 335, true},      {10, 366, true},    {7, 367, false},    {8, 291, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(targets::is_floating_point_register(c.kind, c.index), c.floating_point)
            << c.kind << " " << c.index;
    }
    // Register 367 lies just past the second floating point range and is 16 bytes wide. Register 2
    // shows that the width also depends on the kind, 8 bytes for 9 and 4 for 6.
    EXPECT_EQ(targets::register_size(6, 367), 16u);
    EXPECT_EQ(targets::register_size(9, 2), 8u);
    EXPECT_EQ(targets::register_size(6, 2), 4u);
}

TEST(RegisterNamingTest, MipsKindsGoToTheMipsScheme) {
    EXPECT_EQ(targets::register_display_name(6, 29), "sp");
    // The outer parentheses are needed because the preprocessor does not treat braces as grouping
    // and would split the macro argument at the comma.
    EXPECT_EQ(targets::register_names(6, 29), (names{"sp", "r29"}));
    EXPECT_EQ(targets::register_name(6, 84), "Status");
    // The same register has another preferred name under another kind: r29 here, sp under kind 6.
    EXPECT_EQ(targets::register_display_name(4, 29), "r29");
    // The same index makes register_names throw below, where it is printed in decimal as 12288.
    EXPECT_EQ(targets::register_display_name(10, 0x3000), "<reg:0x3000>");
    // Names reach the scheme in lower case.
    EXPECT_EQ(targets::register_index(6, "SP"), 29u);
    EXPECT_EQ(targets::register_index(9, "Status"), 84u);
    expect_error([] { targets::register_names(11, 0x3000); },
                 "index out of range 12288 in abi p64");
    EXPECT_EQ(targets::context_number(6, "general"), 0u);
    const context_register_list general = targets::context_registers(9, "general");
    ASSERT_EQ(general.size(), 39u);
    EXPECT_EQ(general.front(), std::make_pair(0u, 8u));
    // Here, unlike for korva, the size counts: number 1 with 148 has a name, and number 1 with 150
    // has none.
    EXPECT_EQ(targets::context_name(6, 1, 148), "floating_point_single");
    expect_error([] { targets::context_name(6, 1, 150); },
                 "No known context with number/size 1/150");
    const auto indexes = targets::register_indexes(6);
    EXPECT_FALSE(indexes.empty());
    EXPECT_EQ(indexes, targets::register_indexes(11));
}

} // namespace
