#pragma once

// The description of a probe's JTAG chain (its TAPs and their cores with their identification
// and configuration words) and its text form: the syntax of the script-side description module,
// so that a script can read the printed text back into the same description. Also the version
// record of an operating system with its banner.

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tdd {

constexpr std::uint32_t all_ones = 0xFFFFFFFFu;

// One core of a TAP. Which of the two word sets applies follows from coreZelId: the Korva words
// for ids 1 to 6, the MIPS words for 32 and 37.
struct Core {
    std::uint32_t coreZelId = 0;

    // MIPS words.
    std::uint32_t dcr = all_ones;
    std::uint32_t prid = all_ones;
    std::array<std::uint32_t, 8> config{all_ones, all_ones, all_ones, all_ones,
                                        all_ones, all_ones, all_ones, all_ones};
    std::uint32_t mvpConf0 = all_ones;
    std::uint32_t numVcs = all_ones;
    std::uint32_t bevOverlayBase = all_ones;
    std::uint32_t bevOverlaySize = all_ones;
    std::uint32_t gcrConfig = all_ones;
    std::uint32_t ibs = all_ones;
    std::uint32_t dbs = all_ones;
    std::uint32_t cbtc = all_ones;
    std::uint32_t traceWordLength = all_ones;
    std::uint32_t bevBasePhys = all_ones;
    std::uint32_t perfctlCount = all_ones;
    std::uint32_t watchCount = all_ones;
    std::uint32_t srsctl = all_ones;
    std::uint32_t vpeconf0 = all_ones;
    std::uint32_t vpeconf1 = all_ones;
    std::uint32_t tcbconfig = all_ones;

    // Korva words.
    std::uint32_t debugRev = 1;
    std::uint32_t jZel = 0;
    std::uint32_t jZelF = 0;
    std::uint32_t jZelM = 0;
    std::uint32_t extraShifts = 0;
    std::uint32_t extraPollOnRead = 1;
    std::uint32_t resetMaster = 1;
    std::uint32_t debugMaster = 1;
    std::uint32_t coreregInterlock = 0;
    std::uint32_t coreregArbitrate = 0;
    std::uint32_t icacheSize = all_ones;
    std::uint32_t dcacheSize = all_ones;
    std::uint32_t cacheWays = all_ones;
    std::uint32_t cacheLineSize = all_ones;
    std::uint32_t dataWatchFix = 0;
    std::uint32_t cacheContexts = 1;
    std::uint32_t traceVersion = 0;
    std::uint32_t korvaCoreBase = 0;
    std::array<std::uint32_t, 8> coreCodeMemSize{all_ones, all_ones, all_ones, all_ones,
                                                 all_ones, all_ones, all_ones, all_ones};
    std::array<std::uint32_t, 8> coreDataMemSize{all_ones, all_ones, all_ones, all_ones,
                                                 all_ones, all_ones, all_ones, all_ones};
    std::array<std::uint32_t, 4> threadType{all_ones, all_ones, all_ones, all_ones};
    std::uint32_t hwBreakControllers = all_ones;
    std::uint32_t hwWatchControllers = all_ones;
    std::uint32_t globalAddressRegisters = all_ones;
    std::uint32_t globalDataRegisters = all_ones;
    std::uint32_t globalAccumulators = all_ones;
    std::uint32_t fpuType = all_ones;
    std::uint32_t dspType = all_ones;
    std::uint32_t cacheType = all_ones;
    std::uint32_t debugType = all_ones;
    std::uint32_t txenable0 = all_ones;
    std::uint32_t korvacId = all_ones;
    std::uint32_t coreIdReg = all_ones;
    std::uint32_t coreConfig2 = all_ones;
    std::uint32_t coreConfig3 = all_ones;
};

// One TAP of the chain.
struct SoC {
    std::uint32_t posInChain = 1;
    std::uint32_t irLength = 4;
    std::uint32_t jtagId = 0;
    std::uint32_t jZelAttn = 0;
    std::uint32_t tapType = 0;
    // Carried with the TAP but never printed.
    std::uint32_t unprinted = 0;
    std::uint32_t jZelStatus = 0;
    std::uint32_t jZelControl = 0;
    std::uint32_t tapsPerSoc = 1;
    std::vector<std::shared_ptr<Core>> cores;
};

struct Board {
    std::uint32_t tapsOnChain = 1;
    std::vector<SoC> socs;
};

} // namespace tdd

// The whole description, printing each field only where it differs from its default.
std::ostream& PrintTargetDescription(std::ostream& out, const tdd::Board& board);

// "0x" and eight lower-case hexadecimal digits.
std::string FormatHex(std::uint32_t word);

// "tdd.<enumeration>.<value name>", or FormatHex of a value without a name.
std::string FormatEnum(std::uint32_t value, const std::string& enumeration);

// The version of an operating system, with the banner built from it.
struct VersionRecord {
    VersionRecord(std::int32_t major, std::int32_t minor, std::int32_t revision, std::int32_t build,
                  const std::string& name);

    std::int32_t major;
    std::int32_t minor;
    std::int32_t revision;
    std::int32_t build;
    std::string name;
    std::string banner;
};
