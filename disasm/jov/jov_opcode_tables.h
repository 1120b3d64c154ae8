#pragma once

// The constant tables of the Jov decoder: one opcode table per generation of the core, the
// operand keyword tables they point into, and the register names of the register-list forms.
// All of it is built when the library is loaded and never changed.

#include <cstddef>
#include <cstdint>

namespace disasm {

// One row of an opcode table. The operand fields follow the opcode field without gaps; the
// keyword table of operand i is indexed by that operand's value, an empty string marking a value
// without meaning (null for an immediate and for the operands that the register-list code reads).
struct JovOpcodeEntry {
    const char* mnemonic;
    std::int32_t slot;
    std::uint32_t opcode;
    std::uint32_t opcode_width;
    std::uint32_t operand_count;
    std::uint32_t operand_widths[6];
    const char* const* operand_names[6];
    std::uint32_t flags;
    std::uint32_t reserved;
};

constexpr std::int32_t JovSlotCount = 13;
// The slot of the row that ends a table.
constexpr std::int32_t JovEndSlot = 13;
constexpr std::int32_t JovSlotPrildst = 0;
constexpr std::int32_t JovSlotPreadd = 2;
constexpr std::int32_t JovSlotScale = 5;
constexpr std::int32_t JovSlotLoop1 = 8;
constexpr std::int32_t JovSlotControl = 12;
constexpr int JovOpcodeTableCount = 6;

// The slot names, as the texts of unmatched fields name them.
extern const char* const JovSlotNames[JovSlotCount];

// The one mnemonic object of every idle row: empty, and distinct from every other string.
extern const char JovIdleMnemonic[];

// Table 1 (oldest core) to 6; the rows of a table end with the row of slot JovEndSlot.
const JovOpcodeEntry* JovOpcodeTable(int number);
// The number of rows of a table, its end row not counted.
std::size_t JovOpcodeTableRows(int number);

// The 31 names of the two-word register-list forms, by their tag (7, 15, 23 or 31); null for any
// other tag.
const char* const* JovShortRegisterNames(std::uint32_t tag);

// The name of bit n (0 to 31) of a long-form address-register mask (bit 31 only when the core
// has the VUEN register, else null) and of a data-register mask.
const char* JovAddressRegisterListName(unsigned bit, bool vuEnable);
const char* JovDataRegisterListName(unsigned bit);

} // namespace disasm
