#include "scripting/xqtiny/typed_memory.h"

#include "foundation/numbers/address_range.h"
#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/shared_utilities.h"
#include "scripting/xqtiny/xqtiny_impl.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace Scripting {
namespace {

constexpr const char* too_long_format = "Memory transfer too long : %llu bytes";

// The range of the n elements from start, checked in 64 bits: it may end exactly at the top of
// the address space, never beyond.
zel::address_range ElementRange(const TargetAddress& start, std::uint32_t n, std::uint32_t size) {
    return zel::address_range(start, std::uint64_t{n} * size);
}

// The words of the range widened to whole words, from its first word.
std::uint32_t WordCount(const zel::address_range& words) {
    // A widened range that runs to the top of its space ends at 0.
    const std::uint64_t top = words.kind == TargetAddress::kind_32 ? std::uint64_t{1} << 32 : 0;
    const std::uint64_t count = ((words.end == 0 ? top : words.end) - words.start) / 4;
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        ThrowInvalidArg(
            zel::format_text(too_long_format, static_cast<unsigned long long>(count) * 4),
            "Length");
    }
    return static_cast<std::uint32_t>(count);
}

TargetAddress FirstWord(const TargetAddress& start, const zel::address_range& words) {
    TargetAddress first = start;
    first.value = words.start;
    return first;
}

template <class T>
void SwapElements(T* values, std::size_t n) {
    if (sizeof(T) == 1) {
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(values + i);
        std::reverse(bytes, bytes + sizeof(T));
    }
}

bool OrdersDiffer(const TypedTransfer& transfer) {
    return (transfer.accessor.targetByteOrder != 0) != (transfer.bufferByteOrder != 0);
}

} // namespace

tiny_accessor MakeTinyAccessor(XQtinyImpl& impl, const TargetSelection& selection) {
    MemoryViews views = impl.BuildMemoryViews(selection);
    const std::int32_t order = impl.GetEndianness(selection);
    const Nail::TargetSelector selector = impl.MakeTargetId(selection);
    const std::shared_ptr<Nail::IDevice> device = impl.GetDevice(false);
    return tiny_accessor(order, *device, selector, std::move(views));
}

template <class T>
void ReadElements(const TypedTransfer& transfer, const TargetAddress& start, std::uint32_t n,
                  T* result, std::int32_t memoryType, std::optional<std::int32_t> asid) {
    constexpr std::uint32_t size = sizeof(T);
    const zel::address_range range = ElementRange(start, n, size);
    const std::uint64_t bytes = std::uint64_t{n} * size;
    const bool wide = memoryType == wide_memory_type_a || memoryType == wide_memory_type_b;
    if ((AddressRangeIsAligned(range, 4) && size == 4) ||
        (wide && transfer.wideDirect && size == 8)) {
        transfer.accessor.Read(memoryType, start, n, result, size, asid);
    } else {
        const zel::address_range widened = AlignAddressRange(range, 4);
        const std::uint32_t words = WordCount(widened);
        std::vector<std::uint32_t> buffer(words);
        transfer.accessor.Read(memoryType, FirstWord(start, widened), words, buffer.data(), 4,
                               asid);
        if (bytes != 0) {
            std::memcpy(result,
                        reinterpret_cast<const std::uint8_t*>(buffer.data()) + start.value % 4,
                        bytes);
        }
    }
    if (OrdersDiffer(transfer)) {
        SwapElements(result, n);
    }
}

template <class T>
void WriteElements(const TypedTransfer& transfer, const TargetAddress& start, std::uint32_t n,
                   const T* values, std::int32_t memoryType, std::optional<std::int32_t> asid) {
    constexpr std::uint32_t size = sizeof(T);
    const zel::address_range range = ElementRange(start, n, size);
    const std::uint64_t bytes = std::uint64_t{n} * size;
    const bool aligned = AddressRangeIsAligned(range, 4);
    std::vector<T> swapped;
    const T* data = values;
    if (OrdersDiffer(transfer)) {
        swapped.assign(values, values + n);
        SwapElements(swapped.data(), n);
        data = swapped.data();
    }
    if (aligned && size == 4) {
        transfer.accessor.Write(memoryType, start, n, data, size, asid);
        return;
    }
    const zel::address_range widened = AlignAddressRange(range, 4);
    const std::uint32_t words = WordCount(widened);
    const TargetAddress first = FirstWord(start, widened);
    std::vector<std::uint32_t> buffer(words);
    if (!aligned) {
        // The bytes beside the request keep their contents.
        transfer.accessor.Read(memoryType, first, words, buffer.data(), 4, asid);
    }
    if (bytes != 0) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(buffer.data()) + start.value % 4, data, bytes);
    }
    transfer.accessor.Write(memoryType, first, words, buffer.data(), 4, asid);
}

template <class T>
std::vector<T> ReadMemoryElements(XQtinyImpl& impl, const TargetSelection& selection,
                                  const TargetAddress& start, std::uint32_t n,
                                  std::int32_t memoryType, std::optional<std::int32_t> asid) {
    std::vector<T> result(n);
    if (n == 0) {
        return result;
    }
    tiny_accessor accessor = MakeTinyAccessor(impl, selection);
    const TypedTransfer transfer{accessor, 0, !impl.IsHardwareProbe()};
    ReadElements(transfer, start, n, result.data(), memoryType, asid);
    return result;
}

template <class T>
void WriteMemoryElements(XQtinyImpl& impl, const TargetSelection& selection,
                         const TargetAddress& start, const std::vector<T>& values,
                         std::int32_t memoryType, std::optional<std::int32_t> asid) {
    if (values.empty()) {
        return;
    }
    if (values.size() > std::numeric_limits<std::uint32_t>::max()) {
        ThrowInvalidArg(
            zel::format_text(too_long_format,
                             static_cast<unsigned long long>(values.size()) * sizeof(T)),
            "Length");
    }
    tiny_accessor accessor = MakeTinyAccessor(impl, selection);
    const TypedTransfer transfer{accessor, 0, !impl.IsHardwareProbe()};
    WriteElements(transfer, start, static_cast<std::uint32_t>(values.size()), values.data(),
                  memoryType, asid);
}

std::uint8_t ByteFromAny(const Any& value) {
    if (value.type() == any_uint8) {
        return value.payload_as<std::uint8_t>();
    }
    return static_cast<std::uint8_t>(value.to_unsigned(8));
}

std::uint16_t HalfwordFromAny(const Any& value) {
    if (value.type() == any_uint16) {
        return value.payload_as<std::uint16_t>();
    }
    return static_cast<std::uint16_t>(value.to_unsigned(16));
}

#define XQ_TYPED_MEMORY(T)                                                                         \
    template void ReadElements<T>(const TypedTransfer&, const TargetAddress&, std::uint32_t, T*,   \
                                  std::int32_t, std::optional<std::int32_t>);                      \
    template void WriteElements<T>(const TypedTransfer&, const TargetAddress&, std::uint32_t,      \
                                   const T*, std::int32_t, std::optional<std::int32_t>);           \
    template std::vector<T> ReadMemoryElements<T>(XQtinyImpl&, const TargetSelection&,             \
                                                  const TargetAddress&, std::uint32_t,             \
                                                  std::int32_t, std::optional<std::int32_t>);      \
    template void WriteMemoryElements<T>(XQtinyImpl&, const TargetSelection&,                      \
                                         const TargetAddress&, const std::vector<T>&,              \
                                         std::int32_t, std::optional<std::int32_t>)

XQ_TYPED_MEMORY(std::uint8_t);
XQ_TYPED_MEMORY(std::uint16_t);
XQ_TYPED_MEMORY(std::uint32_t);
XQ_TYPED_MEMORY(std::uint64_t);

#undef XQ_TYPED_MEMORY

} // namespace Scripting
