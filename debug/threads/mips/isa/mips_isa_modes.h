#pragma once

// Which MIPS instruction set holds at an address, and how a core's instruction sets convert
// into each other. The answers come from the facts of the core (what its configuration words
// say, which ISA words its width uses) and from what the caller knows about the address (the
// program file's code kind, the script's choice, the thread's default); nothing here reads the
// target.
//
// ISA-mode words are compared by their MIPS field (bits 24 to 31): ASE bits passed along with a
// word take no part in choosing sizes, encodings or partners.

#include "disasm/isa_mode_text.h"

#include <cstdint>
#include <functional>

namespace targets {
namespace mips {
class config;
} // namespace mips
} // namespace targets

namespace mips_isa {

// A word some program files carry for classic 32-bit code; sized and converted as mips32.
constexpr std::uint32_t IsaMips32Legacy = 0x10000000u;

// The MIPS field of a mode word.
constexpr std::uint32_t IsaOf(std::uint32_t mode) {
    return mode & disasm::IsaMipsField;
}

// The program file's code kind at an address.
constexpr std::int32_t kCodeKindCompressed = 1;
constexpr std::int32_t kCodeKindStandard = 2;

// What the ISA decisions need to know about a core.
struct CoreIsa {
    bool release6 = false;
    bool nanoMips = false;
    bool microMips = false;
    bool mips16 = false;
    bool mips16e2 = false;
    bool mips16e2Macro = false;
    bool mips16e2Copy = false;
    bool smart = false;
    bool mt = false;
    // Any DSP revision.
    bool dsp = false;
    bool msa = false;
    // SDBBP is a reserved instruction outside kernel mode (Config5.SBRI).
    bool sdbbpReserved = false;
    bool segmentationControl = false;
    // The words of the thread's width for standard, microMIPS and nanoMIPS code.
    std::uint32_t standardMode = disasm::IsaMips32;
    std::uint32_t microMipsMode = disasm::IsaMicroMips;
    std::uint32_t nanoMipsMode = disasm::IsaNanoMips;
};

// The three ISA words of a thread width: mips32r6/mips64r6, micromipsr6/micromips64r6 on
// release-6 cores, the classic words otherwise; nanomips or nanomips64.
std::uint32_t StandardIsaMode(bool wide, bool release6);
std::uint32_t MicroMipsIsaMode(bool wide, bool release6);
std::uint32_t NanoMipsIsaMode(bool wide);

// The facts of a configuration for a thread of the width (wide: a 64-bit thread class).
CoreIsa CoreIsaFromConfig(const targets::mips::config& config, bool wide);

// The two modes a script set on the thread; 0 means not set.
struct ScriptIsaModes {
    // For code the program file describes.
    std::uint32_t described = 0;
    // For code it does not describe.
    std::uint32_t undescribed = 0;
};

// The ASE bits the core adds to a mode word: smart (not on release-6 or nanoMIPS cores), dsp,
// mt, msa, and the MIPS16e2 macro and copy bits.
std::uint32_t AseBits(const CoreIsa& core);

// The ISA at an address. codeKind is the program file's (kCodeKindCompressed,
// kCodeKindStandard, anything else unknown); for unknown code the script's mode for undescribed
// code wins, then a fallback other than 0, then defaultIsa(), which is asked only then (the
// call stack may have to be consulted for it). With withAse the core's ASE bits are added.
std::uint32_t IsaModeAtAddress(const CoreIsa& core, std::int32_t codeKind,
                               const ScriptIsaModes& script, std::uint32_t fallback,
                               const std::function<std::uint32_t()>& defaultIsa, bool withAse);

// The default mode a status word selects: bit 0 set means the core executes compressed code,
// MIPS16e2 or MIPS16 on MIPS16 cores, microMIPS on microMIPS cores; otherwise (and on cores
// without either) the nanoMIPS or the standard word.
std::uint32_t IsaFromStatusWord(const CoreIsa& core, std::uint32_t statusWord);

bool IsMicroMipsIsa(std::uint32_t mode);
bool IsMips16Isa(std::uint32_t mode);
bool IsNanoMipsIsa(std::uint32_t mode);
// microMIPS, MIPS16 and nanoMIPS words.
bool IsCompressedIsa(std::uint32_t mode);
// mips32, mips64, mips32r6, mips64r6 and the legacy mips32 word.
bool IsStandardIsa(std::uint32_t mode);
bool IsRelease6StandardIsa(std::uint32_t mode);

// The mode of the other family for the same code: a compressed word when wantCompressed, a
// standard one otherwise; the word comes back as it is when it already belongs where wanted
// (nanoMIPS words always). Cores without microMIPS take MIPS16e2 or MIPS16 as the compressed
// partner of mips32 and mips64. The word's ASE bits are kept.
std::uint32_t IsaModeForCompression(const CoreIsa& core, std::uint32_t mode, bool wantCompressed);

} // namespace mips_isa
