/*
 * Works out which addresses a MIPS thread may touch by default, and which region a program claims
 * through its linker symbols, without keeping any state. The default map is chosen by probe type,
 * with 32-bit constants widened to the thread's address kind. The stack region takes a separate
 * path: symbol values are cut to the address width, paired into bounds, checked for being
 * non-empty, and then packed into a region request. Undefined symbols travel along that path as
 * nullopt or empty bounds, not as errors.
 */
#include "debug/threads/mips/mem/mips_memory_map.h"

namespace mips_threads {

const char* const kAllMemoryMessage = "Adding all memory to memory map.";
const char* const kBootVectorMessage = "Adding BEV + 4K read only to memory map.";

namespace {

constexpr std::uint32_t kBootVectorPage = 0xBFC00000u;
constexpr std::uint32_t kBootVectorPageLast = 0xBFC00FFFu;
constexpr std::int32_t kDefaultAccessWidth = 4;

// Probe type codes of the probe identifier.
constexpr std::uint32_t kSimulatorProbe = 6;
constexpr std::uint32_t kRemoteSimulatorProbe = 11;
constexpr std::uint32_t kRemoteImperasProbe = 12;

constexpr const char* kMemoryBase = "__memory_base";
constexpr const char* kMemorySize = "__memory_size";
constexpr const char* kRamRegionStart = "__cs3_region_start_ram";
constexpr const char* kRamRegionEnd = "__cs3_region_end_ram";

// The mask keeps later comparisons and subtractions inside the address width: on a 32-bit kind a
// symbol value of 0xFFFFFFFF80001000 becomes 0x80001000. An undefined symbol stays nullopt and so
// remains distinct from one whose value is 0.
std::optional<std::uint64_t> MipsSymbolInWidth(const MipsSymbolLookup& lookup, const char* name,
                                               std::uint32_t addressKind) {
    std::optional<std::uint64_t> value = lookup(name);
    if (value) {
        *value &= MipsAddressTop(addressKind);
    }
    return value;
}

} // namespace

std::uint64_t MipsAddress(std::uint32_t value, std::uint32_t addressKind) {
    if (addressKind == TargetAddress::kind_32) {
        return value;
    }
    // The cast to int32_t has to come first, because it makes the widening copy bit 31 upwards:
    // 0x80000000 becomes 0xFFFFFFFF80000000, while 0x7FFFFFFF is unchanged.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

std::uint64_t MipsAddressTop(std::uint32_t addressKind) {
    return addressKind == TargetAddress::kind_32 ? std::uint64_t{0xFFFFFFFFu} : ~std::uint64_t{0};
}

bool OpensAllMemory(std::uint32_t probeType) {
    return probeType == kSimulatorProbe || probeType == kRemoteSimulatorProbe ||
           probeType == kRemoteImperasProbe;
}

bool IsOnSimulatorProbe(std::uint32_t probeType) {
    // Type 11 is absent here although it opens all memory, so the two predicates cannot stand in
    // for each other.
    return probeType == kSimulatorProbe || probeType == kRemoteImperasProbe;
}

bool BuildMipsDefaultMemoryMap(bool alreadyConfigured, MemoryMap& map, std::uint32_t probeType,
                               std::uint32_t addressKind, zel::logger& log) {
    if (alreadyConfigured) {
        return false;
    }
    if (OpensAllMemory(probeType)) {
        log.info(kAllMemoryMessage);
        // The end given is the last address of the space, since one past it would not fit the
        // address width.
        map.AddValidRange(
            MemoryAccessRequest(kAccessReadWrite, TargetAddress(0, addressKind),
                                TargetAddress(MipsAddressTop(addressKind), addressKind),
                                kDefaultAccessWidth, kModeNone));
    } else {
        log.info(kBootVectorMessage);
        map.AddValidRange(MemoryAccessRequest(
            kAccessRead, TargetAddress(MipsAddress(kBootVectorPage, addressKind), addressKind),
            TargetAddress(MipsAddress(kBootVectorPageLast, addressKind), addressKind),
            kDefaultAccessWidth, kModeNone));
    }
    return true;
}

MemoryTypeMap MipsMemoryTypes() {
    MemoryTypeMap types;
    types[0] = MemoryTypeInfo{0, "Ram", 1};
    for (std::uint32_t number : {2u, 3u, 1u, 8u}) {
        types[number] = MemoryTypeInfo{static_cast<std::int32_t>(number), "", 1};
    }
    return types;
}

std::optional<MemoryTypeDescription> MipsMemoryTypeDescriptionOf(std::uint32_t memoryType) {
    switch (memoryType) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 8:
        // The listed types share one description; only type 0 differs, by its register name.
        return MemoryTypeDescription("", "", 0, 0, static_cast<std::int32_t>(0xFFFFFFFFu), 0, 1, 8,
                                     false, memoryType == 0 ? "pc" : "", "", "", 16);
    default:
        return std::nullopt;
    }
}

MipsProgramBounds MipsProgramMemoryBounds(const MipsSymbolLookup& lookup,
                                          std::uint32_t addressKind) {
    const std::optional<std::uint64_t> base = MipsSymbolInWidth(lookup, kMemoryBase, addressKind);
    // The size is looked up only when the base exists, as neither is of use alone.
    const std::optional<std::uint64_t> size =
        base ? MipsSymbolInWidth(lookup, kMemorySize, addressKind) : std::nullopt;
    if (base && size) {
        // An end past the top of the space would wrap to a small address and make a region
        // of memory the program never named.
        if (*size > MipsAddressTop(addressKind) - *base) {
            // On a 32-bit kind with base 0x80000000 the largest accepted size is 0x7FFFFFFF,
            // giving the end 0xFFFFFFFF. A larger size returns empty bounds at once and does not
            // fall through to the region symbols.
            return {};
        }
        return {*base, *base + *size};
    }
    const std::optional<std::uint64_t> start =
        MipsSymbolInWidth(lookup, kRamRegionStart, addressKind);
    const std::optional<std::uint64_t> end = MipsSymbolInWidth(lookup, kRamRegionEnd, addressKind);
    if (start && end) {
        // The order of the two symbols is not checked here, so a caller must be ready for an end
        // below the start.
        return {*start, *end};
    }
    return {};
}

std::optional<MipsStackArea> MipsStackAreaOf(bool stackAreaFlag, const MipsSymbolLookup& lookup,
                                             std::uint32_t addressKind) {
    if (!stackAreaFlag) {
        return std::nullopt;
    }
    // A program without usable symbols yields (0, 0) here, which the comparison below treats like
    // any other empty range.
    const MipsProgramBounds bounds = MipsProgramMemoryBounds(lookup, addressKind);
    // Bounds the wrong way round would give a length that wraps to most of the space.
    if (bounds.end <= bounds.start) {
        return std::nullopt;
    }
    MipsStackArea area;
    area.address = bounds.start;
    area.loadAddress = bounds.start;
    area.size = bounds.end - bounds.start;
    area.memorySize = area.size;
    return area;
}

// The second range repeats the first, built from the area's address and size; its load address is
// not consulted.
MemoryRegionRequest MipsStackAreaRequest(const MipsStackArea& area, std::uint32_t addressKind) {
    MemoryRegionRequest request;
    request.memoryType = area.memoryType;
    request.start = TargetAddress(area.address, addressKind);
    request.end = TargetAddress(area.address + area.size, addressKind);
    request.secondStart = request.start;
    request.secondEnd = request.end;
    return request;
}

} // namespace mips_threads
