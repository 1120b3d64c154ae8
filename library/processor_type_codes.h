#pragma once

// The 16-bit processor type codes that name the kind of each debuggable core, their families,
// and the derivation of a code from what a probe reports about a core. Every layer branches on
// the family rather than on single codes.

#include "library/core_scan_entry.h"

#include <cstdint>

// No type could be determined.
constexpr std::uint32_t NoProcessorType = 0;

// The family of a code, from its bits 8-15: 1 (0x0100-0x04ff), 2 ARM, 3 Korva, 4 Jov, 5 MIPS,
// 6 i386, 7 gdbserver, 8 shader, 9 custom register block; 0 for 0 and every unknown code.
std::uint32_t ProcessorFamilyOf(std::uint32_t code);

// The family that chooses register-naming schemes: as ProcessorFamilyOf, but a custom register
// block gives 255 and the MIPS codes other than 0x2000 itself give 9.
std::uint32_t ProcessorFamilyForAbi(std::uint32_t code);

// The code of a core from its core-scan entry (kind, variant, version field and flag word) and
// its thread count; 0 when the entry names no known core.
std::uint32_t ProcessorTypeOfCoreEntry(const CoreScanEntry& entry, std::uint32_t thread_count);

// The code for a core kind of the newer core tables; 0 for unknown kinds.
std::uint32_t ProcessorTypeOfCoreKind(std::uint32_t kind, std::uint32_t thread_count);
