// The steps of the bitwise, logical and shift operators, sizeof, address-of, the casts, the
// register pair and the reinterpretation of a value's bits.

#include "debug/threads/generic_thread.h"
#include "expr/context/expression_context.h"
#include "expr/eval/value_bits.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/fixed_point.h"

#include <cmath>

namespace {

// The type-specifier bit of "_Sat".
constexpr std::uint32_t kSaturatingSpecifier = 0x40000000u;

[[noreturn]] void ThrowStepFailure(msg::Number message) {
    throw ExpressionGeneralFailure(Messages[message], std::string());
}

// The entry after the step: the operator's type and no location.
void FinishStepEntry(TypedValueRecord& entry, const TypedValueRecord& element) {
    entry.SetType(element.type);
    entry.ClearLocation();
}

// True when non-zero: integral and pointer operands by their integer, others as a real number
// (a NaN is true).
bool LogicalTruth(const TypedValueRecord& entry) {
    if (entry.type.IsIntegralOrPointer())
        return entry.value.to_int64() != 0;
    return !(entry.value.to_long_double() == 0.0L);
}

// The representation a cast to the type stores; false for a type a cast cannot make.
bool CastRepresentation(const ExpressionType& target,
                        CExpressionContext::Representation& representation) {
    using R = CExpressionContext::Representation;
    const int kind = target.ResolvedKind();
    const std::int32_t size = target.Size(false);
    bool isSigned = false;
    switch (kind) {
    case base_kind::kChar:
    case base_kind::kSignedChar:
    case base_kind::kShort:
    case base_kind::kInt:
    case base_kind::kLong:
    case base_kind::kLongLong:
    case base_kind::kEnum:
        isSigned = true;
        break;
    case base_kind::kUnsignedChar:
    case base_kind::kUnsignedShort:
    case base_kind::kUnsignedInt:
    case base_kind::kUnsignedLong:
    case base_kind::kUnsignedLongLong:
        break;
    case base_kind::kBool:
        representation = R::kBool;
        return true;
    case base_kind::kFloat:
        representation = R::kFloat;
        return true;
    case base_kind::kDouble:
    case base_kind::kLongDouble:
        representation = R::kDouble;
        return true;
    default:
        return false;
    }
    switch (size) {
    case 1:
        representation = isSigned ? R::kS8 : R::kU8;
        return true;
    case 2:
        representation = isSigned ? R::kS16 : R::kU16;
        return true;
    case 4:
        representation = isSigned ? R::kS32 : R::kU32;
        return true;
    case 8:
        representation = isSigned ? R::kS64 : R::kU64;
        return true;
    default:
        return false;
    }
}

} // namespace

TypedValueRecord& CExpressionContext::BeginStep(EvaluationStack& stack, std::int32_t height,
                                                std::uint32_t operands) {
    CheckOperandCount(static_cast<std::uint32_t>(height), operands);
    result.ClearAddress();
    result.registerList.clear();
    return stack[static_cast<std::size_t>(height) - operands];
}

void CExpressionContext::EvaluateBitwise(const TypedValueRecord& element, EvaluationStack& stack,
                                         std::int32_t& height) {
    TypedValueRecord& second = BeginStep(stack, height, 2);
    const std::uint64_t left = second.value.to_uint64();
    const std::uint64_t right = stack[height - 1].value.to_uint64();
    std::uint64_t bits = 0;
    if (element.kind == record_kind::kBitOr)
        bits = left | right;
    else if (element.kind == record_kind::kBitXor)
        bits = left ^ right;
    else
        bits = left & right;
    second.value = variant(static_cast<std::int64_t>(bits));
    FinishStepEntry(second, element);
    --height;
}

void CExpressionContext::EvaluateShift(const TypedValueRecord& element, EvaluationStack& stack,
                                       std::int32_t& height) {
    TypedValueRecord& second = BeginStep(stack, height, 2);
    const std::int64_t count = stack[height - 1].value.to_int64();
    if (count < 0)
        ThrowStepFailure(msg::kNegativeShift);
    const unsigned by = static_cast<unsigned>(count % 64);
    const std::uint64_t bits = second.value.to_uint64();
    if (element.kind == record_kind::kShiftLeft) {
        second.value = variant(static_cast<std::int64_t>(bits << by));
    } else if (second.type.IsUnsigned() || !second.type.IsIntegral()) {
        second.value = variant(static_cast<std::int64_t>(bits >> by));
    } else {
        // An arithmetic shift without relying on the host's right shift of negative numbers.
        const std::int64_t signedBits = static_cast<std::int64_t>(bits);
        const std::uint64_t fill = signedBits < 0 && by != 0 ? ~(~std::uint64_t{0} >> by) : 0;
        second.value = variant(static_cast<std::int64_t>((bits >> by) | fill));
    }
    FinishStepEntry(second, element);
    --height;
}

void CExpressionContext::EvaluateLogical(const TypedValueRecord& element, EvaluationStack& stack,
                                         std::int32_t& height) {
    TypedValueRecord& second = BeginStep(stack, height, 2);
    const bool left = LogicalTruth(second);
    const bool right = LogicalTruth(stack[height - 1]);
    std::int64_t outcome = 0;
    if (left || right)
        outcome = element.kind == record_kind::kLogicalOr ? 1 : (left && right ? 1 : 0);
    second.value = variant(outcome);
    FinishStepEntry(second, element);
    --height;
}

void CExpressionContext::EvaluateLogicalNot(const TypedValueRecord& element, EvaluationStack& stack,
                                            std::int32_t& height) {
    TypedValueRecord& top = BeginStep(stack, height, 1);
    std::int64_t outcome = 0;
    if (top.type.IsIntegral())
        outcome = top.value.to_int64() == 0 ? 1 : 0;
    else if (top.type.IsFloating())
        outcome = top.value.to_long_double() == 0.0L ? 1 : 0;
    else
        ThrowStepFailure(msg::kInvalidPointerOperation);
    top.value = variant(outcome);
    FinishStepEntry(top, element);
}

void CExpressionContext::EvaluateBitNot(const TypedValueRecord& element, EvaluationStack& stack,
                                        std::int32_t& height) {
    TypedValueRecord& top = BeginStep(stack, height, 1);
    top.value = variant(static_cast<std::int64_t>(~top.value.to_uint64()));
    FinishStepEntry(top, element);
}

void CExpressionContext::EvaluateSizeof(const TypedValueRecord& element, EvaluationStack& stack,
                                        std::int32_t& height) {
    TypedValueRecord& top = BeginStep(stack, height, 1);
    top.value = variant(static_cast<std::int64_t>(top.Size(false)));
    FinishStepEntry(top, element);
}

void CExpressionContext::EvaluateAddressOf(const TypedValueRecord& element, EvaluationStack& stack,
                                           std::int32_t& height) {
    CheckOperandCount(static_cast<std::uint32_t>(height), 1);
    TypedValueRecord& top = stack[height - 1];
    const bool function = top.type.IsFunction();
    const bool functionPointer = top.type.IsFunctionPointer();
    std::uint64_t address = 0;
    if (result.HasAddress())
        address = result.Address();
    else if (function)
        address = top.address;
    else if (functionPointer)
        address = top.value.to_uint64();
    else
        ThrowStepFailure(msg::kAddressOfUnknown);
    top.value = variant(address);
    FinishStepEntry(top, element);
    result.ClearAddress();
}

void CExpressionContext::EvaluateCast(const TypedValueRecord& element, EvaluationStack& stack,
                                      std::int32_t& height) {
    TypedValueRecord& top = BeginStep(stack, height, 1);
    const ExpressionType& target = element.type;
    if (target.IsPointer() && top.type.IsFloating()) {
        // An address from a floating value exists only when the value has 64 bits of integer.
        std::uint64_t bits = 0;
        if (!FloatingValueAsBits(top.value, 64, bits))
            ThrowStepFailure(msg::kUnsupportedTypeCast);
        top.value = variant(bits);
    } else if (!target.IsPointer()) {
        if (target.IsFixedPoint()) {
            const long double real = top.type.IsFixedPoint() ? top.FixedValueAsReal()
                                     : top.type.IsFloating()
                                         ? top.value.to_long_double()
                                         : static_cast<long double>(top.value.to_int64());
            std::uint64_t bits = 0;
            const bool saturate = (element.typeSpecifierBits & kSaturatingSpecifier) != 0;
            if (!ConvertToFixed(thread, target.ResolvedKind(), real, bits, saturate, false, -1,
                                -1) &&
                std::isnan(real))
                ThrowStepFailure(msg::kUnsupportedTypeCast);
            top.value = variant(static_cast<std::int64_t>(bits));
        } else {
            Representation representation = Representation::kS64;
            if (!CastRepresentation(target, representation) ||
                !ConvertEntryValue(top, representation))
                ThrowStepFailure(msg::kUnsupportedTypeCast);
        }
    }
    FinishStepEntry(top, element);
}

void CExpressionContext::EvaluateReinterpret(const TypedValueRecord& element,
                                             EvaluationStack& stack, std::int32_t& height) {
    TypedValueRecord& second = BeginStep(stack, height, 2);
    StoreRawBits(second, element, RawBits(second));
    --height;
}

void CExpressionContext::EvaluateRegisterPair(const TypedValueRecord& element,
                                              EvaluationStack& stack, std::int32_t& height) {
    TypedValueRecord& left = BeginStep(stack, height, 2);
    const TypedValueRecord& right = stack[height - 1];
    const std::uint64_t bits = element.swapPair ? PairBits(left, right) : PairBits(right, left);
    StoreRawBits(left, element, bits);
    result.registerList.push_back(element.registerIdentity);
    result.ClearAddress();
    left.registerIdentity = element.registerIdentity;
    left.heldByValue = false;
    --height;
}

void CExpressionContext::EvaluateFrameBase(const TypedValueRecord& element, EvaluationStack& stack,
                                           std::int32_t& height) {
    TypedValueRecord& slot = stack[height];
    slot = element;
    result.memoryObject = false;
    TargetAddress frameBase;
    std::uint64_t base = ~std::uint64_t{0};
    if (thread != nullptr && thread->GetFrameLocation(frameBase, true))
        base = frameBase.value;
    slot.value = variant(base);
    ++height;
}
