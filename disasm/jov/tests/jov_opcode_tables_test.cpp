// The opcode tables' shape: the row counts of each generation, the end row, every slot's idle
// row at its all-ones value, operands that fit their slot, and a keyword for every value of every
// keyword operand (the sanitized tree sees a set shorter than its operand's width).

#include "disasm/jov/jov_opcode_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace disasm {
namespace {

TEST(JovOpcodeTables, RowsOfEachGeneration) {
    const std::size_t rows[JovOpcodeTableCount] = {183, 176, 188, 183, 182, 183};
    for (int table = 1; table <= JovOpcodeTableCount; ++table) {
        EXPECT_EQ(JovOpcodeTableRows(table), rows[table - 1]) << "table " << table;
        const JovOpcodeEntry& end = JovOpcodeTable(table)[JovOpcodeTableRows(table)];
        EXPECT_EQ(end.slot, JovEndSlot);
        EXPECT_EQ(end.mnemonic, nullptr);
        EXPECT_EQ(end.opcode_width, 0u);
    }
    EXPECT_EQ(JovOpcodeTable(0), nullptr);
    EXPECT_EQ(JovOpcodeTable(7), nullptr);
}

TEST(JovOpcodeTables, RowsFitTheirSlots) {
    const std::uint32_t slotWidths[JovSlotCount] = {20, 8, 16, 11, 6, 12, 4, 7, 2, 2, 2, 1, 5};
    for (int table = 1; table <= JovOpcodeTableCount; ++table) {
        const std::uint32_t controlWidth = table >= 5 ? 4 : 5;
        int idle[JovSlotCount] = {};
        for (const JovOpcodeEntry* row = JovOpcodeTable(table); row->slot != JovEndSlot; ++row) {
            ASSERT_GE(row->slot, 0);
            ASSERT_LT(row->slot, JovSlotCount);
            const std::uint32_t width =
                row->slot == JovSlotControl ? controlWidth : slotWidths[row->slot];
            const std::string name =
                std::string(row->mnemonic) + " of table " + std::to_string(table);
            EXPECT_EQ(row->reserved, 0u) << name;
            ASSERT_LE(row->operand_count, 6u) << name;
            ASSERT_LE(row->opcode_width, width) << name;
            EXPECT_LT(row->opcode, 1u << row->opcode_width) << name;
            if (row->mnemonic == JovIdleMnemonic) {
                ++idle[row->slot];
                EXPECT_EQ(row->opcode_width, width) << name;
                EXPECT_GE(row->opcode + 2, 1u << width) << name;
                continue;
            }
            EXPECT_NE(*row->mnemonic, '\0') << name;
            // The register-list rows' address-register keywords (AP0 to AP7) name only the low
            // values of their 16-bit field; their dedicated code reads the rest.
            const bool registerList = row->operand_count == 5 && row->operand_widths[4] == 32;
            std::uint32_t used = row->opcode_width;
            for (std::uint32_t i = 0; i < row->operand_count; ++i) {
                used += row->operand_widths[i];
                if (row->operand_names[i] != nullptr && !(registerList && i == 1)) {
                    ASSERT_LE(row->operand_widths[i], 6u) << name;
                    for (std::uint32_t v = 0; v < 1u << row->operand_widths[i]; ++v) {
                        EXPECT_NE(row->operand_names[i][v], nullptr) << name << " value " << v;
                    }
                }
            }
            if (!registerList) {
                EXPECT_LE(used, width) << name;
            }
        }
        for (int slot = 0; slot < JovSlotCount; ++slot) {
            EXPECT_EQ(idle[slot], slot == JovSlotControl && table <= 4 ? 2 : 1)
                << "idle rows of slot " << slot << " in table " << table;
        }
    }
}

} // namespace
} // namespace disasm
