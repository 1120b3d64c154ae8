#include "scripting/xqtiny/memory_arguments.h"

#include "scripting/xqtiny/typed_memory.h"
#include "scripting/xqtiny/xqtiny_impl.h"

namespace Scripting {

TargetAddress MemoryAddress(XQtinyImpl& impl, const TargetSelection& selection,
                            const Any& address) {
    const std::uint64_t value = Any::ToUInt64(address);
    return TargetAddress(value, static_cast<std::uint32_t>(impl.GetAddressKind(selection)));
}

std::int32_t MemoryTypeFromAny(const Any& memoryType) {
    return memoryType.empty() ? 0 : static_cast<std::int32_t>(memoryType.ToInteger(32));
}

std::optional<std::int32_t> AsidFromAny(const Any& asid, std::optional<std::int32_t> active) {
    if (asid.empty()) {
        return active;
    }
    const std::int64_t value = asid.ToInteger(32);
    if (value < 0) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

template <>
std::uint8_t ElementFromAny<std::uint8_t>(const Any& value) {
    return ByteFromAny(value);
}
template <>
std::uint16_t ElementFromAny<std::uint16_t>(const Any& value) {
    return HalfwordFromAny(value);
}
template <>
std::uint32_t ElementFromAny<std::uint32_t>(const Any& value) {
    return Any::ToUInt32(value);
}
template <>
std::uint64_t ElementFromAny<std::uint64_t>(const Any& value) {
    return Any::ToUInt64(value);
}

Any AnyFromElement(std::uint8_t value) {
    return Any::FromUInt8(value);
}
Any AnyFromElement(std::uint16_t value) {
    return Any::FromUInt16(value);
}
Any AnyFromElement(std::uint32_t value) {
    return Any::FromUInt32(value);
}
Any AnyFromElement(std::uint64_t value) {
    return Any::FromUInt64(value);
}

} // namespace Scripting
