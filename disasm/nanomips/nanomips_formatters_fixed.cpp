// The formatters of the forms without operands (TLB maintenance, exception returns, the hazard
// barriers and the NOPs), of the one-operand forms (a register, a code, a branch target) and of
// ROTX with its bit- and byte-reversal aliases.

#include "disasm/nanomips/nanomips_decoder.h"
#include "disasm/nanomips/nanomips_formatters.h"
#include "disasm/nanomips/nanomips_operands.h"

namespace disasm {

namespace {

// "<mnemonic> <register>" with the register of bits low+4..low.
std::string FixedRegisterForm(const NanoMipsDecodeContext& context, const char* format,
                              std::uint64_t value, std::uint32_t low) {
    return NanoMipsFormat(format, NanoMipsGprName(context, NanoMipsExtractBits(value, low, 5)));
}

// "<mnemonic> 0x<code>" with the code of bits low+size-1..low.
std::string FixedCodeForm(const char* format, std::uint64_t value, std::uint32_t low,
                          std::uint32_t size) {
    return NanoMipsFormat(format, NanoMipsValueText("0x%x", NanoMipsExtractBits(value, low, size)));
}

// Both NOPs: the mnemonic text, then one more blank.
std::string FixedNop(const NanoMipsDecodeContext& context, const char* size_variant_text) {
    const std::string mnemonic = context.size_variant ? size_variant_text : "NOP ";
    return NanoMipsFormat("%s ", mnemonic);
}

} // namespace

namespace nanomips_formatters {

// The forms without operands print their mnemonic and one blank, whatever the other bits.
std::string TLBP(const NanoMipsDecodeContext&, std::uint64_t) {
    return "TLBP ";
}
std::string TLBGP(const NanoMipsDecodeContext&, std::uint64_t) {
    return "TLBGP ";
}
std::string TLBR(const NanoMipsDecodeContext&, std::uint64_t) {
    return "TLBR ";
}
std::string TLBGR(const NanoMipsDecodeContext&, std::uint64_t) {
    return "TLBGR ";
}
std::string TLBWI(const NanoMipsDecodeContext&, std::uint64_t) {
    return "TLBWI ";
}
std::string TLBGWI(const NanoMipsDecodeContext&, std::uint64_t) {
    return "TLBGWI ";
}
std::string TLBWR(const NanoMipsDecodeContext&, std::uint64_t) {
    return "TLBWR ";
}
std::string TLBGWR(const NanoMipsDecodeContext&, std::uint64_t) {
    return "TLBGWR ";
}
std::string TLBINV(const NanoMipsDecodeContext&, std::uint64_t) {
    return "TLBINV ";
}
std::string TLBGINV(const NanoMipsDecodeContext&, std::uint64_t) {
    return "TLBGINV ";
}
std::string TLBINVF(const NanoMipsDecodeContext&, std::uint64_t) {
    return "TLBINVF ";
}
std::string TLBGINVF(const NanoMipsDecodeContext&, std::uint64_t) {
    return "TLBGINVF ";
}
std::string IRET(const NanoMipsDecodeContext&, std::uint64_t) {
    return "IRET ";
}
std::string DERET(const NanoMipsDecodeContext&, std::uint64_t) {
    return "DERET ";
}
std::string ERET(const NanoMipsDecodeContext&, std::uint64_t) {
    return "ERET ";
}
std::string ERETNC(const NanoMipsDecodeContext&, std::uint64_t) {
    return "ERETNC ";
}
std::string EHB(const NanoMipsDecodeContext&, std::uint64_t) {
    return "EHB ";
}
std::string PAUSE(const NanoMipsDecodeContext&, std::uint64_t) {
    return "PAUSE ";
}

// One register in bits 25..21.
std::string DI(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FixedRegisterForm(context, "DI %s", value, 21);
}
std::string EI(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FixedRegisterForm(context, "EI %s", value, 21);
}
std::string DVP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FixedRegisterForm(context, "DVP %s", value, 21);
}
std::string EVP(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FixedRegisterForm(context, "EVP %s", value, 21);
}
std::string DVPE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FixedRegisterForm(context, "DVPE %s", value, 21);
}
std::string EVPE(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FixedRegisterForm(context, "EVPE %s", value, 21);
}
std::string DMT(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FixedRegisterForm(context, "DMT %s", value, 21);
}
std::string EMT(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FixedRegisterForm(context, "EMT %s", value, 21);
}

// One register in bits 20..16, or in bits 9..5 of the 16-bit JRC.
std::string GINVI(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FixedRegisterForm(context, "GINVI %s", value, 16);
}
std::string BRSC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FixedRegisterForm(context, "BRSC %s", value, 16);
}
std::string JRC(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return FixedRegisterForm(context, "JRC %s", value, 5);
}

// One code or immediate, in hexadecimal.
std::string SIGRIE(const NanoMipsDecodeContext&, std::uint64_t value) {
    return FixedCodeForm("SIGRIE %s", value, 0, 19);
}
std::string HYPCALL(const NanoMipsDecodeContext&, std::uint64_t value) {
    return FixedCodeForm("HYPCALL %s", value, 0, 18);
}
std::string WAIT(const NanoMipsDecodeContext&, std::uint64_t value) {
    return FixedCodeForm("WAIT %s", value, 16, 10);
}
std::string SYNC(const NanoMipsDecodeContext&, std::uint64_t value) {
    return FixedCodeForm("SYNC %s", value, 16, 5);
}
std::string COP2_1(const NanoMipsDecodeContext&, std::uint64_t value) {
    return FixedCodeForm("COP2_1 %s", value, 3, 23);
}
std::string SPECIAL2(const NanoMipsDecodeContext&, std::uint64_t value) {
    return FixedCodeForm("SPECIAL2 %s", value, 3, 23);
}
std::string UDI(const NanoMipsDecodeContext&, std::uint64_t value) {
    return FixedCodeForm("UDI %s", value, 3, 23);
}

// The branch target: a 15-bit offset (bits 13..1, sign in bit 0) from the next instruction.
std::string BPOSGE32C(const NanoMipsDecodeContext& context, std::uint64_t value) {
    return NanoMipsFormat("BPOSGE32C %s",
                          NanoMipsAddressText(context, NanoMipsSignInBit0Offset(value, 13), 4));
}

std::string NOP_32(const NanoMipsDecodeContext& context, std::uint64_t) {
    return FixedNop(context, "NOP[32] ");
}
std::string NOP_16(const NanoMipsDecodeContext& context, std::uint64_t) {
    return FixedNop(context, "NOP[16] ");
}

// ROTX prints the bit- and byte-reversal aliases for the rotations that make them; stripe set
// leaves only BITREVB.
std::string ROTX(const NanoMipsDecodeContext& context, std::uint64_t value) {
    const std::uint64_t shift = NanoMipsExtractBits(value, 0, 5);
    const std::uint64_t shiftx = NanoMipsExtractBits(value, 7, 4) * 2;
    const std::uint64_t stripe = NanoMipsExtractBits(value, 6, 1);
    const std::string rt = NanoMipsGprName(context, NanoMipsExtractBits(value, 21, 5));
    const std::string rs = NanoMipsGprName(context, NanoMipsExtractBits(value, 16, 5));
    const std::string shift_text = NanoMipsValueText("0x%x", shift);
    const std::string shiftx_text = NanoMipsValueText("0x%x", shiftx);
    const std::string stripe_text = NanoMipsValueText("0x%x", stripe);
    const char* alias = nullptr;
    if (stripe == 1) {
        alias = shiftx == 8 && shift == 7 ? "BITREVB %s, %s" : nullptr;
    } else if (shiftx == 16 && shift == 15) {
        alias = "BITREVH %s, %s";
    } else if (shiftx == 0 && shift == 31) {
        alias = "BITREVW %s, %s";
    } else if (shiftx == 24 && shift == 8) {
        alias = "BYTEREVH %s, %s";
    } else if (shiftx == 8 && shift == 24) {
        alias = "BYTEREVW %s, %s";
    }
    if (alias != nullptr) {
        return NanoMipsFormat(alias, rt, rs);
    }
    return NanoMipsFormat("ROTX %s, %s, %s, %s, %s", rt, rs, shift_text, shiftx_text, stripe_text);
}

} // namespace nanomips_formatters
} // namespace disasm
