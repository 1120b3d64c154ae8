#pragma once

// The argument rules that the memory methods of XQtiny share: a script address made into a
// target address of the selected core, the memory type, the explicit ASID argument, and the
// choice of the element type from an element size.

#include "foundation/numbers/target_address.h"
#include "scripting/values/any.h"
#include "scripting/xqtiny/register_helpers.h"
#include "scripting/xqtiny/target_selection.h"

#include <cstdint>
#include <optional>

namespace Scripting {

class XQtinyImpl;

// The element size of the memory methods called without one.
constexpr int default_element_size = 4;

// Address converted to 64 bits; its upper half is dropped unless the core has 64-bit addresses.
TargetAddress MemoryAddress(XQtinyImpl& impl, const TargetSelection& selection, const Any& address);

// The empty value is memory type 0.
std::int32_t MemoryTypeFromAny(const Any& memoryType);

// An explicit ASID argument: empty means the active ASID, a negative number none.
std::optional<std::int32_t> AsidFromAny(const Any& asid, std::optional<std::int32_t> active);

// Calls visit with a value-initialised element of the width (std::uint8_t for 1, ... std::uint64_t
// for 8) and returns its result; any other size raises the "Invalid ElementSize" error before
// visit runs.
template <class Visit>
decltype(auto) WithElementType(std::int64_t elementSize, Visit&& visit) {
    switch (elementSize) {
    case 1:
        return visit(std::uint8_t{});
    case 2:
        return visit(std::uint16_t{});
    case 4:
        return visit(std::uint32_t{});
    case 8:
        return visit(std::uint64_t{});
    default:
        ThrowInvalidElementSize(elementSize);
    }
}

// A script value cut to the element width: bytes and halfwords by the generic unsigned
// conversion, words and doublewords by the unsigned conversions of their width.
template <class T>
T ElementFromAny(const Any& value);
template <>
std::uint8_t ElementFromAny<std::uint8_t>(const Any& value);
template <>
std::uint16_t ElementFromAny<std::uint16_t>(const Any& value);
template <>
std::uint32_t ElementFromAny<std::uint32_t>(const Any& value);
template <>
std::uint64_t ElementFromAny<std::uint64_t>(const Any& value);

// An element as an unsigned script number of its width.
Any AnyFromElement(std::uint8_t value);
Any AnyFromElement(std::uint16_t value);
Any AnyFromElement(std::uint32_t value);
Any AnyFromElement(std::uint64_t value);

} // namespace Scripting
