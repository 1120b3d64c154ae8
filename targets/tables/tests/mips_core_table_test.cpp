/*
 * Checks the processor table and the company table: first the order of the processor rows, then
 * the rows of the company with id 1, then the remaining rows field by field, and last the company
 * ids. Processor rows are ordered by company id and processor id. Where company 1 repeats a
 * processor id, the order within the pair is checked too.
 */
#include "targets/mips_core_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>

namespace {

using targets::mips::company_table;
using targets::mips::company_table_size;
using targets::mips::core_table;
using targets::mips::core_table_row;
using targets::mips::core_table_size;

TEST(MipsCoreTableTest, RowsAreSortedAndRowsOfOneIdRequireMoreFirst) {
    ASSERT_EQ(core_table_size, 54u);
    for (std::size_t i = 1; i < core_table_size; ++i) {
        const core_table_row& a = core_table[i - 1];
        const core_table_row& b = core_table[i];
        // Equal ids may follow one another, hence LE rather than LT.
        EXPECT_LE(std::make_tuple(a.company_id, a.processor_id),
                  std::make_tuple(b.company_id, b.processor_id))
            << i;
        // Only company 1 is held to this: the two rows of company 3 with processor 4 both require
        // nothing and differ in highest_revision, 1 against 255.
        if (a.company_id == b.company_id && a.processor_id == b.processor_id && a.company_id == 1) {
            // The pair differs in what it requires, and the first requires more.
            EXPECT_GT(a.requires_fpu + a.requires_mmu, b.requires_fpu + b.requires_mmu) << i;
            EXPECT_EQ(a.highest_revision, b.highest_revision) << i;
        }
    }
}

TEST(MipsCoreTableTest, MakerRowsCoverTheMakersProcessorIds) {
    std::set<std::string> names;
    std::size_t maker_rows = 0;
    for (std::size_t i = 0; i < core_table_size; ++i) {
        const core_table_row& row = core_table[i];
        EXPECT_FALSE(std::string(row.name).empty()) << i;
        // insert gives false in second for a name seen before, so names are unique over the whole
        // table and can serve as the search key in the next test.
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        if (row.company_id != 1) {
            continue;
        }
        ++maker_rows;
        // maker_rows was just raised, so it equals i + 1 only as long as no other company's row
        // came before.
        EXPECT_EQ(i + 1, maker_rows) << "maker rows come first";
        EXPECT_GE(row.processor_id, 0x80u);
        EXPECT_LE(row.processor_id, 0xB2u);
        EXPECT_EQ(row.fourth_flag, 0);
    }
    // With the 8 rows of other companies in the next test this accounts for all 54.
    EXPECT_EQ(maker_rows, 46u);
    EXPECT_EQ(core_table[0].processor_id, 0x80u);
    EXPECT_EQ(core_table[45].processor_id, 0xB2u);
}

TEST(MipsCoreTableTest, NamedAndOtherCompaniesRows) {
    const struct {
        std::uint32_t company, processor, highest;
        const char* name;
        // An empty initialiser gives eight zeros, so such a row must have zero in each of its
        // codes.
        std::uint32_t codes[8];
    } expected[] = {
        {1, 0xA9, 255, "Pendrel", {2, 1, 2, 1, 0, 0, 0, 0}},
        {1, 0xB0, 255, "Pendrax", {2, 1, 2, 1, 0, 0, 0, 0}},
        {3, 0, 255, "Au1000", {}},
        {3, 1, 255, "Au1500", {}},
        {3, 2, 255, "Au1100", {}},
        {3, 3, 255, "Au1550", {}},
        {3, 4, 1, "Au1200", {}},
        {3, 4, 255, "Au1250", {}},
        {3, 5, 255, "Au1210", {}},
        {0xE1, 2, 255, "JZ4780", {}},
    };
    for (const auto& e : expected) {
        const core_table_row* found = nullptr;
        for (std::size_t i = 0; i < core_table_size; ++i) {
            if (std::string(core_table[i].name) == e.name) {
                found = &core_table[i];
            }
        }
        ASSERT_NE(found, nullptr) << e.name;
        EXPECT_EQ(found->company_id, e.company) << e.name;
        EXPECT_EQ(found->processor_id, e.processor) << e.name;
        EXPECT_EQ(found->highest_revision, e.highest) << e.name;
        // One sum checks four fields at once; with no negative values among them it is zero only
        // if each is.
        EXPECT_EQ(found->requires_fpu + found->requires_mmu + found->shared_cache_regs +
                      found->fourth_flag,
                  0)
            << e.name;
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(found->cache_register_codes[k], e.codes[k]) << e.name << " " << k;
        }
    }
    EXPECT_EQ(std::string(core_table[core_table_size - 1].name), "JZ4780");
}

TEST(MipsCoreTableTest, CompanyTable) {
    ASSERT_EQ(company_table_size, 15u);
    // Ids equal positions only up to 9; 0x0A, 0x0E and 0x0F are skipped, so a subscript cannot
    // stand in for an id beyond that.
    const std::uint32_t ids[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0B, 0x0C, 0x0D, 0x10, 0xE1};
    for (std::size_t i = 0; i < company_table_size; ++i) {
        EXPECT_EQ(company_table[i].company_id, ids[i]);
    }
    EXPECT_EQ(std::string(company_table[3].display_template),
              "Au1xxx(proc_id=$proc_id, revision=$revision)");
    EXPECT_EQ(targets::mips::listed_processor_id_count, 12u);
}

} // namespace
