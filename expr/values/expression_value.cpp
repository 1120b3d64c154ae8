#include "expr/values/expression_value.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/values/default_radix.h"
#include "expr/values/handle_accessors.h"

#include <cctype>
#include <vector>

using namespace base_kind;

namespace {

// The low bits of a value as an integer of 1, 2 or 4 bytes; 16 bytes as the value stands; any
// other size as 8 bytes.
template <class T1, class T2, class T4, class T8>
variant CutToWidth(std::uint64_t bits, std::int32_t size, const variant& whole) {
    switch (size) {
    case 1:
        return variant(static_cast<T1>(bits));
    case 2:
        return variant(static_cast<T2>(bits));
    case 4:
        return variant(static_cast<T4>(bits));
    case 16:
        return whole;
    default:
        return variant(static_cast<T8>(bits));
    }
}

} // namespace

ExpressionValue::ExpressionValue(CGenericThread* thread) : thread(thread), type(thread) {}

variant ExpressionValue::ToLargeInt() const {
    std::int32_t size = type.Size(false);
    if (size < 0)
        size = static_cast<std::int32_t>(TypeHandleSize(type.type));
    else if (type.IsFixedPoint() && size > 0) {
        std::int32_t rounded = 1;
        while (rounded < size && rounded < (1 << 30))
            rounded <<= 1;
        size = rounded;
    }
    if (type.kind == kLabel || type.IsFunction() || type.IsArray() || type.IsPointer() ||
        type.IsStruct()) {
        const std::uint64_t bits = value.to_uint64();
        if (thread != nullptr && thread->addressKind() == TargetAddress::kind_64)
            return variant(bits);
        return variant(static_cast<std::uint32_t>(bits));
    }
    if (type.IsFloating())
        return value;
    if (type.IsUnsigned())
        return CutToWidth<std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t>(
            value.to_uint64(), size, value);
    return CutToWidth<std::int8_t, std::int16_t, std::int32_t, std::int64_t>(
        static_cast<std::uint64_t>(value.to_int64()), size, value);
}

TargetAddress ExpressionValue::AsAddress() const {
    const std::uint32_t kind =
        thread != nullptr ? thread->addressKind() : TargetAddress::kind_unset;
    std::uint64_t bits = ToLargeInt().to_uint64();
    if (kind == TargetAddress::kind_32)
        bits &= 0xffffffffu;
    TargetAddress result;
    result.value = bits;
    result.kind = kind;
    return result;
}

int ExpressionValue::DisplayRadix(int radix) const {
    int chosen = radix;
    if (chosen == 0) {
        // The tables keep no radix of their own for a type; the kind's default decides.
        chosen = DefaultRadixOfKind(type.ResolvedKind());
    }
    return chosen >= 2 && chosen <= 16 ? chosen : 10;
}

void ExpressionValue::SetValue(std::int64_t number, const ExpressionType& newType) {
    value = variant(number);
    type = newType;
}

void ExpressionValue::SetValue(std::uint64_t number, const ExpressionType& newType) {
    value = variant(number);
    type = newType;
}

void ExpressionValue::SetValue(double number, const ExpressionType& newType) {
    value = variant(number);
    type = newType;
}

void ExpressionValue::SetValue(const variant& number, const ExpressionType& newType) {
    value = number;
    type = newType;
}

std::string ExpressionValue::PointedStringText(bool& truncated) const {
    truncated = false;
    if (thread == nullptr || !type.IsArrayOrPointer() ||
        !(type.IsCharPointer() || type.IsCharArray()))
        return std::string();
    const std::uint64_t at = value.to_uint64();
    if (at == 0)
        return std::string();
    std::uint32_t limit = kStringLimit;
    if (type.IsArray()) {
        const std::int32_t size = type.Size(false);
        if (size > 0 && size <= static_cast<std::int32_t>(kStringLimit))
            limit = static_cast<std::uint32_t>(size);
    }
    std::vector<char> bytes(limit + 1, 0);
    const TargetAddress address(at, thread->addressKind());
    const MemoryAccessResults read =
        thread->ReadMemoryChecked(address, limit + 1, bytes.data(), MemoryAccessOptions());
    if (read.empty() || !read.AllSucceeded())
        return std::string();
    const char last = bytes[limit];
    bytes[limit] = 0;
    std::string text(bytes.data());
    truncated = text.size() == kStringLimit && last != 0;
    return text;
}

std::string ExpressionValue::CharLiteralText() const {
    if (!type.IsCharacter())
        return std::string();
    const auto byte = static_cast<unsigned char>(value.to_int64() & 0xff);
    std::string text;
    switch (byte) {
    case 0:
        return std::string();
    case 7:
        text = "\\a";
        break;
    case 8:
        text = "\\b";
        break;
    case 9:
        text = "\\t";
        break;
    case 10:
        text = "\\n";
        break;
    case 11:
        text = "\\v";
        break;
    case 12:
        text = "\\f";
        break;
    case 13:
        text = "\\r";
        break;
    case 39:
        text = "\\'";
        break;
    case 92:
        text = "\\\\";
        break;
    default:
        // The C locale's printable characters: 0x20 to 0x7e.
        if (byte < 0x20 || byte > 0x7e)
            return std::string();
        text = std::string(1, static_cast<char>(byte));
        break;
    }
    return "'" + text + "'";
}

std::string ExpressionValue::EnumText() const {
    if (!type.IsEnum())
        return std::string();
    std::uint64_t number = value.to_uint64();
    const int kind = type.kind;
    if (kind == kUnsignedChar || kind == kUnsignedShort || kind == kUnsignedInt ||
        kind == kUnsignedLong || kind == kUnsignedLongLong || kind == kEnum) {
        switch (type.Size(false)) {
        case 1:
            number &= 0xff;
            break;
        case 2:
            number &= 0xffff;
            break;
        case 4:
            number &= 0xffffffffu;
            break;
        default:
            break;
        }
    }
    std::string name = type.EnumeratorName(number);
    if (name.empty())
        name = type.EnumeratorName(static_cast<std::uint64_t>(value.to_int64()));
    return name;
}

std::string ExpressionValue::TypeNameText(int mode) const {
    std::string text;
    if (!type.NameText(text, mode) || memorySpace == 0 || thread == nullptr)
        return text;
    const MemoryTypeMap spaces = thread->GetMemoryTypes();
    const auto found = spaces.find(static_cast<std::uint32_t>(memorySpace));
    if (found != spaces.end())
        text += " <" + found->second.name + ">";
    return text;
}

void ExpressionValue::SetAddress(std::uint64_t newAddress) {
    address = newAddress;
    hasAddress = true;
    pieces.clear();
    bitPlaces.clear();
    // A new location is no bit field until the bit-field read says so.
    bitCount = 0;
    fieldOfPieces = false;
}

void ExpressionValue::ClearAddress() {
    address = 0;
    hasAddress = false;
    pieces.clear();
    bitPlaces.clear();
    bitCount = 0;
    fieldOfPieces = false;
}
