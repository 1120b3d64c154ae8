/*
 * Answers questions about instruction sizes and neighbours: how long instructions of an ISA can
 * be, what decodes at an address, and where the instruction before or after it lies. Sizes come
 * from the ISA word, while everything that depends on real code goes through DecodeAt and the
 * decoder the caller supplies. The backward walk is the involved part, since variable-length code
 * can't be read in reverse and several decodes must be weighed against each other. Nothing is kept
 * between calls.
 */
#include "debug/threads/mips/isa/mips_isa_geometry.h"

#include "targets/mips_config.h"

#include <algorithm>

namespace mips_isa {
namespace geometry_attrs = instruction_attributes;

// Gives none for a word of no known ISA family, which leaves the choice of a default to the
// caller; SizesOfIsaOr is the form that fills one in.
std::optional<InstructionSizes> SizesOfIsa(std::uint32_t mode) {
    if (IsStandardIsa(mode)) {
        return InstructionSizes{4, 4};
    }
    if (IsMicroMipsIsa(mode) || IsMips16Isa(mode)) {
        return InstructionSizes{2, 4};
    }
    if (IsNanoMipsIsa(mode)) {
        return InstructionSizes{2, 6};
    }
    return std::nullopt;
}

InstructionSizes SizesOfIsaOr(std::uint32_t mode, InstructionSizes fallback) {
    return SizesOfIsa(mode).value_or(fallback);
}

std::uint8_t MaxInstructionSize(std::uint32_t defaultIsa) {
    return SizesOfIsaOr(defaultIsa, InstructionSizes{}).maximum;
}

// Looks for the smallest instruction that may occur anywhere in the program, not just in the
// default ISA. A default ISA with a minimum other than 4 settles it at once; otherwise compressed
// code can still come from the program's ASE bits or from the script.
std::uint8_t MinInstructionSize(const CoreIsa& core, std::uint32_t defaultIsa,
                                std::uint32_t programAse, const ScriptIsaModes& script) {
    const std::uint8_t minimum = SizesOfIsaOr(defaultIsa, InstructionSizes{}).minimum;
    if (minimum != 4) {
        return minimum;
    }
    // An ASE bit counts only when the core has that ISA too, so a program marked for microMIPS
    // doesn't lower the minimum on a core without it.
    if (((programAse & 0x2u) != 0 && core.microMips) || ((programAse & 0x4u) != 0 && core.mips16) ||
        ((programAse & 0x1u) != 0 && core.nanoMips)) {
        return 2;
    }
    std::uint8_t result = 4;
    for (const std::uint32_t mode : {script.described, script.undescribed}) {
        // A mode of 0 means the script names none, so it must not bring in the fallback sizes.
        if (mode != 0) {
            result = std::min(result, SizesOfIsaOr(mode, InstructionSizes{}).minimum);
        }
    }
    return result;
}

// The list is ascending and without duplicates: sizes 4 and 4 give {4}, 2 and 4 give {2, 4}, and 2
// and 6 give {2, 4, 6}, where the middle length has to be added by hand.
std::vector<std::uint8_t> InstructionSizeList(InstructionSizes sizes) {
    std::vector<std::uint8_t> list{sizes.minimum};
    if (sizes.maximum != sizes.minimum) {
        if (sizes.maximum == 6) {
            list.push_back(4);
        }
        list.push_back(sizes.maximum);
    }
    return list;
}

std::optional<DecodedInstruction> DecodeAt(const InstructionDecoder& decoder,
                                           const TargetAddress& address) {
    if (!decoder) {
        return std::nullopt;
    }
    std::optional<DecodedInstruction> decoded = decoder(address);
    // A missing decoder, a zero size and a failed decode all become none, so callers may rely on a
    // nonzero size in any result.
    if (!decoded || decoded->size == 0 || (decoded->attributes & geometry_attrs::kFailed) != 0) {
        return std::nullopt;
    }
    return decoded;
}

std::uint8_t DecodedLengthAt(const InstructionDecoder& decoder, const TargetAddress& address) {
    const auto decoded = DecodeAt(decoder, address);
    // The 0 for undecodable code has the same meaning as in BreakSite::decodedLength.
    return decoded ? decoded->size : 0;
}

namespace {

// The address n bytes back; none when that passes below 0.
std::optional<TargetAddress> GeometryBytesBack(const TargetAddress& address, std::uint32_t n) {
    // The value is unsigned, so without this test an address near 0 would wrap to the top of the
    // address space.
    if (address.value < n) {
        return std::nullopt;
    }
    TargetAddress back = address;
    back.value -= n;
    return back;
}

bool GeometryHasBoth(const DecodedInstruction& d) {
    return (d.attributes & geometry_attrs::kControlTransfer) != 0 &&
           (d.attributes & geometry_attrs::kDelaySlot) != 0;
}

// What may fill a delay slot: an instruction that neither transfers control nor has a slot itself.
bool GeometryHasNeither(const DecodedInstruction& d) {
    return (d.attributes & (geometry_attrs::kControlTransfer | geometry_attrs::kDelaySlot)) == 0;
}

bool GeometryIsCompactTransfer(const DecodedInstruction& d) {
    return (d.attributes & geometry_attrs::kControlTransfer) != 0 &&
           (d.attributes &
            (geometry_attrs::kTransferKindCompact | geometry_attrs::kTransferKindCompactJump)) != 0;
}

// A candidate of the walk back, decoded when it lies at or above 0.
struct GeometryCandidate {
    std::optional<DecodedInstruction> decoded;

    bool Is(std::uint8_t size) const { return decoded && decoded->size == size; }
};

} // namespace

// With one instruction size the answer is a plain subtraction. Otherwise the four nearest halfword
// positions are decoded, a branch with a matching delay slot is preferred, then the longest
// instruction that ends exactly at the address, and last a step back by the minimum size. The
// result is a best guess, since the bytes alone may allow several readings.
std::optional<PreviousInstruction> PreviousInstructionAddress(const TargetAddress& address,
                                                              const SizesAtAddress& sizesAt,
                                                              const InstructionDecoder& decoder) {
    const auto twoBack = GeometryBytesBack(address, 2);
    if (!twoBack) {
        return std::nullopt;
    }
    // The ISA is asked for two bytes back because the code before the address may be of another
    // ISA than the code at it.
    InstructionSizes sizes = sizesAt ? sizesAt(*twoBack) : InstructionSizes{};
    // Keeps a size of 0 from making the address its own predecessor, and the maximum from falling
    // below the minimum.
    sizes.minimum = std::max<std::uint8_t>(sizes.minimum, 2);
    sizes.maximum = std::max(sizes.maximum, sizes.minimum);

    if (sizes.minimum == sizes.maximum) {
        const auto back = GeometryBytesBack(address, sizes.minimum);
        if (!back) {
            return std::nullopt;
        }
        PreviousInstruction result{*back, false};
        // The decode only sets the transfer flag; the address is returned even when nothing
        // decodes there.
        const auto decoded = DecodeAt(decoder, *back);
        result.transfer =
            decoded && GeometryIsCompactTransfer(*decoded) && decoded->delaySlotSize == 0;
        return result;
    }

    // Candidates 2, 4, 6 and 8 bytes back, indexed by distance / 2 - 1.
    GeometryCandidate candidates[4];
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (const auto at = GeometryBytesBack(address, 2 * (i + 1))) {
            candidates[i].decoded = DecodeAt(decoder, *at);
        }
    }
    const GeometryCandidate& c2 = candidates[0];
    const GeometryCandidate& c4 = candidates[1];
    const GeometryCandidate& c6 = candidates[2];
    const GeometryCandidate& c8 = candidates[3];

    // An instruction in the delay slot of a branch further back.
    const auto slotted = [](const GeometryCandidate& branch, std::uint8_t branchSize,
                            std::uint8_t slotSize, const GeometryCandidate& slot) {
        return branch.Is(branchSize) && GeometryHasBoth(*branch.decoded) &&
               branch.decoded->delaySlotSize == slotSize && slot.Is(slotSize) &&
               GeometryHasNeither(*slot.decoded);
    };
    // For address 0x1008 this is a 4-byte branch at 0x1000 with its 4-byte slot at 0x1004. The
    // delay-slot patterns must come before the search by length, because a halfword inside a
    // branch may itself decode as a longer instruction that ends at the address.
    if (slotted(c8, 4, 4, c4)) {
        return PreviousInstruction{*GeometryBytesBack(address, 4), false};
    }
    if (slotted(c6, 4, 2, c2)) {
        return PreviousInstruction{*GeometryBytesBack(address, 2), false};
    }
    // A 2-byte branch with a 4-byte slot: for address 0x1008, the branch is at 0x1002 and the slot
    // at 0x1004.
    if (c6.Is(2) && GeometryHasBoth(*c6.decoded) && c6.decoded->delaySlotSize == 4 && c4.Is(4) &&
        GeometryHasNeither(*c4.decoded)) {
        return PreviousInstruction{*GeometryBytesBack(address, 4), false};
    }

    // The longest candidate that ends at the address.
    for (std::uint32_t size : {6u, 4u, 2u}) {
        const GeometryCandidate& c = candidates[size / 2 - 1];
        if (c.Is(static_cast<std::uint8_t>(size))) {
            // The dereference needs no check: a candidate has a decode only when its address did
            // not pass below 0.
            return PreviousInstruction{*GeometryBytesBack(address, size),
                                       GeometryIsCompactTransfer(*c.decoded)};
        }
    }
    const auto back = GeometryBytesBack(address, sizes.minimum);
    if (!back) {
        return std::nullopt;
    }
    return PreviousInstruction{*back, false};
}

TargetAddress AddressAfterInstruction(const TargetAddress& address, std::uint8_t size,
                                      std::uint8_t flag, std::uint8_t secondSize) {
    TargetAddress next = address;
    next += size;
    // Only bit 0 of the flag counts, and it adds the second instruction, such as a delay slot:
    // 0x1000 with sizes 4 and 4 gives 0x1008 with the bit set and 0x1004 without.
    if ((flag & 1u) != 0) {
        next += secondSize;
    }
    return next;
}

bool IsLoadStoreAt(const InstructionDecoder& decoder, const TargetAddress& address) {
    const auto decoded = DecodeAt(decoder, address);
    return decoded && (decoded->attributes & geometry_attrs::kLoadStore) != 0;
}

std::uint64_t AdjustBreakpointAddressBits(std::uint32_t isaAtAddress, std::uint64_t value) {
    // Setting the bit by OR leaves an address that already has it unchanged: 0x80001000 and
    // 0x80001001 both give 0x80001001.
    return IsMicroMipsIsa(isaAtAddress) ? (value | 1u) : value;
}

std::uint32_t InstructionReadLength(std::uint8_t maxInstructionSize) {
    // Room for two instructions of the largest size, such as a branch and its delay slot: 8 bytes
    // for a maximum of 4, 12 for 6.
    return 2u * maxInstructionSize;
}

std::string CoreDisplayName(const targets::mips::config* config, const std::string& defaultName) {
    // A null or invalid configuration falls back to the default name.
    if (config != nullptr && config->is_valid()) {
        return config->name();
    }
    return defaultName;
}

} // namespace mips_isa
