#pragma once

// The write-and-read-back test of a target memory area with a known pattern.

#include "foundation/numbers/target_address.h"
#include "scripting/xqtiny/target_selection.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Scripting {

class XQtinyImpl;

// Element i holds i, cut to the element width.
template <class T>
std::vector<T> SequentialPattern(std::size_t n);
// A 32-bit state starting at all ones becomes (s ^ 0x57) * 2 + 1 while its top bit is set, else
// s * 2, before each element; the element is the state cut to the width (64-bit elements hold it
// in their low half).
template <class T>
std::vector<T> RandomPattern(std::size_t n);

// Writes ceil(length / sizeof(T)) elements of the pattern from start, reads them back and raises
// Error "Error at Address <address>. Read 0x<read>, expected 0x<written>" at the first
// difference. The pattern stays in memory. Lengths above the transfer limit are refused first.
template <class T>
void TestMemoryPattern(XQtinyImpl& impl, const TargetSelection& selection,
                       const TargetAddress& start, std::uint32_t length, bool random,
                       std::int32_t memoryType, std::optional<std::int32_t> asid);

// The address and the values of the first element where read differs from expected, in the text
// TestMemoryPattern raises; empty when they agree.
template <class T>
std::optional<std::string> FirstMismatch(const TargetAddress& start, const std::vector<T>& read,
                                         const std::vector<T>& expected);

} // namespace Scripting
