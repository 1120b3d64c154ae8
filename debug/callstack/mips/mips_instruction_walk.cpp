/*
 * Cuts a run of code bytes into instructions and settles how long each one is. SplitInstructions
 * asks a size callback at each offset, checks the answer against the ISA and the bytes left, then
 * decodes and steps on by that size. SizesFromCode supplies such a callback, which reads the first
 * halfword in target byte order and passes it to InstructionLengthOf. UnwindInstructionSize works
 * apart from that walk, on a length already decoded.
 */
#include "debug/callstack/mips/mips_instruction_walk.h"

namespace mips_unwind {

namespace {

bool IsSizeOfIsa(std::uint32_t isaMode, std::uint32_t size) {
    const auto sizes = mips_isa::SizesOfIsa(isaMode);
    if (!sizes || size < sizes->minimum || size > sizes->maximum || size % 2 != 0) {
        return false;
    }
    // microMIPS and MIPS16 have no 6-byte instructions.
    return size != 6 || FamilyOfIsa(isaMode) == MipsFamily::NanoMips;
}

} // namespace

std::uint32_t UnwindInstructionSize(mips_isa::InstructionSizes sizes, std::uint8_t decodedLength) {
    // The floor of 2 also covers the single-size return below, so a caller stepping by the result
    // moves on. With sizes 2 to 4, a decoded length of 0 or 6 gives 2.
    const std::uint32_t smallest = sizes.minimum < 2 ? 2u : sizes.minimum;
    if (sizes.minimum == sizes.maximum) {
        return smallest;
    }
    if (decodedLength >= smallest && decodedLength <= sizes.maximum) {
        return decodedLength;
    }
    return smallest;
}

std::uint32_t InstructionLengthOf(std::uint32_t isaMode, std::uint32_t firstHalfword) {
    const std::uint32_t major = (firstHalfword >> 10) & 0x3Fu;
    switch (FamilyOfIsa(isaMode)) {
    case MipsFamily::Classic:
    case MipsFamily::Release6:
        return 4;
    case MipsFamily::MicroMips:
    case MipsFamily::MicroMipsR6: {
        const std::uint32_t low = major & 7u;
        return (low == 1 || low == 2 || low == 3) ? 2 : 4;
    }
    case MipsFamily::Mips16: {
        const std::uint32_t top = (firstHalfword >> 11) & 0x1Fu;
        // 0xF000 >> 11 is 0x1E, the EXTEND prefix, so the prefix and the instruction it extends
        // count as one of 4 bytes.
        return (top == 0x1E || top == 0x03) ? 4 : 2;
    }
    case MipsFamily::NanoMips:
        // Must come before the bit test: 0x18 has bit 2 clear and would otherwise give 4.
        if (major == 0x18) {
            return 6;
        }
        return (major & 4u) != 0 ? 2 : 4;
    default:
        return 0;
    }
}

std::vector<MipsInstruction> SplitInstructions(const std::vector<std::uint8_t>& code,
                                               std::uint32_t isaMode, bool bigEndian,
                                               bool threadHasSixtyFourBitRegisters,
                                               const SizeAtOffset& sizeAt,
                                               std::size_t maxInstructions) {
    std::vector<MipsInstruction> out;
    std::size_t at = 0;
    while (at < code.size() && out.size() < maxInstructions) {
        const std::uint32_t size = sizeAt ? sizeAt(at) : 0;
        // The subtraction cannot wrap, because the loop condition keeps at below code.size().
        if (!IsSizeOfIsa(isaMode, size) || size > code.size() - at) {
            break;
        }
        out.push_back(InstructionFromCode(code.data() + at, size, isaMode, bigEndian,
                                          threadHasSixtyFourBitRegisters));
        at += size;
    }
    return out;
}

SizeAtOffset SizesFromCode(const std::vector<std::uint8_t>& code, std::uint32_t isaMode,
                           bool bigEndian) {
    // The vector is captured by reference, so it must outlive the returned function.
    return [&code, isaMode, bigEndian](std::size_t offset) -> std::uint32_t {
        if (offset + 2 > code.size()) {
            return 0;
        }
        const std::uint32_t half = bigEndian
                                       ? (std::uint32_t{code[offset]} << 8 | code[offset + 1])
                                       : (std::uint32_t{code[offset + 1]} << 8 | code[offset]);
        return InstructionLengthOf(isaMode, half);
    };
}

} // namespace mips_unwind
