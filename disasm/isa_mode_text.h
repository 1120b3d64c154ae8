#pragma once

// Instruction-set mode words and their text. A word carries a MIPS ISA in bits 24-31 with the
// MIPS extension flags in bits 0-7, a Korva ISA in bits 8-9 with its flags in bits 0-2, the
// shader instruction set in bit 16 and the Jov instruction set in bit 20; 0 is "auto". Scripts
// write a mode as isa[+ase[+ase...]].

#include <cstdint>
#include <string>
#include <vector>

namespace disasm {

constexpr std::uint32_t IsaAuto = 0;
constexpr std::uint32_t IsaMipsField = 0xFF000000u;
constexpr std::uint32_t IsaMips32 = 0x01000000u;
constexpr std::uint32_t IsaMips64 = 0x02000000u;
constexpr std::uint32_t IsaMicroMips = 0x03000000u;
constexpr std::uint32_t IsaMicroMips64 = 0x04000000u;
constexpr std::uint32_t IsaMips16 = 0x05000000u;
constexpr std::uint32_t IsaMips32R6 = 0x06000000u;
constexpr std::uint32_t IsaMips64R6 = 0x07000000u;
constexpr std::uint32_t IsaMicroMipsR6 = 0x08000000u;
constexpr std::uint32_t IsaMicroMips64R6 = 0x09000000u;
constexpr std::uint32_t IsaMips16e2 = 0x0A000000u;
constexpr std::uint32_t IsaNanoMips = 0x0D000000u;
constexpr std::uint32_t IsaNanoMips64 = 0x0E000000u;
constexpr std::uint32_t IsaKorva1 = 0x100u;
constexpr std::uint32_t IsaKorva2 = 0x200u;
constexpr std::uint32_t IsaShader = 0x10000u;
constexpr std::uint32_t IsaJov = 0x100000u;

// MIPS extension flags.
constexpr std::uint32_t Ase3d = 0x01;
constexpr std::uint32_t AseSmart = 0x02;
constexpr std::uint32_t AseMt = 0x04;
constexpr std::uint32_t AseDsp = 0x08;
constexpr std::uint32_t AseMsa = 0x10;
constexpr std::uint32_t AseMacro = 0x20;
constexpr std::uint32_t AseCopy = 0x40;
constexpr std::uint32_t AseNms = 0x80;

// The mode word of a text. Keywords match exactly (case counts); empty extension pieces are
// skipped; "jov", "shader" and "auto" ignore what follows them. Raises std::runtime_error
// "Unrecognised ISA <head> in ISA format : <text>" or "Unrecognised ASE <piece> in ISA format :
// <text>".
std::uint32_t ParseIsaFormat(const std::string& text);

// The text of a mode word: "auto", "jov", "korva1"/"korva2" with their extensions, "shader", or
// a MIPS name with "+" extension suffixes; a MIPS ISA number without a name gives only the
// suffixes (empty when no extension bit is set).
std::string IsaModeName(std::uint32_t isaMode);

// Appends the mode words a processor family offers: 0 first when includeAuto, then the Korva
// (family 3), Jov (4) or shader (8) set, or for the MIPS families (5 and 9) the word 0x10000000
// followed by the twelve MIPS sets from mips32 to mips16e2; other families offer nothing more.
void SupportedIsaModes(std::vector<std::uint32_t>& modes, std::uint32_t family, bool includeAuto);

// The mode word with only what the MIPS decoders look at: the instruction-set field when it
// names one of the sets from mips32 to mips16e2 (else 0) and the extension flags 0x1 to 0x40.
std::uint32_t NormalizeIsaMode(std::uint32_t isaMode);

} // namespace disasm
