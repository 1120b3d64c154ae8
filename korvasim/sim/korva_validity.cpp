/*
 * Decides whether a word is a usable encoding by switching on its group and, for groups 9 to 12
 * and 14, on the field in bits 27..24. Many of the rules are masks of the bits a form may set,
 * with the group's own bits included, so one stray bit refuses the word. Groups 0 to 4 and parts
 * of group 10 also depend on ulCoreConfig, and one form of group 9 is judged by the word its
 * template expands to.
 */
#include "korvasim/sim/korva_validity.h"

#include "korvasim/sim/korva_exec.h"

namespace {

// A word leaves a mask when it has a bit set outside it.
constexpr bool LeavesMask(std::uint32_t w, std::uint32_t mask) {
    // Bits inside the mask may be clear: with mask 0xa8000003 the word 0xa8000000 passes and
    // 0xa8000004 does not.
    return (w & ~mask) != 0;
}

// Unit 9 (FX) as the destination of the 8-bit immediate form.
constexpr bool FxDestinationForm(std::uint32_t w) {
    return ((w >> 1) & 15) == 9;
}

// A group-0 word moving between FX and data registers: S, form 0, bits 8 and 6.
constexpr bool FxTransferForm(std::uint32_t w) {
    return PelnoxInstGroup(w) == 0 && (w & 0x0e000140) == 0x08000140;
}

bool InvalidGroup9(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t w, std::uint32_t f) {
    switch (f) {
    case 0: {
        // The template's word names an FX transfer of group 0.
        const std::uint32_t e = PelnoxTemplateExpand(pKorva, w, nullptr, nullptr);
        // Bits 26 and 25 of the expanded word are not looked at here, whereas FxTransferForm needs
        // them clear.
        return PelnoxInstGroup(e) == 0 && (e & 0x08000140) == 0x08000140;
    }
    case 1:
        return PelnoxInstRd(w) > 19;
    case 2:
        return LeavesMask(w, 0x92ffc005) || PelnoxInstRs1(w) > 19;
    case 3:
        return (w & 0x1f0) != 0;
    case 4:
        // The masks are alternatives, and a word is refused only when it fits neither. The first
        // leaves out bits 12..11 and the second bit 13, so 0x94002800, which uses both, is
        // refused.
        return (LeavesMask(w, 0x94ffe707) && LeavesMask(w, 0x94ffdf07)) || PelnoxInstRd(w) > 27;
    case 5:
        return false;
    default:
        return true;
    }
}

bool InvalidGroup10(const KORVAMARLSTONECONTEXT* pKorva, std::uint32_t w, std::uint32_t f) {
    // True when either of two unit fields holds 9.
    const bool base = PelnoxInstUd(w) == 9 || ((w >> 10) & 15) == 9;
    switch (f) {
    case 1:
        return LeavesMask(w, 0xa1ffc3ff);
    case 3:
        return base;
    case 4:
        // With the low two bits of ulCoreConfig clear, only the unit test applies and the mask is
        // not checked.
        return (pKorva->ulCoreConfig & 3) != 0 ? LeavesMask(w, 0xa4fffe7f) || base : base;
    case 6:
        return LeavesMask(w, 0xa6ffffe7);
    case 8:
        return LeavesMask(w, 0xa8000003);
    case 10:
        // 0xaa000104 stays inside the mask but is refused, because bit 8 is set while bits 2..1
        // hold 2.
        return LeavesMask(w, 0xaaffc11f) || ((w & 0x100) != 0 && ((w >> 1) & 3) == 2);
    case 13:
        if ((pKorva->ulCoreConfig & 7) == 0) {
            // Bit 7 supplies the 2 and bit 0 the 1, so 0xad000080 selects case 2. With both clear,
            // the break leads to the common mask below.
            switch (((w >> 6) & 2) | (w & 1)) {
            case 1:
                return LeavesMask(w, 0xadffff7b);
            case 2:
                return LeavesMask(w, 0xadffc0fe);
            case 3:
                return LeavesMask(w, 0xadfffffb);
            default:
                break;
            }
        }
        return LeavesMask(w, 0xadffff78);
    default:
        return false;
    }
}

bool InvalidGroup11(std::uint32_t w, std::uint32_t f) {
    switch (f) {
    case 0:
    case 1:
    case 4:
    case 5:
        // The mask leaves bits 26 and 24 open, which lets one constant serve field values 0, 1, 4
        // and 5.
        return LeavesMask(w, 0xb5fffeff) || FxDestinationForm(w);
    case 2:
    case 3:
        return false;
    case 6:
    case 7:
        return FxDestinationForm(w);
    case 8:
    case 9:
        return LeavesMask(w, 0xb9fffff8) || PelnoxInstForm(w) == 3;
    default:
        return PelnoxInstForm(w) == 3;
    }
}

bool InvalidGroup12(std::uint32_t w, std::uint32_t f) {
    bool t = false;
    switch (f) {
    case 0:
    case 1:
    case 4:
    case 5:
        t = LeavesMask(w, 0xc5fffeff) || FxDestinationForm(w);
        break;
    case 6:
    case 7:
        t = FxDestinationForm(w);
        break;
    case 8:
    case 9:
        t = LeavesMask(w, 0xc9fffff8);
        break;
    case 10:
    case 11:
        t = LeavesMask(w, 0xcbffffe1);
        break;
    case 12:
        // Refused only when neither mask fits; the first has bit 24 closed, so field 13 has just
        // the second.
        t = LeavesMask(w, 0xcc003f82) && LeavesMask(w, 0xcdf83f98);
        break;
    case 13:
        t = LeavesMask(w, 0xcdf83f98);
        break;
    default:
        break;
    }
    // Each case above ends here, so a word that sets flags in form 3 is refused whatever its
    // field.
    return t || (PelnoxInstSetsFlags(w) && PelnoxInstForm(w) == 3);
}

bool InvalidGroup14(std::uint32_t w, std::uint32_t f) {
    switch (f & 3) {
    case 0:
        return (f == 0 && (w & 8) != 0) || LeavesMask(w, 0xecffc007);
    case 1:
        // The first mask keeps bits 27..26 closed, so it can fit only when f is 1; the second also
        // covers 5, 9 and 13.
        return LeavesMask(w, 0xe1380067) && LeavesMask(w, 0xedffc03f);
    case 2:
        return false;
    default:
        return LeavesMask(w, 0xeff83fff);
    }
}

} // namespace

std::uint32_t PelnoxInstInvalid(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const std::uint32_t w = ulInst;
    const std::uint32_t f = (w >> 24) & 15;
    // The immediate form naming unit 9 as its destination in bits 4..1.
    const bool fxImmediate = (w & (1u << 26)) != 0 && (w & 0x20) != 0 && FxDestinationForm(w);
    bool invalid = false;
    switch (PelnoxInstGroup(w)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
        // When either of the low two bits of ulCoreConfig is set, every word of groups 0 to 4 is
        // accepted.
        invalid = (pKorva->ulCoreConfig & 3) == 0 &&
                  (FxTransferForm(w) ||
                   (PelnoxInstForm(w) == 3 && (w & 0x20) != 0 && FxDestinationForm(w)));
        break;
    case 5:
        invalid = fxImmediate;
        break;
    case 6:
    case 7:
        invalid = (PelnoxInstGroup(w) == 6 && PelnoxInstSetsFlags(w)) || fxImmediate;
        break;
    case 8:
        invalid = (PelnoxInstForm(w) == 0 && LeavesMask(w, 0x897ffe05)) ||
                  (PelnoxInstForm(w) == 3 && (w & 1) != 0);
        break;
    case 9:
        invalid = InvalidGroup9(pKorva, w, f);
        break;
    case 10:
        invalid = InvalidGroup10(pKorva, w, f);
        break;
    case 11:
        invalid = InvalidGroup11(w, f);
        break;
    case 12:
        invalid = InvalidGroup12(w, f);
        break;
    case 13:
        invalid = false;
        break;
    case 14:
        invalid = InvalidGroup14(w, f);
        break;
    default:
        invalid = true;
        break;
    }
    return invalid ? 1 : 0;
}
