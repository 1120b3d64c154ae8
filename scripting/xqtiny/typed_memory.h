#pragma once

// Moving arrays of 8-, 16-, 32- or 64-bit elements between scripts and target memory. Probe
// transfers stay word-aligned: partial words are read first and merged. Values are in host
// (little-endian) order; target memory holds them in the target's byte order.

#include "foundation/numbers/target_address.h"
#include "scripting/values/any.h"
#include "scripting/xqtiny/target_accessors.h"
#include "scripting/xqtiny/xqtiny.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Scripting {

class XQtinyImpl;

// The context of one typed transfer.
struct TypedTransfer {
    tiny_accessor& accessor;
    std::int32_t bufferByteOrder = 0;
    // Whether 64-bit elements of the wide memory types may move as such: true unless the probe
    // is one of the hardware probe kinds.
    bool wideDirect = true;
};

// The memory types whose 64-bit elements a simulator moves directly.
constexpr std::int32_t wide_memory_type_a = 31;
constexpr std::int32_t wide_memory_type_b = 32;

// The accessor of the selected target: its memory views, byte order, probe selector and device.
tiny_accessor MakeTinyAccessor(XQtinyImpl& impl, const TargetSelection& selection);

// n elements read from start. The byte length n * sizeof(T) is computed in 64 bits: a range
// that runs past the top of the address space (other than ending exactly there) raises
// zel::invalid_range_error "Address range invalid : ..." before any probe request.
template <class T>
void ReadElements(const TypedTransfer& transfer, const TargetAddress& start, std::uint32_t n,
                  T* result, std::int32_t memoryType, std::optional<std::int32_t> asid);
template <class T>
void WriteElements(const TypedTransfer& transfer, const TargetAddress& start, std::uint32_t n,
                   const T* values, std::int32_t memoryType, std::optional<std::int32_t> asid);

// The same for the selected target of a connection. Nothing is asked of the device for n = 0.
template <class T>
std::vector<T> ReadMemoryElements(XQtinyImpl& impl, const TargetSelection& selection,
                                  const TargetAddress& start, std::uint32_t n,
                                  std::int32_t memoryType, std::optional<std::int32_t> asid);
template <class T>
void WriteMemoryElements(XQtinyImpl& impl, const TargetSelection& selection,
                         const TargetAddress& start, const std::vector<T>& values,
                         std::int32_t memoryType, std::optional<std::int32_t> asid);

// One element from a script value: an unsigned value of exactly the width is taken as it is;
// anything else goes through the general unsigned conversion and is cut to the width.
std::uint8_t ByteFromAny(const Any& value);
std::uint16_t HalfwordFromAny(const Any& value);

} // namespace Scripting
