#include "symbols/dwarf/expressions/location_context.h"

#include <memory>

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

constexpr int kClassifierProducerGnu = 1;
constexpr int kRegisterMapFamilyArm = 2;
constexpr int kRegisterMapFamilyKorva = 3;
constexpr int kRegisterMapFamilyMips = 5;
constexpr int kRegisterMapFamilyOther = 8;
constexpr int kRegisterMapMachineMips = 10;

} // namespace

int ClassifyOperation(int op, int producer) {
    if (op == 0x03 || op == 0x06 || (op >= 0x08 && op <= 0xa9))
        return 1;
    if (op >= 0xe0 && op <= 0xff) {
        const bool gnu = op == 0xe0 || (op >= 0xf0 && op <= 0xf7) || op == 0xf9 || op == 0xfa;
        return producer == kClassifierProducerGnu && gnu ? 2 : 0;
    }
    return 0;
}

int ProgramRegisterFromDwarf(int dwarfRegister, Location::CContext& context) {
    switch (context.ProcessorFamily()) {
    case kRegisterMapFamilyKorva:
        return dwarfRegister < 0
                   ? -1
                   : KorvaGenericRegisterFromRaw(static_cast<std::uint32_t>(dwarfRegister));
    case kRegisterMapFamilyMips: {
        const CDWARFEntry* die = context.Die();
        // Floating-point registers of a double or long double variable are the paired view.
        if (dwarfRegister >= 32 && dwarfRegister <= 63 && die != nullptr &&
            (die->type_kind == CDWARFEntry::tk_double || die->type_kind == CDWARFEntry::tk_ldouble))
            return dwarfRegister + 303;
        if (context.Machine() == kRegisterMapMachineMips &&
            (dwarfRegister == 64 || dwarfRegister == 65))
            return dwarfRegister == 64 ? 65 : 64;
        return dwarfRegister;
    }
    case kRegisterMapFamilyArm:
    case kRegisterMapFamilyOther:
        return dwarfRegister;
    default:
        return -1;
    }
}

} // namespace symbols
