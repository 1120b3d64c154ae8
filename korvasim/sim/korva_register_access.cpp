#include "korvasim/sim/korva_register_access.h"

#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_memory.h"

#include <cstring>

namespace {

constexpr const char* kCTWriteNeedsPrivilege =
    "Write of 0x%08lX to CT.%d requires privilege. Write ignored.\n";

constexpr std::uint32_t kStatusWritable = 0x7F0F1F;

bool RegOlderFamily(const KORVAMARLSTONECONTEXT* pKorva) {
    return (pKorva->ulCoreConfig & 3) != 0;
}

void ExchangeWord(std::uint32_t& stored, PelnoxRegRequest* request, std::uint32_t value) {
    request->ulValue = stored;
    stored = value;
}

// Privilege a CT write needs: never, always, or when a TXPRIVEXT bit is set.
constexpr std::int8_t kPrivNever = -1;
constexpr std::int8_t kPrivAlways = 32;

// How the stored word of a CT write is made from the written value v, after v & mask.
enum class CTStore : std::uint8_t {
    kMasked,
    kTimer,      // 0 is stored as 1
    kKeepUpper,  // ORed with the upper half of the word it replaces
    kCycleCount, // the current cycle count, whatever was written
};

struct CTWriteRule {
    std::uint32_t mask;
    std::int8_t privilege; // kPrivNever, kPrivAlways or the TXPRIVEXT bit
    CTStore store;
};

// The write rule of CT.n (not TXSTATUS) on a core of configuration config.
constexpr CTWriteRule CTRuleFor(std::uint32_t config, std::uint32_t n) {
    const bool older = (config & 3) != 0;
    const bool anyFamilyBit = (config & 7) != 0;
    const std::int8_t catchPrivilege = older ? kPrivNever : 9;
    switch (n) {
    case 0:
        return {1, 8, CTStore::kMasked};
    case 1:
        return {0x7FFF, kPrivNever, CTStore::kMasked};
    case 4:
        return {~0u, kPrivNever, CTStore::kTimer};
    case 5:
    case 6:
    case 8:
    case 9:
        return {~3u, kPrivNever, CTStore::kMasked};
    case 11:
        return {anyFamilyBit ? ~0u : 0u, kPrivNever, CTStore::kMasked};
    case 12:
        return {0xFFFF, kPrivNever, CTStore::kMasked};
    case 13:
        return {~0u, 10, CTStore::kTimer};
    case 14:
        return {~0u, kPrivNever, CTStore::kKeepUpper};
    case 16:
        return {older ? ~0u : ~0x8000u, catchPrivilege, CTStore::kMasked};
    case 17:
    case 18:
    case 19:
    case 20:
        return {~0u, catchPrivilege, CTStore::kMasked};
    case 22:
        return {older ? ~0u : 0x3333333u, kPrivNever, CTStore::kMasked};
    case 24:
    case 25:
    case 26:
    case 27:
        return {~0u, 11, CTStore::kMasked};
    case 28:
        return {older ? 0x3FFFFFFu : 0x9F3F00FFu, 12, CTStore::kMasked};
    case 29:
        return {anyFamilyBit ? 0xFF037F07u : 0xFF037FB7u, kPrivAlways, CTStore::kMasked};
    case 30:
        // The counter restarts: the read gives the count minus this word.
        return {0, 13, CTStore::kCycleCount};
    case 31:
        return {0, 13, CTStore::kMasked};
    default: // 3, 7, 10, 15, 21, 23
        return {~0u, kPrivNever, CTStore::kMasked};
    }
}

// The rules by configuration class: none of bits 0..2, bit 2 alone, bit 0 or 1; made once from
// the rule above, since every evaluation writes all thirty-two registers.
struct CTRuleTable {
    CTWriteRule rules[3][32];
};
constexpr CTRuleTable MakeCTRuleTable() {
    CTRuleTable table{};
    constexpr std::uint32_t kClassConfig[3] = {0, 4, 1};
    for (int c = 0; c < 3; ++c) {
        for (std::uint32_t n = 0; n < 32; ++n) {
            table.rules[c][n] = CTRuleFor(kClassConfig[c], n);
        }
    }
    return table;
}
constexpr CTRuleTable kCTRuleTable = MakeCTRuleTable();

// The rules of CT.0 .. CT.31 on the context's core.
const CTWriteRule* CTRulesOf(const KORVAMARLSTONECONTEXT* pKorva) {
    const std::uint32_t config = pKorva->ulCoreConfig;
    const int configClass = (config & 3) ? 2 : (config & 4) ? 1 : 0;
    return kCTRuleTable.rules[configClass];
}

// The request's value is the composed TXSTATUS before the write.
void WriteStatus(KORVAMARLSTONECONTEXT* pKorva, const PelnoxRegRequest* request,
                 std::uint32_t value) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    const std::uint32_t current = request->ulValue;
    std::uint32_t protectedBits = 0;
    if ((k.aulCT[0] & 1) || (k.ulHaltReason == 2 && k.lHaltState != 0 && k.ulTrapReason == 0)) {
        protectedBits = 0x30000;
    }
    if ((k.aulCT[29] & 0x200) && !request->lPrivileged) {
        protectedBits = 0xFFFFFF00;
    }
    const std::uint32_t s = (value & kStatusWritable & ~protectedBits) | (current & protectedBits);
    k.ulFlags = s & 0x1F;
    k.ulStat22 = (s >> 22) & 1;
    if (!RegOlderFamily(pKorva)) {
        k.ulStat23 = (s >> 23) & 1;
    }
    k.ulStep = (s >> 8) & 7;
    k.ulTrapReason = (k.ulTrapReason & ~3u) | ((s >> 18) & 3);
    k.ulStat20 = (s >> 20) & 3;
    k.ulIntLevel = (s >> 16) & 1;
    k.ulPriv = (s >> 17) & 1;
}

void EnableChanged(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t before) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    const std::uint32_t after = k.aulCT[0] & 1;
    if (after == (before & 1) || k.lHaltState != 0) {
        return;
    }
    if (!after) {
        k.lHaltState = 1;
        k.ulHaltReason = 1;
        return;
    }
    k.ulHaltReason = 0;
    if (k.ulStat22 && (RegOlderFamily(pKorva) || k.ulIntLevel == 0 || k.ulStat23)) {
        k.lHaltState = 18;
    }
}

// The CT write by the rules of the context's core (no CT write changes the core).
[[gnu::always_inline]] inline std::uint32_t
WriteCTBy(KORVAMARLSTONECONTEXT* pKorva, PelnoxRegRequest* request, const CTWriteRule* rules) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    const std::uint32_t n = request->ulReg & 31;
    const std::uint32_t value = request->ulValue;
    request->ulValue = PelnoxReadCT(pKorva, n);
    if (n == 2) {
        WriteStatus(pKorva, request, value);
        return 0;
    }
    const CTWriteRule& rule = rules[n];
    std::uint32_t stored = value & rule.mask;
    switch (rule.store) {
    case CTStore::kMasked:
        break;
    case CTStore::kTimer:
        stored = stored ? stored : 1;
        break;
    case CTStore::kKeepUpper:
        stored |= k.aulCT[n] & 0xFFFF0000;
        break;
    case CTStore::kCycleCount:
        stored = static_cast<std::uint32_t>(PelnoxTruncateCycles(k.dCycles));
        break;
    }
    const bool needsPrivilege =
        rule.privilege == kPrivAlways ||
        (rule.privilege != kPrivNever && ((k.aulCT[29] >> rule.privilege) & 1));
    if (needsPrivilege && !request->lPrivileged) {
        PelnoxLogMessage(pKorva, kCTWriteNeedsPrivilege, static_cast<unsigned long>(stored),
                         static_cast<int>(n));
        if (!RegOlderFamily(pKorva)) {
            PelnoxRaiseIllegal(pKorva, kPelnoxIllegalPrivilege);
        }
        return 0;
    }
    const std::uint32_t before = k.aulCT[n];
    k.aulCT[n] = stored;
    if (n == 0) {
        EnableChanged(pKorva, before);
    }
    return 0;
}

// Out of line, as the other units' access, so that the data and address path saves no
// registers.
[[gnu::noinline]] std::uint32_t WriteCT(KORVAMARLSTONECONTEXT* pKorva, PelnoxRegRequest* request) {
    return WriteCTBy(pKorva, request, CTRulesOf(pKorva));
}

// Whether a write of read-port register n issues a read.
bool ReadPortIssues(const KORVAMARLSTONECONTEXT* pKorva, std::uint32_t n) {
    static constexpr std::uint32_t kOlderPorts = (1u << 16) | (1u << 17) | (1u << 24) | (1u << 25) |
                                                 (1u << 26) | (1u << 28) | (1u << 29) | (1u << 30);
    static constexpr std::uint32_t kNewerPorts = kOlderPorts | (1u << 22) | (1u << 23) | (1u << 31);
    return n < 32 && (((pKorva->ulCoreConfig & 1) ? kOlderPorts : kNewerPorts) >> n & 1);
}

// A floating-point register word: FX.n of the even or odd array, at word n >> 1 (or word n
// itself for the trace unit of the older families); null where the unit has no storage.
std::uint32_t* FXWord(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t n, bool halved) {
    const std::uint32_t word = halved ? n >> 1 : n;
    if (word >= 8) {
        return nullptr;
    }
    return (n & 1) ? &pKorva->aulFXOdd[word] : &pKorva->aulFXEven[word];
}

[[gnu::noinline]] std::uint32_t OtherUnitAccess(KORVAMARLSTONECONTEXT* pKorva,
                                                PelnoxRegRequest* request);

} // namespace

std::uint32_t PelnoxUnitRegAccess(KORVAMARLSTONECONTEXT* pKorva, PelnoxRegRequest* request) {
    if (std::uint32_t* word = PelnoxDataAddressWord(pKorva, request->ulUnit, request->ulReg)) {
        ExchangeWord(*word, request, request->ulValue);
        return 0;
    }
    if (request->ulUnit == kPelnoxUnitCT) {
        return WriteCT(pKorva, request);
    }
    return OtherUnitAccess(pKorva, request);
}

namespace {

std::uint32_t OtherUnitAccess(KORVAMARLSTONECONTEXT* pKorva, PelnoxRegRequest* request) {
    KORVAMARLSTONECONTEXT& k = *pKorva;
    const std::uint32_t value = request->ulValue;
    const std::uint32_t reg = request->ulReg;
    switch (request->ulUnit) {
    case kPelnoxUnitPC:
        if (reg & 1) {
            ExchangeWord(k.ulPCX, request, value & ~3u);
        } else {
            if (k.ulPCWritten == 0) {
                k.ulPCWritten = 2;
            }
            ExchangeWord(k.ulPC, request, value & ~3u);
        }
        return 0;
    case kPelnoxUnitCP:
        if (!ReadPortIssues(pKorva, reg)) {
            return 0;
        }
        return IssueReadAddress(pKorva, value, kPelnoxUnitCP, reg) ? 0 : kPelnoxRegAccessFailed;
    case kPelnoxUnitTR: {
        const std::uint32_t n = (k.ulCoreConfig & 1) ? reg & 7 : reg & 15;
        request->ulValue = PelnoxReadTR(pKorva, n);
        KorvaTRWrite(pKorva, n, value);
        return 0;
    }
    case kPelnoxUnitTT:
        if (RegOlderFamily(pKorva)) {
            // The older families serve the trace numbers from the floating-point words.
            std::uint32_t* word = FXWord(pKorva, reg, false);
            if (!word) {
                return kPelnoxRegAccessFailed;
            }
            ExchangeWord(*word, request, value);
        } else if (reg <= 4) {
            ExchangeWord(k.aulTT[reg], request, value);
        }
        return 0;
    case kPelnoxUnitFX: {
        std::uint32_t* word = reg < 16 ? FXWord(pKorva, reg, true) : nullptr;
        if (!word) {
            return kPelnoxRegAccessFailed;
        }
        ExchangeWord(*word, request, value);
        return 0;
    }
    default:
        return kPelnoxRegAccessFailed;
    }
}

} // namespace

std::uint32_t PelnoxRegAccessBlock(KORVAMARLSTONECONTEXT* pKorva, std::int32_t lPrivileged,
                                   std::uint32_t unit, std::uint32_t first, std::uint32_t count,
                                   const std::uint32_t* values, std::uint32_t* old) {
    std::uint32_t* file = PelnoxDataAddressWord(pKorva, unit, 0);
    const std::uint32_t size = unit == kPelnoxUnitD0 || unit == kPelnoxUnitD1 ? 32 : 16;
    if (file != nullptr && first < size && count <= size - first) {
        if (old == nullptr) {
            std::memcpy(file + first, values, count * sizeof *values);
            return 0;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t value = values[i];
            old[i] = file[first + i];
            file[first + i] = value;
        }
        return 0;
    }
    std::uint32_t status = 0;
    if (unit == kPelnoxUnitCT) {
        const CTWriteRule* rules = CTRulesOf(pKorva);
        for (std::uint32_t i = 0; i < count; ++i) {
            PelnoxRegRequest request{lPrivileged, unit, first + i, values[i]};
            status |= WriteCTBy(pKorva, &request, rules);
            if (old != nullptr) {
                old[i] = request.ulValue;
            }
        }
        return status;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        PelnoxRegRequest request{lPrivileged, unit, first + i, values[i]};
        status |= PelnoxRegAccess(pKorva, &request);
        if (old != nullptr) {
            old[i] = request.ulValue;
        }
    }
    return status;
}

std::uint32_t PelnoxWriteReg(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit, std::uint32_t reg,
                             std::uint32_t value, std::uint32_t* pulOld) {
    PelnoxRegRequest request{static_cast<std::int32_t>(pKorva->ulPriv & 1), unit, reg, value};
    const std::uint32_t status = PelnoxUnitRegAccess(pKorva, &request);
    if (pulOld) {
        *pulOld = request.ulValue;
    }
    return status;
}

void PelnoxWriteFX(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t bPair, std::uint32_t reg,
                   std::uint32_t ulLow, std::uint32_t ulHigh) {
    const std::uint32_t r = reg & 15;
    const std::uint32_t i = r >> 1;
    if (bPair) {
        pKorva->aulFXEven[i] = ulLow;
        pKorva->aulFXOdd[i] = ulHigh;
    } else if (r & 1) {
        pKorva->aulFXOdd[i] = ulHigh;
    } else {
        pKorva->aulFXEven[i] = ulLow;
    }
}

void PelnoxWriteACF(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t code, std::uint32_t ulLow,
                    std::uint32_t ulHigh) {
    std::uint32_t* acf = pKorva->aulACF;
    switch (code & 15) {
    case 0:
        acf[0] = ulLow;
        acf[1] = ulHigh;
        break;
    case 1:
        acf[2] = ulLow & 0x1C;
        acf[3] = ulHigh & 0xFFFC0000;
        break;
    case 2:
        acf[4] = ulLow;
        acf[5] = ulHigh;
        break;
    case 3:
        acf[6] = 0;
        acf[7] = 0;
        break;
    default:
        break;
    }
}

void PelnoxSetACF(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulHigh, std::uint32_t ulLow,
                  std::uint32_t ulC) {
    std::uint32_t* acf = pKorva->aulACF;
    acf[0] = ulLow;
    acf[1] = ulHigh;
    acf[2] = acf[5] = acf[6] = acf[7] = 0;
    acf[3] = ulC & 0xFFF00000;
    acf[4] = (ulC >> 13) & 0x7F;
}

void PelnoxGetACF(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t* pulO1, std::uint32_t* pulO2,
                  std::uint32_t* pulO3, std::uint32_t* pulO4) {
    const std::uint32_t* acf = pKorva->aulACF;
    *pulO1 = acf[1];
    *pulO2 = acf[0];
    *pulO3 = (acf[4] << 13) + (acf[7] >> 19) + acf[3];
    *pulO4 = (acf[7] << 13) + (acf[6] >> 19);
}

std::uint32_t PelnoxModeBit31(KORVAMARLSTONECONTEXT* pKorva) {
    return pKorva->ulIntLevel ? 0 : PelnoxReadCT(pKorva, 1) >> 31;
}

std::uint32_t PelnoxModeBit29(KORVAMARLSTONECONTEXT* pKorva) {
    return pKorva->ulIntLevel ? 0 : (PelnoxReadCT(pKorva, 1) >> 29) & 1;
}

std::uint32_t PelnoxModeField8(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t bGate) {
    return (bGate && pKorva->ulIntLevel) ? 0 : (PelnoxReadCT(pKorva, 1) >> 8) & 7;
}

std::uint32_t PelnoxModeField12(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t bGate) {
    return (bGate && pKorva->ulIntLevel) ? 0 : (PelnoxReadCT(pKorva, 1) >> 12) & 7;
}

std::uint32_t PelnoxDefrPending(KORVAMARLSTONECONTEXT* pKorva) {
    if (!(pKorva->aulTR[3] & 8)) {
        return 0;
    }
    const std::uint32_t d = PelnoxReadCT(pKorva, 20);
    if ((d & 0x3F) & (d >> 16)) {
        return 1;
    }
    if ((d & 0x80) && (d & 0x800000)) {
        return (d >> 24) & 1;
    }
    return 0;
}

std::uint32_t PelnoxTimerTick(KORVAMARLSTONECONTEXT* pKorva) {
    ++pKorva->aulCT[4];
    ++pKorva->aulCT[13];
    pKorva->ulTimerCount = 1;
    return 1;
}
