// The MIPS16e and MIPS16e2 opcode tables as constant data, after the published opcode maps: the
// major-opcode root with its minor tables, and behind EXTEND a second major-opcode table with the
// extended forms and the MIPS16e2 additions. RRIA, SVRS and I64 serve the 16-bit and the extended
// walk alike.

#include "disasm/mips16e/mips16e_opcode_table.h"
#include "disasm/mips32_opcode_build.h"

namespace disasm {
namespace {

using mips32_build::At;
using mips32_build::Node;
using mips32_build::Table;

// The filler for unused slots. Its kind makes the walk answer WalkReserved before it looks at the
// class or the formatter, so the entry needs no target.
constexpr OpcodeEntry Reserved16() {
    return {KindMips16eReserved, "", 0, OpcodeTarget(), 0, 0};
}

// N must be two to the power of the selector's width, 8 for bits 7..5 or 32 for bits 4..0, because
// the walk indexes a child table without a bound check. The filler also matters: a zeroed slot
// would have kind 0 and read as a Subtable node.
template <std::size_t N>
constexpr std::array<OpcodeEntry, N> Table16(std::initializer_list<mips32_build::Slot> slots) {
    return Table<N>(slots, Reserved16());
}

// An instruction entry: class, mnemonic, id and the formatter its tag names.
constexpr OpcodeEntry E(std::uint32_t kind, const char* mnemonic, std::uint32_t id,
                        OpcodeFormatter formatter) {
    // Mask and shift stay 0, since the walk reads them from Subtable nodes alone.
    return {kind, mnemonic, id, OpcodeTarget(formatter), 0, 0};
}

constexpr std::uint32_t B = KindMips16eBase;
// The class check treats W like B, so 64-bit instructions such as daddu are found under both ISA
// codes. The letter records the difference but does not gate on it.
constexpr std::uint32_t W = KindMips16e64Bit;
constexpr std::uint32_t E2 = KindMips16e2Only;
constexpr OpcodeFormatter S = FormatMips16Shift;
constexpr OpcodeFormatter Br = FormatMips16Branch;
constexpr OpcodeFormatter JX = FormatMips16Jal;
constexpr OpcodeFormatter I = FormatMips16Immediate;
constexpr OpcodeFormatter R = FormatMips16Register;
constexpr OpcodeFormatter X = FormatMips16Extended;

// Bit 26 of the 32-bit word selects: 0x18000000 has it clear and is jal, 0x1c000000 has it set and
// is jalx.
constexpr auto Jalx = Table16<2>({At(0, E(B, "jal", 44, JX)), At(1, E(B, "jalx", 47, JX))});
constexpr auto Shift = Table16<4>({At(0, E(B, "sll", 52, S)), At(1, E(W, "dsll", 72, S)),
                                   At(2, E(B, "srl", 54, S)), At(3, E(B, "sra", 50, S))});
// Bit 4 lies in the low halfword of the walked bits whether or not a prefix stands above it. That
// is why one table can serve both walks; Svrs (bit 7) and I64 (bits 10..8) rely on the same fact.
constexpr auto Rria = Table16<2>({At(0, E(B, "addiu", 11, R)), At(1, E(W, "daddiu", 74, R))});
constexpr auto Svrs = Table16<2>({At(0, E(B, "restore", 9, R)), At(1, E(B, "save", 10, R))});
// Slots 5 and 7 are two forms of move with different ids: 0x65db has index 5 and prints "move
// $30,v1", 0x6759 has index 7 and prints "move v0,t9". Slot 6 is reserved.
constexpr auto I8 =
    Table16<8>({At(0, E(B, "bteqz", 42, I)), At(1, E(B, "btnez", 43, I)), At(2, E(B, "sw", 63, I)),
                At(3, E(B, "addiu", 64, I)), At(4, Node("SVRS", Svrs.data(), 7, 7)),
                At(5, E(B, "move", 66, R)), At(7, E(B, "move", 65, R))});
constexpr auto Rrr = Table16<4>({At(0, E(W, "daddu", 75, S)), At(1, E(B, "addu", 16, S)),
                                 At(2, E(W, "dsubu", 76, S)), At(3, E(B, "subu", 27, S))});
// Indexed by bits 7..5. Slot 4 holds the mnemonic jr, yet the decoder test expects "jrc a1" for
// 0xed80, so the printed name does not come from this entry alone; the id 69 tells it from the
// other jr forms.
constexpr auto Jalrc =
    Table16<8>({At(0, E(B, "jr", 67, R)), At(1, E(B, "jr", 68, R)), At(2, E(B, "jalr", 45, R)),
                At(4, E(B, "jr", 69, R)), At(5, E(B, "jrc", 70, R)), At(6, E(B, "jalrc", 46, R))});
constexpr auto Cnvt =
    Table16<8>({At(0, E(B, "zeb", 29, R)), At(1, E(B, "zeh", 30, R)), At(2, E(W, "zew", 97, R)),
                At(4, E(B, "seb", 23, R)), At(5, E(B, "seh", 24, R)), At(6, E(W, "sew", 96, R))});
constexpr auto Rr = Table16<32>({
    At(0, Node("JALRC", Jalrc.data(), 7, 5)),
    At(1, E(B, "sdbbp", 71, R)),
    At(2, E(B, "slt", 25, R)),
    At(3, E(B, "sltu", 26, R)),
    At(4, E(B, "sllv", 53, R)),
    At(5, E(B, "break", 31, R)),
    At(6, E(B, "srlv", 55, R)),
    At(7, E(B, "srav", 51, R)),
    At(8, E(W, "dsrl", 85, R)),
    At(10, E(B, "cmp", 18, R)),
    At(11, E(B, "neg", 20, R)),
    At(12, E(B, "and", 17, R)),
    At(13, E(B, "or", 22, R)),
    At(14, E(B, "xor", 28, R)),
    At(15, E(B, "not", 21, R)),
    At(16, E(B, "mfhi", 35, R)),
    At(17, Node("CNVT", Cnvt.data(), 7, 5)),
    At(18, E(B, "mflo", 36, R)),
    At(19, E(W, "dsra", 81, R)),
    At(20, E(W, "dsllv", 82, R)),
    At(22, E(W, "dsrlv", 83, R)),
    At(23, E(W, "dsrav", 84, R)),
    At(24, E(B, "mult", 37, R)),
    At(25, E(B, "multu", 38, R)),
    At(26, E(B, "div", 33, R)),
    At(27, E(B, "divu", 34, R)),
    At(28, E(W, "dmult", 77, R)),
    At(29, E(W, "dmultu", 78, R)),
    At(30, E(W, "ddiv", 79, R)),
    At(31, E(W, "ddivu", 80, R)),
});
constexpr auto I64 = Table16<8>({At(0, E(W, "ld", 89, R)), At(1, E(W, "sd", 93, R)),
                                 At(2, E(W, "sd", 94, I)), At(3, E(W, "daddiu", 73, I)),
                                 At(4, E(W, "ld", 92, R)), At(5, E(W, "daddiu", 86, R)),
                                 At(6, E(W, "daddiu", 87, R)), At(7, E(W, "daddiu", 88, R))});

// Behind EXTEND.
constexpr auto Addiusp = Table16<8>({At(0, E(B, "addiu", 57, I)), At(1, E(E2, "addiu", 104, I))});
// Three selections lead here: major 6, bits 1..0 equal to 0, then bits 4..2. For 0xf01f3084 the
// low byte 0x84 gives 0 and then 1, which is ins. With bits 4..2 zero the plain extended sll
// remains.
constexpr auto ShiftSll =
    Table16<8>({At(0, E(B, "sll", 52, S)), At(1, E(E2, "ins", 98, S)), At(2, E(E2, "ext", 99, S)),
                At(3, E(E2, "rdhwr", 100, S)), At(4, E(E2, "ehb", 101, S)),
                At(5, E(E2, "sync", 102, S)), At(6, E(E2, "pause", 103, S))});
constexpr auto ShiftSrl = Table16<8>({At(0, E(B, "srl", 54, S)), At(1, E(E2, "movz", 133, S)),
                                      At(2, E(E2, "movn", 134, S)), At(5, E(E2, "movtz", 135, S)),
                                      At(6, E(E2, "movtn", 136, S))});
constexpr auto ShiftExtended =
    Table16<4>({At(0, Node("SHIFT", ShiftSll.data(), 4, 2)), At(1, E(W, "dsll", 72, S)),
                At(2, Node("SHIFT", ShiftSrl.data(), 4, 2)), At(3, E(B, "sra", 50, S))});
constexpr auto Clrbit = Table16<32>(
    {At(0, E(E2, "dvpe", 127, X)), At(1, E(E2, "dmt", 131, X)), At(12, E(E2, "di", 123, X))});
constexpr auto Setbit = Table16<32>(
    {At(0, E(E2, "evpe", 125, X)), At(1, E(E2, "emt", 129, X)), At(12, E(E2, "ei", 121, X))});
// The NORES tables repeat the slots of Clrbit and Setbit under ids of their own, so the id alone
// tells a formatter which of the two forms was encoded.
constexpr auto ClrbitNores = Table16<32>(
    {At(0, E(E2, "dvpe", 128, X)), At(1, E(E2, "dmt", 132, X)), At(12, E(E2, "di", 124, X))});
constexpr auto SetbitNores = Table16<32>(
    {At(0, E(E2, "evpe", 126, X)), At(1, E(E2, "emt", 130, X)), At(12, E(E2, "ei", 122, X))});
// Indexed by bits 20..16, the low five bits of the prefix, so this selector reads the first
// halfword again after two taken from the second. 0xf006670c gives 6 here, then 12 from bits 4..0,
// and ends at di. The select field above (bits 23..21) plays no part in the walk.
constexpr auto Movr32 = Table16<32>({At(0, E(E2, "mfc0", 119, X)), At(1, E(E2, "mtc0", 120, X)),
                                     At(2, Node("CLRBIT", Clrbit.data(), 4, 0)),
                                     At(3, Node("SETBIT", Setbit.data(), 4, 0)),
                                     At(6, Node("CLRBIT_NORES", ClrbitNores.data(), 4, 0)),
                                     At(7, Node("SETBIT_NORES", SetbitNores.data(), 4, 0))});
// Differs from I8 in two slots: 5, a move there, is reserved here, and 7 leads on to Movr32
// instead of being a move.
constexpr auto I8Extended =
    Table16<8>({At(0, E(B, "bteqz", 42, I)), At(1, E(B, "btnez", 43, I)), At(2, E(B, "sw", 63, I)),
                At(3, E(B, "addiu", 64, I)), At(4, Node("SVRS", Svrs.data(), 7, 7)),
                At(7, Node("MOVR32", Movr32.data(), 20, 16))});
constexpr auto Li =
    Table16<8>({At(0, E(B, "li", 13, I)), At(1, E(E2, "lui", 105, I)), At(2, E(E2, "ori", 106, I)),
                At(3, E(E2, "andi", 137, I)), At(4, E(E2, "xori", 138, I))});
// Slot 7 says lwl, but the test pair f1f1 90fd, whose bits 7..5 are 7, prints as lwr. Both names
// share id 139, so the choice is left to the formatter.
constexpr auto Lwsp = Table16<8>({At(0, E(B, "lw", 60, I)), At(1, E(E2, "lw", 107, I)),
                                  At(2, E(E2, "lh", 108, I)), At(3, E(E2, "lb", 109, I)),
                                  At(4, E(E2, "lhu", 110, I)), At(5, E(E2, "lbu", 111, I)),
                                  At(6, E(E2, "ll", 112, I)), At(7, E(E2, "lwl", 139, I))});
constexpr auto Swsp = Table16<8>({At(0, E(B, "sw", 62, I)), At(1, E(E2, "sw", 114, I)),
                                  At(2, E(E2, "sh", 115, I)), At(3, E(E2, "sb", 116, I)),
                                  At(4, E(E2, "pref", 117, I)), At(5, E(E2, "cache", 118, I)),
                                  At(6, E(E2, "sc", 113, I)), At(7, E(E2, "swl", 140, I))});
// Of the RR group just these two shifts have an extended form; a prefix before another RR
// instruction ends in a reserved slot.
constexpr auto RrExtended = Table16<32>({At(8, E(W, "dsrl", 85, R)), At(19, E(W, "dsra", 81, R))});
// Indexed by the major opcode of the second halfword. Slots 3 and 30 stay reserved, so a prefix
// before JAL or before another EXTEND has no instruction. A lone halfword 0xf000 walked as 16 bits
// also ends in slot 30.
constexpr auto Extend = Table16<32>({
    At(0, Node("ADDIUSP", Addiusp.data(), 7, 5)),
    At(1, E(B, "addiu", 58, I)),
    At(2, E(B, "b", 39, Br)),
    At(4, E(B, "beqz", 40, I)),
    At(5, E(B, "bnez", 41, I)),
    At(6, Node("SHIFT", ShiftExtended.data(), 1, 0)),
    At(7, E(W, "ld", 90, R)),
    At(8, Node("RRIA", Rria.data(), 4, 4)),
    At(9, E(B, "addiu", 59, I)),
    At(10, E(B, "slti", 14, I)),
    At(11, E(B, "sltiu", 15, I)),
    At(12, Node("I8", I8Extended.data(), 10, 8)),
    At(13, Node("LI", Li.data(), 7, 5)),
    At(14, E(B, "cmpi", 12, I)),
    At(15, E(W, "sd", 95, R)),
    At(16, E(B, "lb", 1, R)),
    At(17, E(B, "lh", 3, R)),
    At(18, Node("LWSP", Lwsp.data(), 7, 5)),
    At(19, E(B, "lw", 5, R)),
    At(20, E(B, "lbu", 2, R)),
    At(21, E(B, "lhu", 4, R)),
    At(22, E(B, "lw", 61, I)),
    At(23, E(W, "lwu", 91, R)),
    At(24, E(B, "sb", 6, R)),
    At(25, E(B, "sh", 7, R)),
    At(26, Node("SWSP", Swsp.data(), 7, 5)),
    At(27, E(B, "sw", 8, R)),
    At(28, E(B, "asmacro", 56, R)),
    At(29, Node("RR", RrExtended.data(), 4, 0)),
    At(31, Node("I64", I64.data(), 10, 8)),
});

constexpr auto Root = Table16<32>({
    At(0, E(B, "addiu", 57, I)),
    At(1, E(B, "addiu", 58, I)),
    At(2, E(B, "b", 39, Br)),
    At(3, Node("JALX", Jalx.data(), 26, 26)),
    At(4, E(B, "beqz", 40, I)),
    At(5, E(B, "bnez", 41, I)),
    At(6, Node("SHIFT", Shift.data(), 1, 0)),
    At(7, E(W, "ld", 90, R)),
    At(8, Node("RRIA", Rria.data(), 4, 4)),
    At(9, E(B, "addiu", 59, I)),
    At(10, E(B, "slti", 14, I)),
    At(11, E(B, "sltiu", 15, I)),
    At(12, Node("I8", I8.data(), 10, 8)),
    At(13, E(B, "li", 13, I)),
    At(14, E(B, "cmpi", 12, I)),
    At(15, E(W, "sd", 95, R)),
    At(16, E(B, "lb", 1, R)),
    At(17, E(B, "lh", 3, R)),
    At(18, E(B, "lw", 60, I)),
    At(19, E(B, "lw", 5, R)),
    At(20, E(B, "lbu", 2, R)),
    At(21, E(B, "lhu", 4, R)),
    At(22, E(B, "lw", 61, I)),
    At(23, E(W, "lwu", 91, R)),
    At(24, E(B, "sb", 6, R)),
    At(25, E(B, "sh", 7, R)),
    At(26, E(B, "sw", 62, I)),
    At(27, E(B, "sw", 8, R)),
    At(28, Node("RRR", Rrr.data(), 1, 0)),
    At(29, Node("RR", Rr.data(), 4, 0)),
    At(30, Node("EXTEND", Extend.data(), 15, 11)),
    At(31, Node("I64", I64.data(), 10, 8)),
});

} // namespace

// The header's extern declaration gives this constant external linkage; without it a const at
// namespace scope would be local to this source.
const OpcodeEntry* const Mips16eOpcodeRoot = Root.data();

bool IsMips16eClassEnabled(std::uint32_t kind, std::uint32_t config) {
    // The lower bits, such as the ASE flags, drop out here: 0x0A000040 gives 10, the MIPS16e2
    // code.
    const std::uint32_t isa = config >> Mips32IsaShift;
    switch (kind) {
    case KindMips16eBase:
    case KindMips16e64Bit:
        return isa == Mips16eIsa || isa == Mips16e2Isa;
    case KindMips16e2Only:
        return isa == Mips16e2Isa;
    default:
        return false;
    }
}

bool Mips16eIs32BitInstruction(std::uint16_t firstHalfword) {
    const std::uint32_t major = firstHalfword >> 11;
    // Majors 3 and 30 cover 0x1800 to 0x1fff and 0xf000 to 0xf7ff.
    return major == 3 || major == 30;
}

int WalkMips16eOpcode(std::uint32_t bits, bool is32, std::uint32_t config,
                      const OpcodeEntry*& entry, OpcodeFormatter& formatter) {
    const OpcodeEntry* table = Mips16eOpcodeRoot;
    // The major opcode sits in the top five bits of the first halfword, so its position depends on
    // the length. A JAL or EXTEND passed with is32 false would select its child from the wrong
    // bits.
    std::uint32_t index = is32 ? (bits >> 27) & 31 : (bits >> 11) & 31;
    // JAL and JALX are 32 bits long too but are not extended, so they keep the formatter of their
    // entry.
    const bool extended = is32 && index == 30;
    // At most five tables on any path; the bound keeps a faulty table from looping.
    for (int depth = 0; depth < 8; ++depth) {
        const OpcodeEntry& current = table[index];
        if (current.kind == KindSubtable) {
            table = current.next.table;
            if (table == nullptr) {
                return WalkNotDecodable;
            }
            // The mask is applied in place, before the shift. Limiting the shift to 31 keeps it
            // defined for a 32-bit value.
            index = (bits & current.mask) >> (current.shift & 31);
            continue;
        }
        // Set before the checks below, so a reserved or disabled encoding still reports its entry.
        // A null child leaves the caller's pointer as it was; the return value must be read first.
        entry = &current;
        // Must come before the class check, which answers false for these kinds and would turn
        // WalkReserved into WalkNotDecodable.
        if (current.kind == KindMips16eReserved || current.kind == KindMips16eReservedToo) {
            return WalkReserved;
        }
        if (!IsMips16eClassEnabled(current.kind, config)) {
            return WalkNotDecodable;
        }
        formatter = extended ? FormatMips16Extended : current.next.formatter;
        if (formatter == nullptr || current.mnemonic == nullptr) {
            return WalkNoFormatter;
        }
        return 0;
    }
    // Reached after eight nodes in a row. The longest real path is root, Extend, I8Extended,
    // Movr32 and one of its four bit tables.
    return WalkNotDecodable;
}

} // namespace disasm
