/*
 * Moves data between memory, registers and a co-processor port by way of the read pipeline. The
 * memory copy alternates between two steps kept in ulStep, one storing the words already in the
 * pipeline and one issuing the next read, while the port transfer does both in a single pass. Each
 * therefore relies on an earlier read having filled the pipeline. TXRPT counts the repeats left
 * and ulRepeat signals another pass.
 */
#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_exec_memory.h"
#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/korva_register_access.h"

namespace {

constexpr const char* kCopyPortReply = "PelnoxCopy: Type %02x Tag %02x Reg %02x EReg %02x\n";
constexpr const char* kCpt2PortReply = "PelnoxCpt2: Type %02x Tag %02x Reg %02x\n";

// The register code of a read into the read pipeline without formatting.
constexpr std::uint32_t kCopyPipePlain = 16;
constexpr std::uint32_t kCopyTxRpt = 3;

// One repeat taken from TXRPT: true when one was left.
bool CopyTakeRepeat(KORVAMARLSTONECONTEXT* pKorva) {
    // Works on the register array directly. With a count of 0 neither the count nor ulRepeat is
    // touched, which ends the loop.
    std::uint32_t& rpt = pKorva->aulCT[kCopyTxRpt];
    if (rpt == 0) {
        return false;
    }
    --rpt;
    pKorva->ulRepeat = 1;
    return true;
}

// Expects x already cut to 8 bits: 0xF8 becomes 0xFFFFFFF8, that is -8, and 0x7F stays as it is.
constexpr std::uint32_t CopySignExtend8(std::uint32_t x) {
    return (x & 0x80) ? (x | ~0xFFu) : x;
}

} // namespace

std::uint32_t PelnoxCopy(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const std::uint32_t size = PelnoxReadCT(pKorva, 12);
    const std::uint32_t srcUnit = (ulInst >> 2) & 3;
    const std::uint32_t dstUnit = ulInst & 3;
    PelnoxMemBase src = PelnoxReadMemBase(pKorva, srcUnit, (ulInst >> 19) & 31);
    // Offsets come from registers of the same unit as their base, for source and destination
    // alike.
    const std::uint32_t srcOffset = PelnoxReadMemBase(pKorva, srcUnit, (ulInst >> 14) & 31).value;
    PelnoxMemBase dst = PelnoxReadMemBase(pKorva, dstUnit, (ulInst >> 9) & 31);
    const std::uint32_t dstOffset = PelnoxReadMemBase(pKorva, dstUnit, (ulInst >> 4) & 31).value;
    const bool post = PelnoxInstBit(ulInst, 24);
    // Step 0 drains the pipeline into the destination, step 1 refills it from the source. With
    // TXRPT at 2 the order is store, read, store, read, store, read: three elements, with the
    // count taken down after the first and second read.
    if (pKorva->ulStep == 0) {
        if (srcUnit == dstUnit) {
            PelnoxReportReply(pKorva, kCopyPortReply, (ulInst >> 19) & 7);
            return kPelnoxExecRefused;
        }
        std::uint32_t words[2];
        if (!GetReadData(pKorva, &words[0], &words[1])) {
            return kPelnoxExecRefused;
        }
        const bool update = PelnoxInstBit(ulInst, 26);
        const std::uint32_t lanes =
            PelnoxInstBit(ulInst, 25) ? kPelnoxStoreDouble : kPelnoxStoreWord;
        if (!PelnoxAddrStore(pKorva, &dst.value, dstOffset, lanes, words[0], words[1], dst.mode,
                             size, update, post)) {
            return kPelnoxExecRefused;
        }
        // PelnoxAddrStore has changed dst.value through the pointer; the register itself receives
        // it only here, after the store was accepted.
        if (update) {
            PelnoxWriteReg(pKorva, dst.unit, dst.reg, dst.value, nullptr);
        }
        // Equal units were refused above, so the read of the next element always follows.
        pKorva->ulStep = 1;
        // This repeat leads to the read half of the same element, so it is not charged to TXRPT.
        pKorva->ulRepeat = 1;
    } else {
        const bool update = PelnoxInstBit(ulInst, 27);
        if (!PelnoxAddrLoad(pKorva, &src.value, srcOffset, src.mode, size, update, post,
                            kPelnoxUnitCP, kCopyPipePlain)) {
            return kPelnoxExecRefused;
        }
        // Reset only after the read was accepted; a refusal leaves ulStep at 1, still on the read
        // half.
        pKorva->ulStep = 0;
        CopyTakeRepeat(pKorva);
        if (update) {
            PelnoxWriteReg(pKorva, src.unit, src.reg, src.value, nullptr);
        }
    }
    PelnoxAdvancePC(pKorva);
    return kPelnoxExecDone;
}

std::uint32_t PelnoxCpt2(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const std::uint32_t port = ulInst & 7;
    std::uint32_t words[2] = {0, 0};
    // This form must be tested first, because it also has bit 24 clear and would otherwise be
    // taken for the register form. Pair k covers registers 2k and 2k + 1, so k = 3 sends 6 and 7.
    if (PelnoxFullCore(pKorva) && ((ulInst >> 24) & 15) == 0 && PelnoxInstBit(ulInst, 3)) {
        const std::uint32_t k = (ulInst >> 20) & 7;
        words[0] = PelnoxReadFX(pKorva, 2 * k);
        words[1] = PelnoxReadFX(pKorva, 2 * k + 1);
    } else if (!PelnoxInstBit(ulInst, 24)) {
        // Indexed by the base-unit code: the second word comes from the other unit of the same
        // kind, so code 1 (D0) pairs with D1.
        static constexpr std::uint32_t kPartner[] = {kPelnoxUnitA0, kPelnoxUnitD1, kPelnoxUnitD0,
                                                     kPelnoxUnitA1};
        const std::uint32_t unitCode = (ulInst >> 26) & 3;
        words[0] = PelnoxReadMemBase(pKorva, unitCode, (ulInst >> 19) & 31).value;
        // Bit 25 replaces the second register by a 16-bit immediate, which is zero-extended.
        words[1] = PelnoxInstBit(ulInst, 25)
                       ? (ulInst >> 3) & 0xFFFF
                       : *PelnoxDataAddressWord(pKorva, kPartner[unitCode], (ulInst >> 14) & 31);
    } else {
        const std::uint32_t size = PelnoxReadCT(pKorva, 12);
        const std::uint32_t unitCode = (ulInst >> 26) & 3;
        PelnoxMemBase base = PelnoxReadMemBase(pKorva, unitCode, (ulInst >> 19) & 31);
        const std::uint32_t offset =
            PelnoxInstBit(ulInst, 25)
                ? CopySignExtend8((ulInst >> 6) & 0xFF)
                : PelnoxReadMemBase(pKorva, unitCode, (ulInst >> 14) & 31).value;
        if (PelnoxInstBit(ulInst, 6)) {
            PelnoxReportReply(pKorva, kCpt2PortReply);
            return kPelnoxExecRefused;
        }
        // The words sent to the port are those of an earlier read; the load below fetches the ones
        // for the next transfer.
        if (!GetReadData(pKorva, &words[0], &words[1])) {
            return kPelnoxExecRefused;
        }
        const bool update = PelnoxInstBit(ulInst, 4);
        if (!PelnoxAddrLoad(pKorva, &base.value, offset, base.mode, size, update,
                            PelnoxInstBit(ulInst, 3), kPelnoxUnitCP, kCopyPipePlain)) {
            return kPelnoxExecRefused;
        }
        if (update) {
            PelnoxWriteReg(pKorva, base.unit, base.reg, base.value, nullptr);
        }
        // Taken only once the transfer cannot be refused, so a refusal leaves TXRPT as it was.
        if (PelnoxInstBit(ulInst, 5)) {
            CopyTakeRepeat(pKorva);
        }
    }
    // All three sources end here, so the port is written only after each possible refusal has been
    // passed.
    CoproWrite(pKorva, port, words[0], words[1]);
    PelnoxAdvancePC(pKorva);
    return kPelnoxExecDone;
}
