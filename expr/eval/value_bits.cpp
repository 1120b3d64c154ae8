#include "expr/eval/value_bits.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/fixed_point.h"
#include "expr/values/handle_accessors.h"
#include "symbols/hi_symbol_table.h"

#include <cmath>
#include <cstring>

namespace {

// The thread's address width in bytes: 4 for 32-bit addresses, 8 for 64-bit ones, else 0.
std::int32_t ValueBitsAddressWidth(CGenericThread* thread) {
    const std::uint32_t kind =
        thread != nullptr ? thread->addressKind() : TargetAddress::kind_unset;
    return kind == TargetAddress::kind_32 ? 4 : (kind == TargetAddress::kind_64 ? 8 : 0);
}

// The thread's register width: 8 when it reports 64-bit registers, else 4 (a 32-bit core may
// sit under a thread of 64-bit addresses).
std::int32_t ValueBitsRegisterWidth(CGenericThread* thread) {
    return thread != nullptr && thread->Is64Bit() ? 8 : 4;
}

// size bytes of host order, zero-extended.
template <typename Unsigned>
std::uint64_t LoadSizedUnsigned(const std::uint8_t* bytes) {
    Unsigned v = 0;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

} // namespace

bool IsUnsignedLike(const ExpressionType& type) {
    return (type.IsIntegral() && type.IsUnsigned()) || type.IsArrayOrPointer() ||
           type.IsFunction() || type.IsLabel();
}

std::uint64_t RawBits(const TypedValueRecord& entry) {
    if (entry.type.IsFloating()) {
        if (entry.Size(false) == 4) {
            const float single = entry.value.to_float();
            std::uint32_t bits = 0;
            std::memcpy(&bits, &single, sizeof bits);
            return bits;
        }
        const double wide = entry.value.to_double();
        std::uint64_t bits = 0;
        std::memcpy(&bits, &wide, sizeof bits);
        return bits;
    }
    return entry.value.to_uint64();
}

void StoreRawBits(TypedValueRecord& entry, const TypedValueRecord& typeSource, std::uint64_t bits) {
    const ExpressionType& type = typeSource.type;
    if (type.IsFloating()) {
        if (type.Size(false) == 4) {
            const auto low = static_cast<std::uint32_t>(bits);
            float single = 0;
            std::memcpy(&single, &low, sizeof single);
            entry.value = variant(single);
        } else {
            double wide = 0;
            std::memcpy(&wide, &bits, sizeof wide);
            entry.value = variant(wide);
        }
    } else if (IsUnsignedLike(type)) {
        entry.value = variant(bits);
    } else {
        entry.value = variant(static_cast<std::int64_t>(bits));
    }
    entry.SetType(type);
    entry.ClearLocation();
}

std::uint64_t PairBits(const TypedValueRecord& high, const TypedValueRecord& low) {
    const std::int32_t lowBits = 8 * low.Size(false);
    const std::uint64_t upper =
        lowBits > 0 && lowBits < 64 ? RawBits(high) << lowBits : (lowBits == 0 ? RawBits(high) : 0);
    return upper | RawBits(low);
}

bool LoadSized(const std::uint8_t* bytes, TypedValueRecord& entry, std::int32_t size) {
    const bool zeroExtend = IsUnsignedLike(entry.type);
    const bool floating = entry.type.IsFloating();
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return false;
    std::uint64_t bits = 0;
    switch (size) {
    case 1:
        bits = LoadSizedUnsigned<std::uint8_t>(bytes);
        break;
    case 2:
        bits = LoadSizedUnsigned<std::uint16_t>(bytes);
        break;
    case 4:
        bits = LoadSizedUnsigned<std::uint32_t>(bytes);
        break;
    default:
        bits = LoadSizedUnsigned<std::uint64_t>(bytes);
        break;
    }
    if (floating && size == 4) {
        float single = 0;
        const auto low = static_cast<std::uint32_t>(bits);
        std::memcpy(&single, &low, sizeof single);
        entry.value = variant(single);
    } else if (floating && size == 8) {
        double wide = 0;
        std::memcpy(&wide, &bits, sizeof wide);
        entry.value = variant(wide);
    } else if (zeroExtend) {
        entry.value = variant(bits);
    } else {
        // Sign-extended from the loaded width.
        const unsigned unused = 64u - 8u * static_cast<unsigned>(size);
        const std::uint64_t sign = std::uint64_t{1} << (63 - unused);
        entry.value = variant(static_cast<std::int64_t>((bits ^ sign) - sign));
    }
    if (entry.type.IsFixedPoint())
        entry.value = variant(
            static_cast<std::int64_t>(SignExtendFixed(entry.type, entry.value.to_uint64())));
    return true;
}

bool Compare64(std::int32_t kind, std::int64_t a, std::int64_t b) {
    switch (kind) {
    case record_kind::kEqual:
        return a == b;
    case record_kind::kNotEqual:
        return a != b;
    case record_kind::kLess:
        return a < b;
    case record_kind::kLessEqual:
        return a <= b;
    case record_kind::kGreater:
        return a > b;
    case record_kind::kGreaterEqual:
        return a >= b;
    default:
        return false;
    }
}

bool CompareUnsigned64(std::int32_t kind, std::uint64_t a, std::uint64_t b) {
    // Flipping the sign bits orders the unsigned values as signed ones.
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    return Compare64(kind, static_cast<std::int64_t>(a ^ kSign),
                     static_cast<std::int64_t>(b ^ kSign));
}

std::int32_t PointerAddressSpace(const ExpressionType& type) {
    if (!type.IsPointer())
        return 0;
    ProgramFileContext* context = type.Context();
    symbols::CHiSymbolTable* table = context != nullptr ? context->HiSymbolTable() : nullptr;
    const CGenericTypeHandle handle = type.ResolvedTypeHandle();
    if (table == nullptr || IsBadTypeHandle(handle))
        return 0;
    return table->AddressSpacePtrRef(handle.high);
}

std::int32_t PointerSizeFor(CGenericThread* thread, std::int32_t size) {
    const std::int32_t registerWidth = ValueBitsRegisterWidth(thread);
    return ValueBitsAddressWidth(thread) == registerWidth ? size : registerWidth;
}

std::uint64_t AddressInOneWidth(CGenericThread* thread, std::uint64_t address) {
    if (ValueBitsAddressWidth(thread) == 8 && ValueBitsRegisterWidth(thread) == 4)
        return static_cast<std::uint64_t>(
            static_cast<std::int64_t>(static_cast<std::int32_t>(address)));
    return address;
}

namespace {

bool FloatingValueFitsBits(const variant& value, int bits) {
    const long double truncated = std::trunc(value.to_long_double());
    return truncated >= -std::ldexp(1.0L, bits - 1) && truncated < std::ldexp(1.0L, bits);
}

} // namespace

bool FloatingValueAsBits(const variant& value, int bits, std::uint64_t& out) {
    if (!FloatingValueFitsBits(value, bits))
        return false;
    const long double truncated = std::trunc(value.to_long_double());
    out = truncated < 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(truncated))
                        : static_cast<std::uint64_t>(truncated);
    return true;
}
