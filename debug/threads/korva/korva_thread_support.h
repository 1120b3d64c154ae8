#pragma once

// Small pieces the Korva thread classes share.

#include "debug/threads/korva/korva_thread.h"
#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <string>

namespace korva_support {

// Access kinds of the register list's entries.
constexpr std::uint32_t kPlain = 1;
constexpr std::uint32_t kFloat = 2;
constexpr std::uint32_t kFloatPair = 4;
constexpr std::uint32_t kStatusView = 8;

// The status bits a hardware break leaves set in TXSTATUS.
constexpr std::uint32_t kBreakStateBits = 0x3C0000;

inline bool InRange(std::uint32_t number, std::uint32_t first, std::uint32_t last) {
    return number >= first && number <= last;
}

inline std::uint32_t Value32(const integer_variant& value) {
    return static_cast<std::uint32_t>(value.low_bytes(4));
}

// A software breakpoint planted as a break word in the code (korva_breakpoints.h): every Korva
// thread makes those, with or without an OS and whatever triggers its core has.
bool IsBreakWordRequest(std::uint32_t type, std::uint32_t mechanism, std::uint32_t placement);

// "Unknown exception type 0x%04x" with the stop detail.
std::string UnknownExceptionText(std::uint32_t detail);

// Reads TXSTATUS after a hardware break and writes it back with the break state cleared when
// any of it is set; false, with status untouched, when it cannot be read.
bool ClearBreakState(CThreadKorva& thread, std::uint32_t& status);

} // namespace korva_support
