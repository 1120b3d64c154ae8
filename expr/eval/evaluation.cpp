// The evaluation loop over the reverse-polish sequence, the arithmetic and comparison steps, the
// conversions of the casts, and the hand-over of the result.

#include "debug/threads/generic_thread.h"
#include "expr/context/expression_context.h"
#include "expr/eval/value_bits.h"
#include "expr/rpn/rpn_form.h"
#include "expr/target/function_line.h"
#include "expr/target/symbol_step.h"
#include "expr/target/target_access.h"
#include "expr/values/fixed_point.h"
#include "foundation/numbers/large_int.h"

#include <cmath>
#include <deque>
#include <limits>
#include <memory>

namespace {

__extension__ typedef __int128 EvalWideSigned;
__extension__ typedef unsigned __int128 EvalWideUnsigned;

[[noreturn]] void ThrowEvaluationFailure(msg::Number message) {
    throw ExpressionGeneralFailure(Messages[message], std::string());
}

bool EvalIntegralOrFunction(const ExpressionType& type) {
    return type.IsIntegral() || type.IsFunction();
}

// The value stored as a floating value of the result type: a float for float, else a double.
variant EvalFloatingValue(long double number, const ExpressionType& type) {
    const double rounded = static_cast<double>(number);
    if (type.ResolvedKind() == base_kind::kFloat)
        return variant(static_cast<float>(rounded));
    return variant(rounded);
}

// The byte size of the type a pointer or array points to; a pointed-to pointer takes the
// thread's pointer width.
std::int64_t EvalElementSize(const ExpressionType& pointer) {
    ExpressionType target(pointer);
    target.Dereference();
    std::int32_t size = target.Size(true);
    if (target.IsPointer())
        size = PointerSizeFor(pointer.thread, size);
    return size;
}

// The bytes of one address unit of the memory space.
std::int64_t EvalUnitSize(CGenericThread* thread, std::int32_t space) {
    if (thread == nullptr)
        return 1;
    return static_cast<std::int64_t>(thread->MemoryUnitSize(static_cast<std::uint32_t>(space)));
}

// A signed division with the quotient of the most negative value by -1 wrapped (remainder 0)
// rather than trapping.
std::int64_t EvalSignedDivide(std::int64_t a, std::int64_t b, bool remainder) {
    if (b == -1)
        return remainder ? 0 : static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(a));
    return remainder ? a % b : a / b;
}

std::uint64_t EvalMaskToSize(std::uint64_t bits, std::int32_t size) {
    if (size <= 0 || size >= 8)
        return bits;
    return bits & (~std::uint64_t{0} >> (64 - 8 * size));
}

// A wide shift defined for every count: left shifts past the width give 0, arithmetic right
// shifts the sign.
EvalWideSigned EvalShiftWide(EvalWideSigned value, int count, bool left) {
    if (count <= 0)
        return value;
    if (left)
        return count >= 128
                   ? 0
                   : static_cast<EvalWideSigned>(static_cast<EvalWideUnsigned>(value) << count);
    if (count >= 128)
        return value < 0 ? -1 : 0;
    return value >> count;
}

} // namespace

bool CExpressionContext::ConvertEntryValue(TypedValueRecord& entry, Representation representation) {
    if (entry.type.IsFixedPoint()) {
        entry.value = variant(static_cast<double>(entry.FixedValueAsReal()));
        return true;
    }
    // A floating value cast to an integer must have a value of that integer's width.
    if (entry.value.is_float() || entry.value.is_double() || entry.type.IsFloating()) {
        int bits = 0;
        switch (representation) {
        case Representation::kU8:
        case Representation::kS8:
            bits = 8;
            break;
        case Representation::kU16:
        case Representation::kS16:
            bits = 16;
            break;
        case Representation::kU32:
        case Representation::kS32:
            bits = 32;
            break;
        case Representation::kU64:
        case Representation::kS64:
            bits = 64;
            break;
        default:
            break;
        }
        std::uint64_t integer = 0;
        if (bits != 0) {
            if (!FloatingValueAsBits(entry.value, bits, integer))
                return false;
            entry.value = variant(integer);
        }
    }
    const variant& v = entry.value;
    switch (representation) {
    case Representation::kBool:
        entry.value = variant(static_cast<std::int32_t>(v.to_bool() ? 1 : 0));
        break;
    case Representation::kU8:
        entry.value = variant(v.to_uint8());
        break;
    case Representation::kU16:
        entry.value = variant(v.to_uint16());
        break;
    case Representation::kU32:
        entry.value = variant(v.to_uint32());
        break;
    case Representation::kU64:
        entry.value = variant(v.to_uint64());
        break;
    case Representation::kS8:
        entry.value = variant(v.to_int8());
        break;
    case Representation::kS16:
        entry.value = variant(v.to_int16());
        break;
    case Representation::kS32:
        entry.value = variant(v.to_int32());
        break;
    case Representation::kS64:
        entry.value = variant(v.to_int64());
        break;
    case Representation::kFloat:
        entry.value = variant(static_cast<float>(v.to_double()));
        break;
    case Representation::kDouble:
        entry.value = variant(static_cast<double>(v.to_long_double()));
        break;
    }
    return true;
}

void CExpressionContext::EvaluateBinaryArithmetic(const TypedValueRecord& element,
                                                  EvaluationStack& stack, std::int32_t& height) {
    TypedValueRecord& left = BeginStep(stack, height, 2);
    const TypedValueRecord& right = stack[height - 1];
    const std::int32_t op = element.kind;
    const bool comparison = op >= record_kind::kEqual && op <= record_kind::kGreaterEqual;
    const ExpressionType& lt = left.type;
    const ExpressionType& rt = right.type;

    if (!lt.IsFixedPoint() && !rt.IsFixedPoint()) {
        if (EvalIntegralOrFunction(lt) && EvalIntegralOrFunction(rt)) {
            const std::int64_t l = left.value.to_int64();
            const std::int64_t r = right.value.to_int64();
            if (op == record_kind::kDivide || op == record_kind::kModulo) {
                if (r == 0)
                    ThrowEvaluationFailure(msg::kDivideByZero);
                const bool remainder = op == record_kind::kModulo;
                if (lt.IsUnsigned() || rt.IsUnsigned()) {
                    const std::uint64_t a =
                        lt.IsUnsigned() ? left.value.to_uint64() : static_cast<std::uint64_t>(l);
                    const std::uint64_t b =
                        rt.IsUnsigned() ? right.value.to_uint64() : static_cast<std::uint64_t>(r);
                    left.value = variant(remainder ? a % b : a / b);
                } else {
                    left.value = variant(EvalSignedDivide(l, r, remainder));
                }
            } else if (comparison) {
                ExpressionType common(thread);
                common.SetArithmeticResult(lt, rt);
                bool outcome = false;
                if (lt.IsFunction() || rt.IsFunction()) {
                    // A function's address against a number: both in the one address width.
                    const std::uint64_t a = AddressInOneWidth(thread, left.value.to_uint64());
                    const std::uint64_t b = AddressInOneWidth(thread, right.value.to_uint64());
                    outcome = CompareUnsigned64(op, a, b);
                } else if (common.IsUnsigned()) {
                    const std::uint64_t a = left.value.to_uint64();
                    const std::uint64_t b = right.value.to_uint64();
                    outcome = CompareUnsigned64(op, a, b);
                } else {
                    outcome = Compare64(op, l, r);
                }
                left.value = variant(static_cast<std::int64_t>(outcome ? 1 : 0));
            } else if (op == record_kind::kAdd || op == record_kind::kSubtract ||
                       op == record_kind::kMultiply) {
                // Unsigned arithmetic wraps without overflow.
                const auto a = static_cast<std::uint64_t>(l);
                const auto b = static_cast<std::uint64_t>(r);
                const std::uint64_t bits = op == record_kind::kAdd        ? a + b
                                           : op == record_kind::kSubtract ? a - b
                                                                          : a * b;
                if (element.type.IsUnsigned())
                    left.value = variant(EvalMaskToSize(bits, element.type.Size(false)));
                else
                    left.value = variant(static_cast<std::int64_t>(bits));
            } else {
                ThrowEvaluationFailure(msg::kInvalidBinaryOperation);
            }
        } else if (lt.IsArrayOrPointer() || rt.IsArrayOrPointer()) {
            const std::int64_t l = left.value.to_int64();
            const std::int64_t r = right.value.to_int64();
            const auto ul = static_cast<std::uint64_t>(l);
            const auto ur = static_cast<std::uint64_t>(r);
            std::int64_t outcome = 0;
            if (comparison) {
                // Addresses compare unsigned, in the one address width.
                outcome = CompareUnsigned64(op, AddressInOneWidth(thread, ul),
                                            AddressInOneWidth(thread, ur))
                              ? 1
                              : 0;
            } else if (op == record_kind::kAdd) {
                if (lt.IsArrayOrPointer() && rt.IsArrayOrPointer())
                    ThrowEvaluationFailure(msg::kInvalidPointerOperation);
                const bool leftIsPointer = lt.IsArrayOrPointer();
                const ExpressionType& p = leftIsPointer ? lt : rt;
                const std::uint64_t p64 = leftIsPointer ? ul : ur;
                const std::uint64_t i64 = leftIsPointer ? ur : ul;
                const std::int64_t unit =
                    EvalUnitSize(thread, p.IsPointer() ? PointerAddressSpace(p) : 0);
                const std::int64_t elementSize = EvalElementSize(p);
                if (unit <= 0 || elementSize <= 0)
                    ThrowEvaluationFailure(msg::kInvalidPointerOperation);
                const auto step =
                    static_cast<std::int64_t>(static_cast<std::uint64_t>(elementSize) * i64);
                outcome = static_cast<std::int64_t>(
                    p64 + static_cast<std::uint64_t>(EvalSignedDivide(step, unit, false)));
            } else if (op == record_kind::kSubtract) {
                const ExpressionType& p = rt.IsArrayOrPointer() ? rt : lt;
                const std::int64_t unit =
                    p.IsPointer() ? EvalUnitSize(thread, PointerAddressSpace(p)) : 1;
                const std::int64_t elementSize = EvalElementSize(p);
                if (unit <= 0 || elementSize <= 0)
                    ThrowEvaluationFailure(msg::kInvalidPointerOperation);
                const auto usize = static_cast<std::uint64_t>(elementSize);
                if (lt.IsArrayOrPointer() && !rt.IsArrayOrPointer()) {
                    outcome = static_cast<std::int64_t>(
                        ul - static_cast<std::uint64_t>(EvalSignedDivide(
                                 static_cast<std::int64_t>(usize * ur), unit, false)));
                } else if (lt.IsArrayOrPointer()) {
                    outcome = EvalSignedDivide(
                        static_cast<std::int64_t>(static_cast<std::uint64_t>(unit) * (ul - ur)),
                        elementSize, false);
                } else {
                    outcome = static_cast<std::int64_t>(
                        static_cast<std::uint64_t>(
                            EvalSignedDivide(static_cast<std::int64_t>(usize * ul), unit, false)) -
                        ur);
                }
            } else {
                ThrowEvaluationFailure(msg::kInvalidPointerOperation);
            }
            left.value = variant(outcome);
        } else if (lt.IsFloating() || rt.IsFloating()) {
            const long double l = static_cast<long double>(static_cast<double>(
                lt.IsIntegral() ? static_cast<long double>(left.value.to_int64())
                                : left.value.to_long_double()));
            const long double r = rt.IsIntegral() ? static_cast<long double>(right.value.to_int64())
                                                  : right.value.to_long_double();
            if (comparison) {
                bool outcome = false;
                switch (op) {
                case record_kind::kEqual:
                    outcome = l == r;
                    break;
                case record_kind::kNotEqual:
                    outcome = l != r;
                    break;
                case record_kind::kLess:
                    outcome = l < r;
                    break;
                case record_kind::kLessEqual:
                    outcome = l <= r;
                    break;
                case record_kind::kGreater:
                    outcome = l > r;
                    break;
                default:
                    outcome = l >= r;
                    break;
                }
                left.value = variant(static_cast<std::int64_t>(outcome ? 1 : 0));
            } else {
                long double outcome = 0;
                switch (op) {
                case record_kind::kAdd:
                    outcome = l + r;
                    break;
                case record_kind::kSubtract:
                    outcome = l - r;
                    break;
                case record_kind::kMultiply:
                    outcome = l * r;
                    break;
                case record_kind::kDivide:
                    if (r == 0.0L)
                        ThrowEvaluationFailure(msg::kDivideByZero);
                    outcome = l / r;
                    break;
                default:
                    ThrowEvaluationFailure(msg::kInvalidBinaryOperation);
                }
                left.value = EvalFloatingValue(outcome, element.type);
            }
        } else {
            ThrowEvaluationFailure(msg::kInvalidBinaryOperation);
        }
    } else {
        if (!lt.IsFixedPoint() || !rt.IsFixedPoint())
            ThrowEvaluationFailure(msg::kMixedFixedPoint);
        ExpressionType common(thread);
        common.SetArithmeticResult(lt, rt);
        const auto a = static_cast<std::int64_t>(left.RescaledFixedBits(common));
        const auto b = static_cast<std::int64_t>(right.RescaledFixedBits(common));
        if (comparison) {
            left.value = variant(static_cast<std::int64_t>(Compare64(op, a, b) ? 1 : 0));
        } else {
            int integerBits = 0;
            int fractionBits = 0;
            element.type.FixedFormat(integerBits, fractionBits);
            std::uint64_t bits = 0;
            const auto ua = static_cast<std::uint64_t>(a);
            const auto ub = static_cast<std::uint64_t>(b);
            switch (op) {
            case record_kind::kAdd:
                bits = ua + ub;
                break;
            case record_kind::kSubtract:
                bits = ua - ub;
                break;
            case record_kind::kMultiply:
                bits = static_cast<std::uint64_t>(
                    EvalShiftWide(static_cast<EvalWideSigned>(a) * static_cast<EvalWideSigned>(b),
                                  fractionBits, false));
                break;
            case record_kind::kDivide: {
                using Wide = zel::large_int<128u, true>;
                const std::uint64_t magA = a < 0 ? 0 - ua : ua;
                const std::uint64_t magB = b < 0 ? 0 - ub : ub;
                Wide dividend(magA);
                dividend = fractionBits > 0 ? dividend << fractionBits : dividend;
                Wide quotient;
                Wide remainder;
                // A zero divisor throws the wide division's own error.
                Wide::divide(dividend, Wide(magB), quotient, remainder);
                bits = quotient.low_uint64();
                if ((a < 0) != (b < 0))
                    bits = 0 - bits;
                break;
            }
            default:
                ThrowEvaluationFailure(msg::kInvalidBinaryOperation);
            }
            std::uint64_t check = bits;
            if (!FixedRangeCheck(element.type, check, false, false))
                ThrowEvaluationFailure(msg::kConstantExceedsFixedPoint);
            left.value = variant(static_cast<std::int64_t>(bits));
        }
    }
    left.SetType(element.type);
    left.ClearLocation();
    --height;
}

void CExpressionContext::EvaluateUnaryArithmetic(const TypedValueRecord& element,
                                                 EvaluationStack& stack, std::int32_t& height,
                                                 std::int32_t operation) {
    TypedValueRecord& x = BeginStep(stack, height, 1);
    if (x.type.IsIntegral() || x.type.IsFixedPoint()) {
        using Wide = zel::large_int<128u, true>;
        Wide v = x.value.to_large_signed();
        if (operation == record_kind::kSubtract)
            v = Wide() - v;
        const std::int32_t size = element.type.Size(false);
        if (element.type.IsUnsigned() && size > 0 && size < 16)
            v = v & (Wide::filled(true) >> (128 - 8 * size));
        x.value = variant::from_large_signed(v);
    } else if (x.type.IsFloating()) {
        const long double v = x.value.to_long_double();
        x.value =
            EvalFloatingValue(operation == record_kind::kSubtract ? 0 - v : v + 0, element.type);
    } else {
        ThrowEvaluationFailure(msg::kInvalidPointerOperation);
    }
    x.SetType(element.type);
    x.ClearLocation();
}

void CExpressionContext::HandOverResult(const TypedValueRecord& bottom) {
    if (bottom.type.IsFloating() || bottom.Size(false) == 16)
        result.SetValue(bottom.value, bottom.type);
    else
        result.SetValue(bottom.value.to_int64(), bottom.type);
    result.implicitPointer = bottom.implicitPointer;
    result.memorySpace = bottom.type.memorySpace;
    // The register that holds the bottom entry is the one the value is written back to.
    const RegisterSpecification& held = bottom.registerIdentity;
    if (held.number != ExpressionValue::kNoRegister &&
        !(result.RegisterReference().number == held.number &&
          result.RegisterReference().flags == held.flags &&
          result.RegisterReference().instance == held.instance))
        result.registerList.insert(result.registerList.begin(), held);
    result.registerSet = bottom.locationWord;
    result.registerOffset = bottom.memberOffset;
    result.callerFrame = bottom.singleDollar;
    result.file = ResultScopeHandle(*this);
    result.valueIsAddress = result.HasAddress();
}

void CExpressionContext::Evaluate() {
    // The kept sequence the elements are read from lives through the run, whatever the store
    // of kept parses does meanwhile.
    const std::shared_ptr<const std::deque<TypedValueRecord>> sequence = keptSequence;
    try {
        EvaluationStack stack(static_cast<std::size_t>(count) + 2, TypedValueRecord(thread));
        std::int32_t height = 0;
        result.memoryObject = true;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (height < 0)
                throw ExpressionGeneralFailure(Messages[msg::kRpStackOverflow], "Stack Underflow");
            const TypedValueRecord& element = SequenceAt(i);
            position = element.textPosition;
            if (element.sizeofOperandLength > 0 && i + element.sizeofOperandLength <= count) {
                i += element.sizeofOperandLength - 1;
                TypedValueRecord& operand = stack[height++];
                operand = SequenceAt(i);
                operand.SetType(operand.OperandType(options.allowFunctionCalls));
                operand.kind = record_kind::kTypeOperand;
                operand.ClearLocation();
                continue;
            }
            switch (element.kind) {
            case record_kind::kConstant:
            case record_kind::kTypeSpecifierToken:
            case record_kind::kBitFieldMember:
            case record_kind::kTypeOperand:
            case record_kind::kCodeAddress:
                stack[height++] = element;
                break;
            case record_kind::kLogicalOr:
            case record_kind::kLogicalAnd:
                EvaluateLogical(element, stack, height);
                break;
            case record_kind::kBitOr:
            case record_kind::kBitXor:
            case record_kind::kBitAnd:
                EvaluateBitwise(element, stack, height);
                break;
            case record_kind::kEqual:
            case record_kind::kNotEqual:
            case record_kind::kLess:
            case record_kind::kLessEqual:
            case record_kind::kGreater:
            case record_kind::kGreaterEqual:
            case record_kind::kAdd:
            case record_kind::kSubtract:
            case record_kind::kMultiply:
            case record_kind::kDivide:
            case record_kind::kModulo:
                EvaluateBinaryArithmetic(element, stack, height);
                break;
            case record_kind::kShiftLeft:
            case record_kind::kShiftRight:
                EvaluateShift(element, stack, height);
                break;
            case record_kind::kBitNot:
                EvaluateBitNot(element, stack, height);
                break;
            case record_kind::kLogicalNot:
                EvaluateLogicalNot(element, stack, height);
                break;
            case record_kind::kNegate:
                EvaluateUnaryArithmetic(element, stack, height, record_kind::kSubtract);
                break;
            case record_kind::kUnaryPlus:
                EvaluateUnaryArithmetic(element, stack, height, record_kind::kAdd);
                break;
            case record_kind::kAddressOf:
                EvaluateAddressOf(element, stack, height);
                break;
            case record_kind::kCast:
                EvaluateCast(element, stack, height);
                break;
            case record_kind::kSizeofExpression:
                EvaluateSizeof(element, stack, height);
                break;
            case record_kind::kRegisterPair:
                EvaluateRegisterPair(element, stack, height);
                break;
            case record_kind::kReinterpret:
                EvaluateReinterpret(element, stack, height);
                break;
            case record_kind::kFrameBase:
                EvaluateFrameBase(element, stack, height);
                break;
            case record_kind::kFunctionLine:
                EvaluateFunctionLine(*this, stack, height);
                break;
            case record_kind::kRegister:
                // A register that cannot be read ends the evaluation with the reason set.
                stack[height] = element;
                if (!ReadRegisterOperand(*this, stack[height]))
                    throw ExpressionGeneralFailure(error, std::string());
                ++height;
                break;
            case record_kind::kSymbol:
                stack[height] = element;
                ReadSymbolOperand(*this, stack[height]);
                ++height;
                break;
            case record_kind::kDereference: {
                TypedValueRecord& top = BeginStep(stack, height, 1);
                DereferenceOperand(*this, top, element.type, PointerAddressSpace(top.type));
                break;
            }
            case record_kind::kSubscript:
                EvaluateSubscript(element, stack, height);
                break;
            case record_kind::kMemberLocation:
                ResolveMemberLocation(element, stack, height);
                break;
            case record_kind::kMember:
            case record_kind::kPointerMember:
                EvaluateMemberAccess(element, stack, height, true);
                break;
            case record_kind::kMemberNoRead:
            case record_kind::kPointerMemberNoRead:
                EvaluateMemberAccess(element, stack, height, false);
                break;
            default:
                throw ExpressionGeneralFailure(Messages[msg::kUnknownSymbol], std::string());
            }
        }
        // A well-formed sequence leaves exactly its result; anything else is not handed over.
        if (height != 1)
            throw ExpressionGeneralFailure(Messages[msg::kRpStackOverflow], "Stack Underflow");
        HandOverResult(stack[0]);
    } catch (const ExpressionGeneralFailure& failure) {
        SetError(failure.Message(), true);
        result.memoryObject = false;
    } catch (...) {
        SetError(Messages[msg::kEvaluationFailed], true);
        result.memoryObject = false;
    }
}
