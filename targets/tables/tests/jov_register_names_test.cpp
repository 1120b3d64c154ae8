/*
 * Checks the table that maps lowercase jov register names to descriptor indexes. Some tests walk
 * the entries to prove order, coverage and group sizes, and others look up single names, both
 * present and absent. The link to the descriptor table is the index alone, so renumbering
 * descriptors breaks the expectations here as well.
 */
#include "targets/korva_jov_register_tables.h"
#include "targets/register_descriptor_tables.h"
#include "targets/tables/tests/support/name_table_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using targets::register_name_table;

// Gives the matching entry, or null for an unknown name, which the last test relies on.
const targets::register_name_entry* find(const char* name) {
    return targets::jov_register_names().find(name);
}

TEST(JovRegisterNamesTest, SortedUniqueNamesOfTheAllowedCharacters) {
    const register_name_table table = targets::jov_register_names();
    // 2434 descriptors less the four unnamed rows 161 to 164 leave 2430 names.
    ASSERT_EQ(table.count, 2430u);
    test_support::expect_names_of_register_name_characters(table);
    test_support::expect_strictly_sorted(table);
}

TEST(JovRegisterNamesTest, EveryIndexButTheStackWindowHasExactlyOneName) {
    const register_name_table table = targets::jov_register_names();
    std::vector<int> names_of(2434, 0);
    for (std::size_t i = 0; i < table.count; ++i) {
        // Must stop the test, because the index is used on the next line to write into a vector of
        // 2434 counters.
        ASSERT_LT(table.first[i].index, 2434u) << table.first[i].name;
        ++names_of[table.first[i].index];
    }
    for (std::uint32_t index = 0; index < 2434; ++index) {
        // Demanding exactly one catches aliases as well as gaps: two names for one row would give
        // 2.
        EXPECT_EQ(names_of[index], index >= 161 && index <= 164 ? 0 : 1) << index;
    }
}

TEST(JovRegisterNamesTest, NamesSelectDescriptorsByPosition) {
    const register_name_table table = targets::jov_register_names();
    for (std::size_t i = 0; i < table.count; ++i) {
        const std::uint32_t index = table.first[i].index;
        // Guards the array access that follows it.
        ASSERT_LT(index, jov_register_descriptor_count) << table.first[i].name;
        EXPECT_EQ(jov_register_descriptors[index].idx, index) << table.first[i].name;
    }
}

TEST(JovRegisterNamesTest, RowsFallIntoTheirGroups) {
    const register_name_table table = targets::jov_register_names();
    std::size_t cp_copies = 0;
    std::size_t thread_copies = 0;
    std::size_t plain = 0;
    for (std::size_t i = 0; i < table.count; ++i) {
        const std::string name = table.first[i].name;
        const bool copy = name.find('.') != std::string::npos;
        // Both conditions are needed: cp_swp has the prefix but no dot and counts as plain, while
        // dp0.0 has a dot but no prefix and counts as a thread copy.
        if (copy && name.compare(0, 3, "cp_") == 0) {
            ++cp_copies;
        } else if (copy) {
            ++thread_copies;
        } else {
            ++plain;
        }
    }
    // Eight vector units with 134 window rows each give 1072, and with 137 rows each give 1096.
    // Together with the 262 plain names that makes the full 2430.
    EXPECT_EQ(cp_copies, 1072u);
    EXPECT_EQ(thread_copies, 1096u);
    EXPECT_EQ(plain, 137u + 125u);
}

// Most samples sit at the edges of groups, where a shifted run shows first: cp_mho.0 at 1441 is
// followed by cp_dp0.1 at 1442. Row 2380 is found as cp_vuen, although its descriptor is named
// CP.EN.
TEST(JovRegisterNamesTest, NamesGiveTheirIndexes) {
    const struct {
        const char* name;
        std::uint32_t index;
    } cases[] = {
        {"dp0", 0},
        {"ds3", 35},
        {"omul0r", 44},
        {"omul7i", 59},
        {"ocomb3i", 83},
        {"ocombnormeven0", 88},
        {"ofnsnorm3", 103},
        {"mod", 128},
        {"l3", 134},
        {"l1rtn", 135},
        {"l3rtn", 137},
        {"sho", 138},
        {"mho", 139},
        {"swp", 140},
        {"single_step", 160},
        {"stack_used", 165},
        {"stack_pc0", 167},
        {"stack_arg7", 182},
        {"stack_intstat", 196},
        {"stack_intstat7", 204},
        {"vuen", 209},
        {"dp0.0", 210},
        {"ai0.0", 330},
        {"l1.0", 342},
        {"sho.0", 345},
        {"mho.0", 346},
        {"ai0.7", 1289},
        {"mho.7", 1305},
        {"cp_swp", 1306},
        {"cp_pc", 1307},
        {"cp_dp0.0", 1308},
        {"cp_ai0.0", 1428},
        {"cp_l1r.0", 1437},
        {"cp_sho.0", 1440},
        {"cp_mho.0", 1441},
        {"cp_dp0.1", 1442},
        {"cp_ds0.1", 1474},
        {"cp_mho.7", 2379},
        {"cp_vuen", 2380},
        {"updateminmax", 2393},
        {"ap0base", 2394},
        {"ap7base", 2401},
        {"ap0loop", 2402},
        {"ap7mult", 2417},
        {"l1rlength", 2418},
        {"l3subused", 2429},
        {"ocombsum0r", 2430},
        {"ocombsum1i", 2433},
    };
    for (const auto& c : cases) {
        const auto* entry = find(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->index, c.index) << c.name;
    }
}

// Near misses of real names: a vector unit past 7, a missing or needless unit suffix, a number
// past the end of a run, and uppercase letters. The stack_ names include stack_arg_data, whose row
// 164 has a descriptor but no entry here.
TEST(JovRegisterNamesTest, NamesOutsideTheRulesAreAbsent) {
    for (const char* name : {"ai0.8", "cp_l1.0", "cp_l2.7", "cp_l3.0", "cp_dp0", "ap0base.0",
                             "stack_status", "stack_addr", "stack_pc_data", "stack_arg_data",
                             "cp.en", "AI0.7", "dp16", "stack_pc8", "cp_swp.0"}) {
        EXPECT_EQ(find(name), nullptr) << name;
    }
}

} // namespace
