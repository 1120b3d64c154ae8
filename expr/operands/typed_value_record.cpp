/*
 * Carries out the operand record's work on its location, type and fixed-point value. Type changes
 * are passed on to the ExpressionType it holds, and OperandType is the view of that type which the
 * three-operand arithmetic and the rescaling read back. Pieces and arguments are shared between
 * copies, so replacing or clearing them here leaves other records' hold on them intact.
 */
#include "expr/operands/typed_value_record.h"

#include "debug/targets/generic_handles.h"
#include "debug/threads/program_file_context.h"
#include "expr/values/handle_accessors.h"
#include "symbols/hi_symbol_table.h"

#include <boost/make_shared.hpp>

// The null handle takes its context from type, which is declared before parameterType and
// therefore already built.
CallArgument::CallArgument(const std::string& text, CGenericThread* thread)
    : text(text), type(thread), parameterType(NullTypeHandle(type.Context())) {}

TypedValueRecord::TypedValueRecord(CGenericThread* thread)
    : type(thread), scope(type.Context(), ProgramFileContext::kHiTableKind) {}

void TypedValueRecord::SetPieces(const LocationPieces& newPieces) {
    // Made whole before the old pieces are let go: a failed allocation leaves the record as it
    // was.
    boost::shared_ptr<LocationPieces> made = boost::make_shared<LocationPieces>(newPieces);
    // The old pieces leave with the local pointer, and are freed then unless another record shares
    // them.
    pieces.swap(made);
}

void TypedValueRecord::ClearLocation() {
    arguments.reset();
    pieces.reset();
    implicitPointer = false;
}

void TypedValueRecord::SetType(const ExpressionType& newType) {
    type = newType;
}

void TypedValueRecord::SetBasicKind(int newKind) {
    type.SetBasicKind(newKind, false);
    type.MakeBasicTypeHandle();
}

// The operands are copied first because either may be this record's own type, which the result
// overwrites.
void TypedValueRecord::SetCommonType(const ExpressionType& a, const ExpressionType& b) {
    const ExpressionType first = a;
    const ExpressionType second = b;
    type.SetArithmeticResult(first, second);
}

void TypedValueRecord::SetCommonType3(const ExpressionType& a, const ExpressionType& b,
                                      const ExpressionType& c) {
    // The first result is left in type and read back as the left operand: short with unsigned int
    // gives unsigned int, which with long gives long.
    SetCommonType(a, b);
    SetCommonType(OperandType(false), c);
}

ExpressionType TypedValueRecord::OperandType(bool callResult) const {
    if (!callResult || arguments == nullptr || !(type.IsFunction() || type.IsFunctionPointer()))
        return type;
    // Stays null when the function's type or symbol cannot be had, and the result is then set from
    // that null handle.
    CGenericTypeHandle returned = NullTypeHandle(type.Context());
    if (type.IsFunctionPointer()) {
        ExpressionType function = type;
        // Dereferences a copy, so the record still names the pointer.
        function.Dereference();
        if (!IsBadTypeHandle(function.type))
            returned = SameTableType(function.type,
                                     function.type.Table()->ReturnTypeHandle(function.type.high));
    } else if (!IsBadSymbolHandle(type.symbol) && type.symbol.InHighLevelTable()) {
        returned = generic_handles::ReturnTypeOf(type.symbol);
    }
    ExpressionType result(type.thread);
    result.SetFromTypeHandle(returned);
    return result;
}

long double TypedValueRecord::FixedValueAsReal() const {
    int integerBits = 0;
    int fractionBits = 0;
    if (!type.FixedFormat(integerBits, fractionBits))
        return 0;
    return type.FixedToReal(static_cast<std::uint64_t>(value.to_int64()), integerBits,
                            fractionBits);
}

std::uint64_t TypedValueRecord::RescaledFixedBits(const ExpressionType& target) const {
    std::uint64_t v = static_cast<std::uint64_t>(value.to_int64());
    const ExpressionType operand = OperandType(false);
    if (type.IsFixedPoint()) {
        const std::int64_t b = operand.FixedBitSize();
        if (operand.IsUnsigned()) {
            // Zero-extended from the low b bits.
            if (b <= 0)
                v = 0;
            else if (b < 64)
                v &= (std::uint64_t(1) << b) - 1;
        } else {
            // Sign-extended from the low b bits: the bit size counts the sign bit.
            if (b <= 0)
                v = 0;
            else if (b < 64) {
                // For b = 16, sign is 0x8000 and mask 0xffff: 0x8001 becomes 0xffffffffffff8001,
                // while 0x7fff stays.
                const std::uint64_t sign = std::uint64_t(1) << (b - 1);
                const std::uint64_t mask = (sign << 1) - 1;
                const std::uint64_t low = v & mask;
                v = (low & sign) != 0 ? low | ~mask : low;
            }
        }
    }
    // From 15 fraction bits to 7, d is -8 and 0x4000 becomes 0x40, one half in both formats.
    const std::int64_t d = std::int64_t(target.FixedScale()) - operand.FixedScale();
    if (d < 0) {
        // Shifting by 64 or more is undefined in C++, so such counts get the limit directly: all
        // ones for a negative value, otherwise 0.
        const std::int64_t count = -d;
        const auto signedValue = static_cast<std::int64_t>(v);
        if (count >= 64)
            v = signedValue < 0 ? ~std::uint64_t(0) : 0;
        else
            v = static_cast<std::uint64_t>(signedValue >> count);
    } else {
        // The shift is done unsigned, so bits pushed past the top are simply dropped.
        v = d >= 64 ? 0 : v << d;
    }
    return v;
}
