#pragma once

// The MIPS32/MIPS64 opcode tree: the record every MIPS opcode table is an array of, the
// instruction classes that gate entries by release and extension, and the one walk from an
// instruction word to its entry. The tables are constant data, read by any number of threads.

#include "disasm/carbon_disassembler.h"

#include <cstdint>
#include <string>

namespace disasm {

// What an instruction entry names: appends the instruction's text (name is the entry's
// mnemonic), stores address + 4 in nextAddress and answers OK; or answers NO_INSTRUCTION for a
// field value it refuses, ERROR for an id it does not serve, leaving nextAddress alone. The
// encoding (the opcode text) is never written.
using OpcodeFormatterFunction = CarbonDisassemblerIF::Status(
    std::uint32_t id, std::uint32_t word, const char* name, std::uint64_t address,
    std::string& encoding, std::string& disassembly, std::uint64_t& nextAddress,
    CarbonDisassemblerModelIF& model);
using MipsInstructionFormatter = OpcodeFormatterFunction;
using OpcodeFormatter = OpcodeFormatterFunction*;

struct OpcodeEntry;

// A node's child table or an instruction's formatter; kind tells which one is held.
union OpcodeTarget {
    constexpr OpcodeTarget() : table(nullptr) {}
    constexpr OpcodeTarget(const OpcodeEntry* child) : table(child) {}
    constexpr OpcodeTarget(OpcodeFormatter format) : formatter(format) {}
    const OpcodeEntry* table;
    OpcodeFormatter formatter;
};

// One entry of an opcode table. A Subtable node's child has (mask >> shift) + 1 entries, a
// Conditional node's child 2; reserved entries have an empty mnemonic, id 0 and no target.
struct OpcodeEntry {
    std::uint32_t kind;
    // Instruction: the default mnemonic; node: a label that is never printed.
    const char* mnemonic;
    std::uint32_t id;
    OpcodeTarget next;
    std::uint32_t mask;
    std::uint8_t shift;
};

// The same record under the name the decoder's walkers use.
using MipsOpcodeTableEntry = OpcodeEntry;

// Entry kinds of the MIPS32/MIPS64 tree.
enum Mips32EntryKind : std::uint32_t {
    KindSubtable = 0,
    KindConditional = 1,
    KindMips32Base = 2,
    KindMips64Only = 3,
    KindMtAse = 4,
    KindSmartMipsAse = 5,
    KindDspAse = 6,
    KindDsp64Ase = 7,
    KindMips3dAse = 8,
    KindMsaAse = 9,
    KindRelease6 = 10,
    KindMips64Release6 = 11,
    KindReserved = 12,
    KindReservedToo = 13,
    KindDspRelease6 = 16,
    KindMacroAse = 17,
};

// Fields of the configuration word (the instruction-set mode word of the code): the ISA code in
// bits 31..24 and the extension flags in the low bits.
constexpr std::uint32_t Mips32IsaShift = 24;
constexpr std::uint32_t Mips32IsaAuto = 0;
constexpr std::uint32_t Mips32IsaR2 = 1;
constexpr std::uint32_t Mips32IsaMips64 = 2;
constexpr std::uint32_t Mips32IsaR6 = 6;
constexpr std::uint32_t Mips32IsaMips64R6 = 7;
constexpr std::uint32_t Mips32FlagMips3d = 0x01;
constexpr std::uint32_t Mips32FlagSmartMips = 0x02;
constexpr std::uint32_t Mips32FlagMt = 0x04;
constexpr std::uint32_t Mips32FlagDsp = 0x08;
constexpr std::uint32_t Mips32FlagMsa = 0x10;
constexpr std::uint32_t Mips32FlagMacro = 0x20;

// A coprocessor register: class (0 = coprocessor 0), number and select.
struct Cp0RegisterRef {
    std::uint8_t registerClass;
    std::uint8_t number;
    std::uint8_t select;
};

extern const Cp0RegisterRef Cp0Status;
extern const Cp0RegisterRef Cp0Epc;
extern const Cp0RegisterRef Cp0Depc;
extern const Cp0RegisterRef Cp0ErrorEpc;

// The primary table: 64 entries indexed by bits 31..26 of the word; the only way into the tree.
extern const OpcodeEntry* const Mips32OpcodeRoot;

// Whether an instruction entry of this kind is enabled under the configuration word; nodes and
// reserved kinds never are.
bool Mips32EntryEnabled(std::uint32_t kind, std::uint32_t config);

// Walk results besides 0.
constexpr int WalkNotDecodable = 1;
constexpr int WalkReserved = 2;
constexpr int WalkNoFormatter = 4;

// Walks word through the tree under config. Answers 0 with entry set to the enabled instruction
// entry; 1 when the entry is disabled or a child table is missing, 2 on a reserved encoding, 4
// for an instruction entry without a formatter or without a mnemonic (entry set to it).
int WalkMips32Opcode(std::uint32_t word, std::uint32_t config, const OpcodeEntry*& entry);

} // namespace disasm
