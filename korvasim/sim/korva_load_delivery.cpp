/*
 * Takes the one or two words a load returned, narrows or splits them as the result descriptor
 * asks, and stores them in the register file the destination code selects. PelnoxDeliverLoad has
 * PelnoxLoadExtend reduce the descriptor to a register number first, then either writes the ACF
 * itself or gets pointers from DeliveryWords. Those pointers aim into the context, so a store
 * through them changes the simulated registers directly.
 */
#include "korvasim/sim/korva_load_delivery.h"

#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_register_access.h"

namespace {

constexpr const char* kInvalidDestination = "Invalid destination for PelnoxDeliverLoadL Ud=%d\n";
constexpr const char* kInvalidRegIO = "Invalid RegIO in PelnoxDeliverLoad Ud=%d Res=0x%x\n";

// The unit of an ACF register that has no storage: the register access refuses it.
constexpr std::uint32_t kNoACFUnit = 10;

// The cast to 16 bits drops the upper half, so a whole word may be passed: 0x12348001 gives
// 0xFFFF8001.
std::uint32_t SignExtend16(std::uint32_t v) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)));
}

// The destination word of a delivery and its pair partner (null when the pair has none), or
// false when the code and register have no storage.
bool DeliveryWords(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ud, std::uint32_t r,
                   std::uint32_t*& target, std::uint32_t*& partner) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    switch (ud) {
    case kPelnoxDeliverD0:
        target = &k.aulD0[r];
        partner = &k.aulD1[r];
        return true;
    case kPelnoxDeliverD1:
        target = &k.aulD1[r];
        partner = &k.aulD0[r];
        return true;
    case kPelnoxDeliverA0:
        // The register number has five bits but an address file has 16 words, so the mask keeps
        // the index inside it: register 20 selects word 4.
        target = &k.aulA0[r & 15];
        partner = &k.aulA1[r & 15];
        return true;
    case kPelnoxDeliverA1:
        target = &k.aulA1[r & 15];
        partner = &k.aulA0[r & 15];
        return true;
    case kPelnoxDeliverFX:
        if (r >= 16) {
            return false;
        }
        // FX.4 is aulFXEven[2] with aulFXOdd[2] as its partner, while FX.5 is aulFXOdd[2] and has
        // none.
        target = (r & 1) ? &k.aulFXOdd[r >> 1] : &k.aulFXEven[r >> 1];
        partner = (r & 1) ? nullptr : &k.aulFXOdd[r >> 1];
        return true;
    default:
        return false;
    }
}

} // namespace

std::uint32_t PelnoxLoadExtend(KORVAMARLSTONECONTEXT*, std::uint32_t* pulRes, std::uint32_t* pulLow,
                               std::uint32_t* pulHigh) {
    const std::uint32_t res = *pulRes;
    // The high half must be taken before the low word is overwritten. Descriptor 0xE5 means split,
    // size 3, register 5: data 0x80017FFF becomes high 0xFFFF8001 and low 0x00007FFF, and the
    // result is 1.
    if (res & kPelnoxResSplit) {
        *pulHigh = SignExtend16(*pulLow >> 16);
        *pulLow = SignExtend16(*pulLow);
    }
    const std::uint32_t size = (res >> 5) & 3;
    if (size == 0) {
        *pulLow &= 0xFF;
    } else if (size == 1) {
        *pulLow &= 0xFFFF;
    }
    *pulRes = res & 31;
    return size == 3 ? 1 : 0;
}

void PelnoxDeliverLoad(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulUd, std::uint32_t ulRes,
                       std::uint32_t ulLow, std::uint32_t ulHigh) {
    std::uint32_t r = ulRes;
    bool pair = PelnoxLoadExtend(pKorva, &r, &ulLow, &ulHigh) != 0;
    if (ulUd == kPelnoxDeliverACF) {
        // The eight words of aulACF form four pairs, so larger numbers would index past its end.
        if (r > 3) {
            if (pair) {
                PelnoxErrorMessage(pKorva, kInvalidDestination, static_cast<int>(ulUd));
                return;
            }
            PelnoxRegRequest request{static_cast<std::int32_t>(pKorva->ulPriv & 1), kNoACFUnit, r,
                                     ulLow};
            const std::uint32_t status = PelnoxUnitRegAccess(pKorva, &request);
            if (status != 0) {
                PelnoxErrorMessage(pKorva, kInvalidRegIO, static_cast<int>(ulUd), status);
            }
            return;
        }
        // Register 2 uses words 4 and 5. For a single word the old high word stays, and
        // PelnoxWriteACF receives it together with the new low word.
        if (pair) {
            pKorva->aulACF[2 * r + 1] = ulHigh;
        }
        pKorva->aulACF[2 * r] = ulLow;
        PelnoxWriteACF(pKorva, r, ulLow, pKorva->aulACF[2 * r + 1]);
        return;
    }
    std::uint32_t* target = nullptr;
    std::uint32_t* partner = nullptr;
    if (!DeliveryWords(pKorva, ulUd, r, target, partner)) {
        PelnoxErrorMessage(pKorva, kInvalidDestination, static_cast<int>(ulUd));
        return;
    }
    if (pair && !partner) {
        // An odd FX register has no second register of its pair: the low word alone goes.
        PelnoxErrorMessage(pKorva, kInvalidDestination, static_cast<int>(ulUd));
        pair = false;
    }
    if (pair) {
        *partner = ulHigh;
    }
    *target = ulLow;
}
