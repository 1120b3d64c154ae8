/*
 * Turns words already read from a Jov core into decisions, keeping no state between calls. The
 * window builders form each candidate in 64-bit arithmetic and pass it to Add, which either stores
 * a translation under its memory space or records why it was left out. The other functions map
 * status flags, instruction sizes and step flags to results. In a StepDecision the members ending
 * in Set tell the caller which of the values to apply.
 */
#include "debug/threads/models/jov/jov_rules.h"

#include <boost/format.hpp>

namespace jov {
namespace {

constexpr std::uint64_t kTop32 = 0xFFFFFFFFull;
constexpr std::uint64_t kRegionBus = 0xB4000000ull;
constexpr std::uint64_t kCodeBus = 0x80000000ull;
constexpr std::uint64_t kBulkBase = 0xB0000000ull;

// A window in 64-bit arithmetic, before it is checked.
struct Window {
    std::int32_t space;
    std::uint64_t source;
    std::int32_t sourceUnit;
    std::uint64_t target;
    std::uint64_t limit;
    std::int32_t targetUnit;
    std::int32_t accessSize;
    std::uint32_t mask;
    std::int32_t shift;
    bool swap;
};

std::string Hex(std::uint64_t value) {
    return (boost::format("0x%x") % value).str();
}

void Add(Windows& windows, const Window& w, std::uint32_t targetSpace) {
    // The translation is built from 32-bit addresses, so a larger value is refused here before it
    // could be cut down to some other address.
    if (w.source > kTop32 || w.target > kTop32 || w.limit > kTop32) {
        windows.leftOut.push_back("window of memory space " + std::to_string(w.space) +
                                  " left out: source " + Hex(w.source) + ", target " +
                                  Hex(w.target) + ", limit " + Hex(w.limit) +
                                  " do not fit 32 bits");
        return;
    }
    // A limit equal to the base passes; only a limit below it is refused.
    if (w.limit < w.target) {
        windows.leftOut.push_back("window of memory space " + std::to_string(w.space) +
                                  " left out: limit " + Hex(w.limit) + " lies below its base " +
                                  Hex(w.target));
        return;
    }
    QuvTranslation t;
    t.sourceBase = TargetAddress(w.source, TargetAddress::kind_32);
    t.sourceUnit = w.sourceUnit;
    t.targetBase = TargetAddress(w.target, TargetAddress::kind_32);
    t.targetEnd = TargetAddress(w.limit, TargetAddress::kind_32);
    t.targetUnit = w.targetUnit;
    t.accessSize = w.accessSize;
    t.targetMemoryType = static_cast<std::int32_t>(targetSpace);
    t.mask = w.mask;
    t.shift = w.shift;
    t.swapWords = w.swap ? 1 : 0;
    // One translation is kept per space, so a later window of the same space would replace this
    // one.
    windows.translations[w.space] = t;
}

std::uint64_t Region(std::uint32_t descriptor) {
    // The low 8 bits are dropped and the rest counts four-byte words: 0x00010000 gives 0xB4000000
    // + 4 * 0x100 = 0xB4000400.
    return kRegionBus + 4ull * (descriptor >> 8);
}

} // namespace

std::uint32_t BusRegisterBase(std::int32_t version) {
    return version < 330 ? 0x04800000u : 0x02000000u;
}

std::uint32_t PeripheralBusBase(std::int32_t version) {
    return version < 330 ? 0x04840000u : 0x02040000u;
}

Windows BuildWindows(const WindowInputs& in) {
    const std::uint64_t codeBase = in.staticConfig[2];
    const std::uint64_t codeSize = in.staticConfig[3];
    // Only the window of space 9 uses this mask and shift; the others pass all bits unshifted.
    const std::uint32_t mask = in.wide ? 0xFFFFFFFFu : 0xFFFF0000u;
    const std::int32_t shift = in.wide ? 0 : 8;
    // A failed read and a zero word both fall back to the fixed extent. Otherwise the upper 24
    // bits count four-byte words: 0x00020000 gives 4 * 0x200 = 0x800 bytes past the region bus
    // base.
    const std::uint64_t words =
        in.limitReadOk && in.limitWord != 0 ? 4ull * (in.limitWord >> 8) : 0x156F00ull;
    const std::uint64_t limit = kRegionBus + words;
    const std::uint64_t busRegisters = BusRegisterBase(in.version);
    const std::uint32_t all = 0xFFFFFFFFu;

    Windows windows;
    const std::uint32_t t = in.targetSpace;
    Add(windows,
        {0, 12 * codeBase, 12, kCodeBus + 12 * codeBase, kCodeBus + 16 * (codeBase + codeSize), 16,
         0, all, 0, false},
        t);
    Add(windows, {8, 4ull * in.staticConfig[4], 4, Region(in.ziz[1]), limit, 4, 0, all, 0, false},
        t);
    Add(windows,
        {9, 4ull * in.staticConfig[6], 4, Region(in.ziz[2]), limit, 4, 0, mask, shift, false}, t);
    // Spaces 20 and 22 exist from version 520 on; below it ziz[4] and ziz[5] are not looked at.
    if (in.version >= 520) {
        Add(windows, {20, 0x800000, 4, Region(in.ziz[4]), limit, 4, 0, all, 0, false}, t);
        Add(windows, {22, 0xC00000, 4, Region(in.ziz[5]), limit, 4, 0, all, 0, false}, t);
    }
    Add(windows, {17, 0x1FC0000, 4, Region(in.ziz[0]), limit, 4, 0, all, 0, false}, t);
    Add(windows,
        {10, in.staticConfig[8], 4, PeripheralBusBase(in.version), kTop32, 4, 0, all, 0, false}, t);
    Add(windows, {13, kBulkBase, 1, kBulkBase, kTop32, 1, 0, all, 0, false}, t);
    Add(windows, {12, busRegisters, 1, busRegisters, kTop32, 1, 4, all, 0, false}, t);
    Add(windows, {16, 0, 1, 0, kTop32, 1, 4, all, 0, false}, t);
    return windows;
}

Windows BuildCodeOnlyWindow(std::uint32_t codeBase, std::uint32_t codeSize) {
    Windows windows;
    const std::uint64_t base = 12ull * codeBase;
    const std::uint64_t end = 12ull * (std::uint64_t{codeBase} + codeSize);
    // Source and target are the same range, so the window moves no address and only asks for
    // swapped words. Base 0 with size 0x8000 ends at 12 * 0x8000 = 0x60000.
    Add(windows, {0, base, 12, base, end, 12, 0, 0xFFFFFFFFu, 0, true}, 0);
    return windows;
}

QuvTranslations BootstrapWindows() {
    Windows windows;
    Add(windows, {16, 0, 1, 0, kTop32, 1, 4, 0xFFFFFFFFu, 0, false}, 12);
    return windows.translations;
}

void DescribeStatusWord(std::uint32_t kind, std::uint32_t code, std::string& statusText,
                        std::string& groupText) {
    // The group is cleared for every kind, so a kind above 1 leaves it empty.
    groupText.clear();
    if (kind > 1) {
        return;
    }
    groupText = "GENERAL";
    switch (code) {
    case 0:
        statusText = "STOPPED";
        break;
    case 1:
        statusText = "RUNNING...";
        break;
    case 252:
        statusText = "TRACED";
        break;
    case 253:
        statusText = "BREAKPOINT";
        break;
    case 254:
        statusText = "SOFT-RESET";
        break;
    case 255:
        statusText = "HARD-RESET";
        break;
    default:
        break;
    }
}

std::uint32_t RunStatusFromFlags(std::uint32_t flags, std::int32_t version) {
    // The order is a priority: 0x100 beats 0x80, and both beat the low bits, so flags 0x181 give
    // 9.
    if (flags & 0x100) {
        return 9;
    }
    if (flags & 0x80) {
        return 12;
    }
    // Version 450 widens the state field from two bits to three. Flags 4 give 18 there, but on
    // version 320 the masked value is 0 and the result is 4.
    switch (flags & (version >= 450 ? 7u : 3u)) {
    case 0:
        return 4;
    case 1:
        return kHardwareBreakCheck;
    case 2:
        return 10;
    case 3:
        return 12;
    case 4:
        return 18;
    default:
        return 13;
    }
}

std::uint32_t RunStatusAfterBreakCheck(bool hitAtHardwareBreakpoint, std::uint32_t lastStop) {
    if (hitAtHardwareBreakpoint) {
        return 11;
    }
    return lastStop >= 8 && lastStop <= 10 ? 11 : 6;
}

std::vector<std::uint8_t> BreakOpcode(bool variableLength, bool decoded,
                                      std::uint32_t instructionSize) {
    if (!variableLength) {
        std::vector<std::uint8_t> fixed(12, 0xFF);
        fixed[0] = 0xE6;
        return fixed;
    }
    // Only the sizes the instruction set has take their own op-code; anything else a decoder
    // claims would reach past the pattern.
    const bool known = instructionSize == 3 || instructionSize == 6 || instructionSize == 12;
    const std::uint32_t n = decoded && known ? instructionSize : 3;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < n; ++i) {
        bytes.push_back(i % 3 == 0 ? 0x35 : 0xFF);
    }
    return bytes;
}

TargetAddress NextCodeAddress(const TargetAddress& address, std::uint32_t sizeBytes, bool extraUnit,
                              std::uint32_t unitBytes) {
    // The division drops a remainder: 6 bytes in 3-byte units advance by 2. A unit size of zero
    // advances by nothing but the extra unit.
    std::uint64_t units = unitBytes == 0 ? 0 : sizeBytes / unitBytes;
    if (extraUnit) {
        ++units;
    }
    TargetAddress next = address;
    next.value = address.value + units;
    if (address.kind != TargetAddress::kind_64) {
        next.value &= 0xFFFFFFFFull;
    }
    return next;
}

StepDecision PrepareStep(const StepInput& in) {
    StepDecision d;
    const std::uint32_t c = in.instructionClass;
    const std::uint32_t kind = in.flags & 0xFFFF;
    const bool bit17 = (in.flags & 0x20000) != 0;
    const bool bit1 = (in.flags & 0x2) != 0;
    // These classes return with answer false and skip every later rule; follow and target stay
    // unset.
    if (c < 10 || c > 25 || c == 16 || c == 17) {
        d.stopSet = true;
        d.stop = false;
        return d;
    }
    bool toFinal = false;
    // This value survives only if the return for bit 17 with bit 1 follows; otherwise the final
    // rule below overwrites it. For class 19, flags 0x20002 return with follow false, while flags
    // 0x2 go on and set it to true.
    if (c == 19 || c == 23) {
        d.followSet = true;
        d.follow = kind == 8 || kind == 4;
    }
    if (c == 12 || c == 15 || c == 19 || c == 23) {
        if (bit17 && bit1) {
            d.stopSet = true;
            d.stop = false;
            d.answer = true;
            return d;
        }
        toFinal = true;
    }
    if (c == 18 || c == 22 || toFinal) {
        d.followSet = true;
        d.follow = kind == 2 || kind == 4 || kind == 8;
    }
    // Without bit 17 the candidate is not used, so the caller's next address stays as it was.
    if (!bit17) {
        d.answer = true;
        return d;
    }
    if (in.hasCandidate) {
        d.targetSet = true;
        d.target = in.candidate;
    }
    d.answer = true;
    return d;
}

} // namespace jov
