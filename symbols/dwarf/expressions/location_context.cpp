/*
 * Decides which operation bytes a translation accepts, words the detail of a refused one, and maps
 * DWARF register numbers to program register numbers. The mapping asks the context for its family,
 * machine and entry on the spot, so nothing is remembered between calls. The default call-frame
 * rule is one empty expression, made on first use.
 */
#include "symbols/dwarf/expressions/location_context.h"

#include <memory>

#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/records/dwarf_constant_names.h"
#include "symbols/dwarf/records/dwarf_generic_defs.h"
#include "symbols/elf_location.h"
#include "symbols/korva_register_numbers.h"

namespace symbols {
namespace Location {

ObjFileExprPtr CContext::CFAExpression() {
    static const ObjFileExprPtr empty = std::make_shared<CELFLocation>();
    return empty;
}

} // namespace Location

namespace {

// EM_MIPS_RS3_LE: its DWARF numbers of the HI and LO registers are the other way round.
constexpr int kRegisterMapMachineMipsLittle = 10;

} // namespace

std::string UnsupportedOperationDetail(const char* unitName, std::uint32_t entryOffset,
                                       const char* entryName, int op) {
    constexpr int kUnsupportedOperationDetail = 47648;
    // An empty name counts as no name, just as null does.
    const bool named = entryName != nullptr && *entryName != 0;
    return FormatString(kUnsupportedOperationDetail, unitName != nullptr ? unitName : "",
                        entryOffset, named ? entryName : "<no-name>", OperationText(op));
}

int ClassifyOperation(int op, int producer) {
    // The gaps are refused: 0x04, 0x05 and 0x07 give 0, and so does 0xaa.
    if (op == 0x03 || op == 0x06 || (op >= 0x08 && op <= 0xa9))
        return 1;
    if (op >= 0xe0 && op <= 0xff) {
        const bool gnu = op == 0xe0 || (op >= 0xf0 && op <= 0xf7) || op == 0xf9 || op == 0xfa;
        return producer == DWARFGenericDefs::e_PRODUCER_GNU && gnu ? 2 : 0;
    }
    return 0;
}

int ProgramRegisterFromDwarf(int dwarfRegister, Location::CContext& context, bool whole) {
    switch (context.ProcessorFamily()) {
    case PROCFAMILY_KORVA:
        // Negative numbers are turned away before the cast, which would make huge unsigned ones of
        // them.
        return dwarfRegister < 0
                   ? -1
                   : KorvaGenericRegisterFromRaw(static_cast<std::uint32_t>(dwarfRegister));
    case PROCFAMILY_MIPS: {
        // For a whole double, register 32 becomes 335 and 63 becomes 366; a piece, or a context
        // without an entry, keeps the plain number.
        const CDWARFEntry* die = context.Die();
        // Floating-point registers of a double or long double variable are the paired view.
        if (whole && dwarfRegister >= 32 && dwarfRegister <= 63 && die != nullptr &&
            (die->type_kind == CDWARFEntry::tk_double || die->type_kind == CDWARFEntry::tk_ldouble))
            return dwarfRegister + 303;
        if (context.Machine() == kRegisterMapMachineMipsLittle &&
            (dwarfRegister == 64 || dwarfRegister == 65))
            return dwarfRegister == 64 ? 65 : 64;
        return dwarfRegister;
    }
    case PROCFAMILY_ARM:
    case PROCFAMILY_LINKED_IMAGE:
        return dwarfRegister;
    default:
        return -1;
    }
}

} // namespace symbols
