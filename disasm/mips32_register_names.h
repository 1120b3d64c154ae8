#pragma once

// The register names the MIPS decoders print, and the choice among them. Each decoder instance
// keeps its own choice and installs it for the calling thread while it formats, so that
// threads decoding for targets of different calling conventions each print their own names.

#include "disasm/carbon_disassembler.h"

#include <cstdint>

namespace disasm {

// The naming schemes, after the calling conventions they follow.
constexpr std::uint32_t RegisterSchemeNumeric = 1;
constexpr std::uint32_t RegisterSchemeO32 = 2;
constexpr std::uint32_t RegisterSchemeN32 = 3;
constexpr std::uint32_t RegisterSchemeN64 = 4;

using RegisterNameTable = const char* const[32];

// General registers: "$0".., o32 "zero".."ra", n32 and n64 (one table) with a4..a7.
extern RegisterNameTable Mips32GprNumericNames;
extern RegisterNameTable Mips32GprO32Names;
extern RegisterNameTable Mips32GprN64Names;
// Floating-point registers of schemes 1 ("$f0"..) to 4.
extern RegisterNameTable Mips32FprNumericNames;
extern RegisterNameTable Mips32FprO32Names;
extern RegisterNameTable Mips32FprN32Names;
extern RegisterNameTable Mips32FprN64Names;
// MSA vector registers "w0".."w31" and control registers "msa_ir".."msa_unmap", "$8".."$31".
extern RegisterNameTable MsaVectorRegisterNames;
extern RegisterNameTable MsaControlRegisterNames;

// The table of a scheme 1 to 4; null for any other.
const char* const* Mips32GprTable(std::uint32_t scheme);
const char* const* Mips32FprTable(std::uint32_t scheme);

// One choice of general-register and floating-point names.
class Mips32RegisterNaming {
public:
    // The choice a decoder starts with: o32 general registers, numeric floating-point
    // registers, scheme word 0. Constant, so that it is in force before any static constructor
    // runs.
    constexpr Mips32RegisterNaming()
        : gpr_(Mips32GprO32Names), fpr_(Mips32FprNumericNames), schemeWord_(0) {}

    // gprScheme 0 changes nothing and answers ERROR. Any other value becomes the scheme word;
    // 1 to 4 select the general table, a larger value answers ERROR with the table unchanged.
    // Then fprScheme 1 to 4 selects the floating-point table and answers OK; any other value
    // answers ERROR, the general choice staying.
    CarbonDisassemblerIF::Status Select(std::uint32_t gprScheme, std::uint32_t fprScheme);

    const char* Gpr(std::uint32_t index) const { return gpr_[index & 31]; }
    const char* Fpr(std::uint32_t index) const { return fpr_[index & 31]; }
    // The last general-register scheme given, 0 before any; some texts differ when it is 1.
    std::uint32_t SchemeWord() const { return schemeWord_; }

private:
    const char* const* gpr_;
    const char* const* fpr_;
    std::uint32_t schemeWord_;
};

// The naming the calling thread prints with: the one installed by the innermost live scope,
// else the starting choice.
const Mips32RegisterNaming& ActiveRegisterNaming();

// Installs a naming for the calling thread for its lifetime (a decoder does, around the
// formatting it calls), then restores the one before.
class ActiveRegisterNamingScope {
public:
    explicit ActiveRegisterNamingScope(const Mips32RegisterNaming& naming);
    ActiveRegisterNamingScope(const ActiveRegisterNamingScope&) = delete;
    ActiveRegisterNamingScope& operator=(const ActiveRegisterNamingScope&) = delete;
    ~ActiveRegisterNamingScope();

private:
    const Mips32RegisterNaming* previous_;
};

// What the formatters print, under the active naming; indexes are taken modulo 32.
const char* GprName(std::uint32_t index);
const char* FprName(std::uint32_t index);
std::uint32_t GprSchemeWord();
const char* MsaVectorName(std::uint32_t index);
const char* MsaControlName(std::uint32_t index);

} // namespace disasm
