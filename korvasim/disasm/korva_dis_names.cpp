// Register units, register names and condition names of the Korva disassembler, and the
// printing of one register operand.

#include <cstdio>
#include <cstring>

#include "korvasim/disasm/korva_dis_context.h"

namespace korvadisasm {

namespace {

const char* const kCondNames[16] = {"A",  "EQ", "NE", "CS", "CC", "MI", "PL", "VS",
                                    "VC", "HI", "LS", "GE", "LT", "GT", "LE", "NV"};
const char* const kAltCondNames[16] = {"",    "LEQ", "LNE", "LCS", "LCC", "HEQ", "HNE", "HCS",
                                       "HCC", "LHI", "LLS", "HHI", "HLS", "EEQ", "ECS", ""};

const char* const kCtNames[32] = {
    "TXENABLE",  "TXMODE",    "TXSTATUS",  "TXRPT",     "TXTIMER",   "TXL1START", "TXL1END",
    "TXL1COUNT", "TXL2START", "TXL2END",   "TXL2COUNT", "TXBPOBITS", "TXMRSIZE",  "TXTIMERI",
    "TXDRCTRL",  "TXDRSIZE",  "TXCATCH0",  "TXCATCH1",  "TXCATCH2",  "TXCATCH3",  "TXDEFR",
    "TXCPRS",    nullptr,     "TXINTERN0", "TXAMAREG0", "TXAMAREG1", "TXAMAREG2", "TXAMAREG3",
    "TXDIVTIME", "TXPRIVEXT", "TXTACTCYC", "TXIDLECYC"};
const char* const kD0Names[5] = {"D0Re0", "D0Ar6", "D0Ar4", "D0Ar2", "D0FrT"};
const char* const kD1Names[5] = {"D1Re0", "D1Ar5", "D1Ar3", "D1Ar1", "D1RtP"};
const char* const kTrNames[8] = {"TXSTAT",
                                 "TXMASK",
                                 "TXSTATI",
                                 "TXMASKI",
                                 ",TXPOLL,?TXPOLL",
                                 ",TXGPIOI,?TXGPIOI",
                                 ",TXPOLLI,?TXPOLLI",
                                 "TXGPIOO"};
const char* const kTtNames[5] = {"TTEXEC", "TTCTRL", "TTMARK", "TTREC", "GTEXEC"};

struct PortName {
    unsigned reg;
    const char* text;
};
const PortName kPortNames[] = {
    {16, ",RD,RA"},      {17, ",?RDPF,RAPF"}, {22, ",?RDM8X32,RAM8X32"}, {23, ",?RDM8X,RAM8X"},
    {24, ",?RDBZ,RABZ"}, {25, ",?RDWZ,RAWZ"}, {26, ",?RDDZ,RADZ"},       {28, ",?RDBX,RABX"},
    {29, ",?RDWX,RAWX"}, {30, ",?RDDX,RADX"}, {31, ",?RDMX,RAMX"}};

const char* const kFxNames[16] = {"FX.0",  "FX.1",  "FX.2",  "FX.3", "FX.4",  "FX.5",
                                  "FX.6",  "FX.7",  "FX.8",  "FX.9", "FX.10", "FX.11",
                                  "FX.12", "FX.13", "FX.14", "FX.15"};

// The DSP banks of data units 0 and 1: the pointer names of revision 1.2 and later, the older
// pointer names, and the accumulators of both.
const char* const kDspNames12[2][16] = {
    {"D0AR.0", "D0AR.1", "D0AW.0", "D0AW.1", "D0BR.0", "D0BR.1", "D0BW.0", "D0BW.1", "D0ARI.0",
     "D0ARI.1", "D0AWI.0", "D0AWI.1", "D0BRI.0", "D0BRI.1", "D0BWI.0", "D0BWI.1"},
    {"D1AR.0", "D1AR.1", "D1AW.0", "D1AW.1", "D1BR.0", "D1BR.1", "D1BW.0", "D1BW.1", "D1ARI.0",
     "D1ARI.1", "D1AWI.0", "D1AWI.1", "D1BRI.0", "D1BRI.1", "D1BWI.0", "D1BWI.1"}};
const char* const kDspPointersOld[2][8] = {
    {"PR0.0", "PR0.1", "PR0.2", "PR0.3", "PR0.4", "PR0.5", "PR0.6", "PR0.7"},
    {"PR1.0", "PR1.1", "PR1.2", "PR1.3", "PR1.4", "PR1.5", "PR1.6", "PR1.7"}};
const char* const kDspIncrementsOld[2][4] = {{"PI0.0", "PI0.1", "PI0.2", "PI0.3"},
                                             {"PI1.0", "PI1.1", "PI1.2", "PI1.3"}};
const char* const kDspAccumulators[2][8] = {
    {"AC0.0", "AC0.1", "AC0.2", "AC0.3", "AC0.4", "AC0.5", "AC0.6", "AC0.7"},
    {"AC1.0", "AC1.1", "AC1.2", "AC1.3", "AC1.4", "AC1.5", "AC1.6", "AC1.7"}};

void NameFxUnit(KORVADISCONTEXT* dis) {
    dis->unitNames[kUnitFX] = "FX";
    for (unsigned r = 0; r < 16; ++r)
        dis->regNames[kUnitFX][r] = kFxNames[r];
    for (unsigned r = 0; r < 16; ++r)
        dis->altCondNames[r] = kAltCondNames[r][0] != '\0' ? kAltCondNames[r] : nullptr;
}

} // namespace

bool KorvaDisRev12(const KORVADISCONTEXT* dis) {
    const unsigned major = dis->revision >> 24, minor = (dis->revision >> 16) & 0xFF;
    return major >= 2 || (major == 1 && minor >= 2);
}
bool KorvaDisRev10(const KORVADISCONTEXT* dis) {
    return (dis->revision >> 24) == 1 && ((dis->revision >> 16) & 0xFF) == 0;
}
bool KorvaDisRev2(const KORVADISCONTEXT* dis) {
    return (dis->revision >> 24) >= 2;
}
bool KorvaDisRev10Or11(const KORVADISCONTEXT* dis) {
    return (dis->revision >> 24) == 1 && ((dis->revision >> 16) & 0xFF) <= 1;
}

void KorvaDisInit(std::uint32_t revision, KORVADISCONTEXT* dis) {
    if (revision < 0x01000000u && ((revision >> 16) & 0xFF) == 1)
        revision = 0x01020001u;
    dis->revision = revision;
    dis->decode = KorvaDisBase;
    dis->decodeBelow = nullptr;
    dis->inst = 0;
    dis->address = 0;
    dis->symbolLookup = nullptr;
    dis->symbolData = 0;
    dis->result = static_cast<std::int32_t>(kInvalidBit);
    dis->result2 = kInvalidBit;
    for (unsigned u = 0; u < 32; ++u)
        std::snprintf(dis->defaultTexts[u], sizeof dis->defaultTexts[u], "???%02X", u);

    for (auto& name : dis->unitNames)
        name = nullptr;
    dis->unitNames[kUnitCT] = "CT";
    dis->unitNames[kUnitD0] = "D0";
    dis->unitNames[kUnitD1] = "D1";
    dis->unitNames[kUnitA0] = "A0";
    dis->unitNames[kUnitA1] = "A1";
    for (unsigned u = 0; u < 16; ++u) {
        const bool named = dis->unitNames[u] != nullptr;
        for (unsigned r = 0; r < 32; ++r) {
            const bool addressHigh = (u == kUnitA0 || u == kUnitA1) && r >= 16;
            dis->regNames[u][r] = named && !addressHigh ? nullptr : dis->defaultTexts[u];
        }
        if (!named)
            dis->unitNames[u] = dis->defaultTexts[u];
    }
    for (unsigned u = 16; u < 32; ++u)
        dis->unitNames[u] = dis->defaultTexts[u];

    dis->unitNames[kUnitPC] = "PC";
    dis->unitNames[kUnitCP] = "CP";
    dis->unitNames[kUnitTR] = "TR";
    dis->unitNames[kUnitTT] = "TT";
    for (unsigned r = 0; r < 32; ++r)
        dis->regNames[kUnitCT][r] = kCtNames[r];
    for (unsigned r = 0; r < 5; ++r) {
        dis->regNames[kUnitD0][r] = kD0Names[r];
        dis->regNames[kUnitD1][r] = kD1Names[r];
        dis->regNames[kUnitTT][r] = kTtNames[r];
    }
    dis->regNames[kUnitA0][0] = "A0StP";
    dis->regNames[kUnitA0][1] = "A0FrP";
    dis->regNames[kUnitA1][0] = "A1GbP";
    dis->regNames[kUnitA1][1] = "A1LbP";
    dis->regNames[kUnitPC][0] = "PC";
    dis->regNames[kUnitPC][1] = "PCX";
    for (const PortName& port : kPortNames)
        dis->regNames[kUnitCP][port.reg] = port.text;
    for (unsigned r = 0; r < 8; ++r) {
        dis->regNames[kUnitCP][r] = nullptr;
        dis->regNames[kUnitTR][r] = kTrNames[r];
    }

    for (unsigned c = 0; c < 16; ++c) {
        dis->condNames[c] = kCondNames[c];
        dis->altCondNames[c] = nullptr;
    }
    for (auto& word : dis->latency)
        word = 0;
    for (auto& entry : dis->accesses)
        entry = 0;
    dis->wordOffsets = 1;
}

void KorvaDisAddFpu(KORVADISCONTEXT* dis) {
    dis->decodeBelow = dis->decode != nullptr ? dis->decode : KorvaDisBase;
    dis->decode = KorvaDisFpu;
    NameFxUnit(dis);
}

void KorvaDisAddDsp(KORVADISCONTEXT* dis) {
    dis->decode = KorvaDisDsp;
    dis->unitNames[kUnitDsp0] = "DSP0";
    dis->unitNames[kUnitDsp1] = "DSP1";
    NameFxUnit(dis);
    const bool rev12 = KorvaDisRev12(dis);
    for (unsigned bank = 0; bank < 2; ++bank) {
        const char** table = dis->regNames[14 + bank];
        for (unsigned r = 0; r < 16; ++r) {
            if (rev12)
                table[r] = kDspNames12[bank][r];
            else if (r < 8)
                table[r] = kDspPointersOld[bank][r];
            else if (r >= 12)
                table[r] = kDspIncrementsOld[bank][r - 12];
        }
        for (unsigned r = 16; r < 24; ++r)
            table[r] = kDspAccumulators[bank][r - 16];
    }
}

char* KorvaDisText(char* p, const char* text) {
    while (*text != '\0')
        *p++ = *text++;
    *p = ' ';
    return p;
}

char* KorvaDisReg(KORVADISCONTEXT* dis, char* p, unsigned unit, unsigned reg, int access,
                  bool last) {
    unit &= 31;
    const unsigned table = unit & 15;
    if (reg > 31) {
        // A register number past the name tables (a pair's second register after register 31)
        // names no register: the unit's default text, and the instruction is not valid.
        KorvaDisInvalid(dis);
        p = KorvaDisText(p, dis->defaultTexts[unit]);
        if (!last)
            p = KorvaDisText(p, ",");
        return p;
    }
    const char* entry = dis->regNames[table][reg];
    if (KorvaDisRev12(dis) && (table == 14 || table == 15) && reg > 19)
        KorvaDisInvalid(dis);
    if ((unit == kUnitA0 || unit == kUnitA1) && reg == 16 && entry != nullptr &&
        access == kAccessRead)
        entry = unit == kUnitA0 ? "CPC0" : "CPC1";
    if (table == kUnitCP && reg <= 7 && access == kAccessWrite)
        KorvaDisInvalid(dis);
    else if (dis->unitNames[unit][0] == '?' || (table > 9 && table == unit))
        KorvaDisInvalid(dis);
    if (dis->latency[0] != 0)
        KorvaTimingAccess(dis, access, unit, reg);

    if (entry == nullptr) {
        // "%s.%u" of the unit's name and the register, written out (it is on every line).
        char number[40];
        std::size_t n = 0;
        for (const char* c = dis->unitNames[unit]; *c != '\0' && n < sizeof number - 4; ++c)
            number[n++] = *c;
        number[n++] = '.';
        if (reg >= 10)
            number[n++] = static_cast<char>('0' + reg / 10);
        number[n++] = static_cast<char>('0' + reg % 10);
        number[n] = '\0';
        p = KorvaDisText(p, number);
    } else {
        if (entry[0] == ',') {
            ++entry;
            if (access == kAccessWrite) {
                const char* comma = std::strchr(entry, ',');
                entry = comma != nullptr ? comma + 1 : entry + std::strlen(entry);
            }
        }
        if (entry[0] == '#')
            ++entry;
        if (entry[0] == '?')
            KorvaDisInvalid(dis);
        for (int n = 0; n < 31 && *entry != '\0' && *entry != ','; ++n)
            *p++ = *entry++;
        *p = ' ';
    }
    if (!last)
        p = KorvaDisText(p, ",");
    return p;
}

char* KorvaDisCond(KORVADISCONTEXT* dis, char* p, unsigned code) {
    dis->result =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(dis->result) | kConditionPrinted);
    return KorvaDisText(p, dis->condNames[code & 15]);
}

unsigned KorvaDisDataUnit(unsigned select) {
    return (select & 1) != 0 ? kUnitD1 : kUnitD0;
}
unsigned KorvaDisAddrUnit(unsigned select) {
    return (select & 1) != 0 ? kUnitA1 : kUnitA0;
}
unsigned KorvaDisBaseUnit(unsigned code) {
    static const unsigned kUnits[4] = {kUnitA1, kUnitD0, kUnitD1, kUnitA0};
    return kUnits[code & 3];
}
unsigned KorvaDisPartner(KORVADISCONTEXT* dis, unsigned unit) {
    switch (unit) {
    case kUnitD0:
        return kUnitD1;
    case kUnitD1:
        return kUnitD0;
    case kUnitA0:
        return kUnitA1;
    case kUnitA1:
        return kUnitA0;
    default:
        KorvaDisInvalid(dis);
        return unit;
    }
}

void KorvaDisResetTiming(KORVADISCONTEXT* dis) {
    const bool early = dis->revision == 0 || KorvaDisRev10(dis);
    for (auto& word : dis->latency)
        word = 0;
    dis->latency[0] = 0x01000000u;
    dis->latency[2] = 0;
    dis->latency[5] = early ? 0x030000u : 0x030005u;
    dis->latency[7] = 0x010067u;
    for (auto& entry : dis->accesses)
        entry = 0;
}

void KorvaTimingRecord(KORVADISCONTEXT* dis, std::uint32_t entry) {
    // The list ends at its first zero; the last slot is kept for that zero, so an instruction
    // with more accesses than fit keeps its first ones.
    for (int i = 0; i < kAccessSlots - 1; ++i) {
        if (dis->accesses[i] == 0) {
            dis->accesses[i] = entry;
            return;
        }
    }
}

void KorvaTimingAccess(KORVADISCONTEXT* dis, int access, unsigned unit, unsigned reg) {
    std::uint32_t word = access == kAccessRead ? dis->latency[5] : dis->latency[2];
    if (unit == kUnitCT || unit == kUnitTR)
        word &= ~0x20000u;
    if (unit == kUnitCP)
        word = access == kAccessRead && reg == 16 ? dis->latency[7] : 0;
    KorvaTimingRecord(dis, (word & 0x00FFFFFFu) + reg * 256 + unit * 16);
}

} // namespace korvadisasm
