/*
 * Chooses, encodes and recognises the software break for a site, and decides whether an address
 * may hold one. BreakFormOf reduces the site to a form, and the size, the encoding and the
 * recognition all start from that form, so they agree as long as the same site is passed.
 * SoftwareBreakInstruction also reserves a code, which must come before encoding because the code
 * is part of the bytes. A new form needs a case in the encoder and the recogniser, and one in
 * BreakFormLength unless it is 4 bytes long.
 */
#include "debug/threads/mips/isa/mips_break_instruction.h"

namespace mips_isa {

namespace {

enum class BreakForm {
    LinuxStubBreak,
    SdbbpRelease2,
    SdbbpRelease6,
    MicroMips32,
    MicroMips16,
    MicroMipsR6Short,
    Mips16,
    NanoMips32,
    NanoMips16,
    // A 16-bit nanoMIPS SDBBP in each halfword of a 6-byte instruction.
    NanoMips16Thrice,
};

BreakForm BreakFormOf(const BreakSite& site) {
    const std::uint32_t isa = IsaOf(site.isa);
    // Tested before the ISA forms, so the stub's BREAK replaces SDBBP in standard code only;
    // compressed code behind the stub still gets its own SDBBP form.
    if (site.linuxStub && !IsCompressedIsa(isa)) {
        return BreakForm::LinuxStubBreak;
    }
    if (IsRelease6StandardIsa(isa)) {
        return BreakForm::SdbbpRelease6;
    }
    if (IsMicroMipsIsa(isa)) {
        // An undecodable instruction (length 0) gets the 16-bit form, which overwrites the fewest
        // bytes when the real length is unknown.
        if (site.decodedLength != 0 && site.decodedLength != 2) {
            return BreakForm::MicroMips32;
        }
        return isa == disasm::IsaMicroMipsR6 || isa == disasm::IsaMicroMips64R6
                   ? BreakForm::MicroMipsR6Short
                   : BreakForm::MicroMips16;
    }
    if (IsMips16Isa(isa)) {
        return BreakForm::Mips16;
    }
    if (IsNanoMipsIsa(isa)) {
        if (site.decodedLength == 4) {
            return BreakForm::NanoMips32;
        }
        // Lengths 0 and 2 both end in the single 16-bit form here.
        return site.decodedLength == 6 ? BreakForm::NanoMips16Thrice : BreakForm::NanoMips16;
    }
    return BreakForm::SdbbpRelease2;
}

std::uint8_t BreakFormLength(BreakForm form) {
    switch (form) {
    case BreakForm::MicroMips16:
    case BreakForm::MicroMipsR6Short:
    case BreakForm::Mips16:
    case BreakForm::NanoMips16:
        return 2;
    case BreakForm::NanoMips16Thrice:
        return 6;
    default:
        return 4;
    }
}

void BreakAppendHalf(std::vector<std::uint8_t>& bytes, std::uint32_t half, bool bigEndian) {
    const auto high = static_cast<std::uint8_t>((half >> 8) & 0xFFu);
    const auto low = static_cast<std::uint8_t>(half & 0xFFu);
    if (bigEndian) {
        bytes.insert(bytes.end(), {high, low});
    } else {
        bytes.insert(bytes.end(), {low, high});
    }
}

// The byte order applies to the halves as well as to the bytes in them: 0x0005000D becomes 00 05
// 00 0D in big-endian order and 0D 00 05 00 in little-endian order.
void BreakAppendWord(std::vector<std::uint8_t>& bytes, std::uint32_t word, bool bigEndian) {
    if (bigEndian) {
        BreakAppendHalf(bytes, word >> 16, true);
        BreakAppendHalf(bytes, word & 0xFFFFu, true);
    } else {
        BreakAppendHalf(bytes, word & 0xFFFFu, false);
        BreakAppendHalf(bytes, word >> 16, false);
    }
}

// Reads two bytes without a bounds check, so the caller must have checked the size first, as
// IsSoftwareBreakInstruction does.
std::uint32_t BreakReadHalf(const std::vector<std::uint8_t>& bytes, std::size_t at,
                            bool bigEndian) {
    const std::uint32_t first = bytes[at];
    const std::uint32_t second = bytes[at + 1];
    return bigEndian ? (first << 8 | second) : (second << 8 | first);
}

std::uint32_t BreakReadWord(const std::vector<std::uint8_t>& bytes, bool bigEndian) {
    const std::uint32_t first = BreakReadHalf(bytes, 0, bigEndian);
    const std::uint32_t second = BreakReadHalf(bytes, 2, bigEndian);
    return bigEndian ? (first << 16 | second) : (second << 16 | first);
}

constexpr std::uint32_t kNanoMipsShortSdbbp = 0x1018;

bool BreakIsNanoMipsShort(std::uint32_t half) {
    // The mask drops the 3-bit code, so 0x1018 to 0x101F all match.
    return (half & 0xFFF8u) == kNanoMipsShortSdbbp;
}

} // namespace

std::vector<std::uint8_t> EncodeSoftwareBreak(const BreakSite& site, std::uint32_t code) {
    std::vector<std::uint8_t> bytes;
    const bool be = site.bigEndian;
    // Each code is cut to its field, so it never reaches the opcode bits.
    switch (BreakFormOf(site)) {
    case BreakForm::LinuxStubBreak:
        BreakAppendWord(bytes, kLinuxStubBreak, be);
        break;
    case BreakForm::SdbbpRelease2:
        // The code sits in bits 6 to 25, between the major opcode and the function field: code
        // 0xFFFFE gives 0x73FFFFBF.
        BreakAppendWord(bytes, 0x7000003Fu + ((code & 0xFFFFFu) << 6), be);
        break;
    case BreakForm::SdbbpRelease6:
        BreakAppendWord(bytes, 0x0000000Eu + ((code & 0xFFFFFu) << 6), be);
        break;
    case BreakForm::MicroMips32:
        // The halfword with the major opcode (and the code) comes first in memory.
        BreakAppendHalf(bytes, code & 0x3FFu, be);
        // The halves are appended one by one because BreakAppendWord would swap them in
        // little-endian order. Code 2 is stored as 02 00 7C DB there, and as 00 02 DB 7C in
        // big-endian order.
        BreakAppendHalf(bytes, 0xDB7Cu, be);
        break;
    case BreakForm::MicroMips16:
        BreakAppendHalf(bytes, 0x46C0u + (code & 0xFu), be);
        break;
    case BreakForm::MicroMipsR6Short:
        // Here the code starts at bit 6, not at bit 0 as in the older 16-bit form: code 2 gives
        // 0x44BB.
        BreakAppendHalf(bytes, 0x443Bu + ((code & 0xFu) << 6), be);
        break;
    case BreakForm::Mips16:
        // The code occupies bits 5 to 10: code 2 gives 0xE841.
        BreakAppendHalf(bytes, 0xE801u + ((code & 0x3Fu) << 5), be);
        break;
    case BreakForm::NanoMips32:
        // The 19-bit code is split, its top three bits in the first halfword and the other sixteen
        // in the second: 0x7FFFE gives 0x001F, then 0xFFFE.
        BreakAppendHalf(bytes, 0x0018u + ((code >> 16) & 0x7u), be);
        BreakAppendHalf(bytes, code & 0xFFFFu, be);
        break;
    case BreakForm::NanoMips16:
        BreakAppendHalf(bytes, kNanoMipsShortSdbbp + (code & 0x7u), be);
        break;
    case BreakForm::NanoMips16Thrice:
        // All three halfwords carry the same code, so execution that enters at any of them reports
        // the same breakpoint.
        for (int i = 0; i < 3; ++i) {
            BreakAppendHalf(bytes, kNanoMipsShortSdbbp + (code & 0x7u), be);
        }
        break;
    }
    return bytes;
}

BreakInstruction SoftwareBreakInstruction(const BreakSite& site, BreakCodePools& pools) {
    BreakInstruction result;
    const BreakForm form = BreakFormOf(site);
    // The stub's BREAK is a fixed word, so no code is taken from a pool and result.code stays 0.
    if (form != BreakForm::LinuxStubBreak) {
        // The length passed is that of the chosen form, not the decoded length: an undecodable
        // nanoMIPS instruction has length 0 but gets a 2-byte break, whose code must stay within 3
        // bits.
        BreakCode code = ReserveBreakCode(pools, site.isa, BreakFormLength(form));
        result.code = code.code;
        result.reservation = std::move(code.reservation);
    }
    result.bytes = EncodeSoftwareBreak(site, result.code);
    return result;
}

std::uint8_t SoftwareBreakSize(const BreakSite& site) {
    return BreakFormLength(BreakFormOf(site));
}

bool IsSoftwareBreakInstruction(const BreakSite& site, const std::vector<std::uint8_t>& bytes) {
    const BreakForm form = BreakFormOf(site);
    // This check also guards the reads below, which go up to byte 5 for the 6-byte form.
    if (bytes.size() != BreakFormLength(form)) {
        return false;
    }
    const bool be = site.bigEndian;
    switch (form) {
    case BreakForm::LinuxStubBreak:
        return BreakReadWord(bytes, be) == kLinuxStubBreak;
    case BreakForm::SdbbpRelease2:
        // The mask keeps the major opcode and the low six bits and ignores the code between them,
        // so a break is recognised whatever code it was planted with.
        return (BreakReadWord(bytes, be) & 0xFC00003Fu) == 0x7000003Fu;
    case BreakForm::SdbbpRelease6:
        return (BreakReadWord(bytes, be) & 0xFC00003Fu) == 0x0000000Eu;
    case BreakForm::MicroMips32:
        return (BreakReadHalf(bytes, 0, be) & 0xFC00u) == 0 &&
               BreakReadHalf(bytes, 2, be) == 0xDB7Cu;
    case BreakForm::MicroMips16:
        return (BreakReadHalf(bytes, 0, be) & 0xFFC0u) == 0x46C0u;
    case BreakForm::MicroMipsR6Short:
        return (BreakReadHalf(bytes, 0, be) & 0xFC3Fu) == 0x443Bu;
    case BreakForm::Mips16:
        return (BreakReadHalf(bytes, 0, be) & 0xF81Fu) == 0xE801u;
    case BreakForm::NanoMips32:
        // The second halfword holds nothing but code bits, so it is not compared.
        return (BreakReadHalf(bytes, 0, be) & 0xFFF8u) == 0x0018u;
    case BreakForm::NanoMips16:
        return BreakIsNanoMipsShort(BreakReadHalf(bytes, 0, be));
    case BreakForm::NanoMips16Thrice:
        return BreakIsNanoMipsShort(BreakReadHalf(bytes, 0, be)) &&
               BreakIsNanoMipsShort(BreakReadHalf(bytes, 2, be)) &&
               BreakIsNanoMipsShort(BreakReadHalf(bytes, 4, be));
    }
    return false;
}

bool SoftwareBreakpointAllowedAt(const CoreIsa& core, const TargetAddress& address) {
    // The restriction needs both a release 6 or nanoMIPS core and sdbbpReserved; otherwise every
    // address is allowed.
    if (!(core.release6 || core.nanoMips) || !core.sdbbpReserved) {
        return true;
    }
    if (core.segmentationControl) {
        return false;
    }
    std::uint64_t value = address.value;
    bool wide = address.kind == TargetAddress::kind_64 || value > 0xFFFFFFFFu;
    // A sign-extended 32-bit address lies in a compatibility segment, which has the 32-bit
    // segments' modes.
    if (wide && (value >> 31) == 0x1FFFFFFFFu) {
        value &= 0xFFFFFFFFu;
        wide = false;
    }
    if (wide) {
        return (value >> 63) != 0;
    }
    // Two ranges pass: 0x80000000 to 0xBFFFFFFF, and 0xE0000000 upwards.
    const bool userOrSupervisor =
        value < 0x80000000u || (value >= 0xC0000000u && value <= 0xDFFFFFFFu);
    return !userOrSupervisor;
}

std::int32_t BreakpointKind(std::uint32_t isaAtAddress, std::uint8_t breakLength) {
    return breakLength + (IsMicroMipsIsa(isaAtAddress) ? 1 : 0);
}

} // namespace mips_isa
