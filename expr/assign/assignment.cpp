#include "expr/assign/assignment.h"

#include "debug/threads/generic_thread.h"
#include "expr/assign/assignment_source.h"
#include "expr/assign/assignment_texts.h"
#include "expr/context/expression_context.h"

#include <boost/format.hpp>

#include <cstring>
#include <exception>
#include <stdexcept>

using namespace base_kind;

namespace {

// A failed check of the destination; its own reason is not reported.
struct InvalidDestination {};

// The destination evaluated and checked: it has a location and is neither an array nor a
// structure (but a register-layout one, when registerStructs).
ExpressionValue CheckedDestination(CGenericThread* thread, const std::string& text,
                                   const ExpressionOptions& options, bool registerStructs) {
    // Bits of pieces kept nowhere are the write's to refuse: it names them.
    CExpressionContext context(thread, options);
    context.locatingDestination = true;
    const ValueOrError evaluated = context.ParseAndEvaluate(text);
    if (!evaluated.HasValue())
        throw InvalidDestination();
    const ExpressionValue& value = evaluated.Get();
    if (!value.HasAddress() && value.registerList.empty() && value.pieces.empty() &&
        value.bitPlaces.empty())
        throw InvalidDestination();
    if (value.type.IsStruct() && !(registerStructs && value.type.IsRegisterStruct()))
        throw InvalidDestination();
    if (value.type.IsArray())
        throw InvalidDestination();
    return value;
}

ExpressionOptions HandleOptions() {
    ExpressionOptions options;
    options.allowHandleReferences = true;
    return options;
}

// The low size bytes of the bits as an unsigned value of that width.
variant CutUnsigned(std::uint64_t bits, std::int32_t size) {
    switch (size) {
    case 1:
        return variant(static_cast<std::uint8_t>(bits));
    case 2:
        return variant(static_cast<std::uint16_t>(bits));
    case 4:
        return variant(static_cast<std::uint32_t>(bits));
    case 8:
        return variant(bits);
    default:
        throw std::runtime_error(assignment_text::kConversionFailed);
    }
}

// The storage width of a fixed-point kind's bits.
int FixedStorageBits(int kind) {
    switch (kind) {
    case kShortFract:
    case kUnsignedShortFract:
        return 8;
    case kFract:
    case kUnsignedFract:
    case kShortAccum:
    case kUnsignedShortAccum:
        return 16;
    case kLongFract:
    case kUnsignedLongFract:
    case kAccum:
    case kUnsignedAccum:
        return 32;
    default:
        return 64;
    }
}

} // namespace

bool ExpressionType::IsRegisterStruct() const {
    if (!IsStruct() || type.kind != 3)
        return false;
    const std::int32_t size = Size(false);
    return size == 1 || size == 2 || size == 4 || size == 8;
}

variant ExpressionValue::ConvertToType(const ExpressionValue& source,
                                       const ExpressionValue& destination) {
    const ExpressionType wanted = destination.type;
    int k = wanted.ResolvedKind();
    const std::int32_t size = wanted.Size(false);
    if (k == kEnum)
        k = EnumerationIntegerKind(size);
    if (k == kPointer)
        k = AddressKindIntegerKind(source.thread != nullptr ? source.thread->addressKind()
                                                            : TargetAddress::kind_32);
    const ExpressionType target(source.thread, k);
    const variant bits = source.ToLargeInt();
    if (target.IsFixedPoint()) {
        std::uint64_t raw = bits.to_uint64();
        int sourceInteger = 0;
        int sourceFraction = 0;
        int targetInteger = 0;
        int targetFraction = 0;
        if (source.type.FixedFormat(sourceInteger, sourceFraction) &&
            wanted.FixedFormat(targetInteger, targetFraction)) {
            if (targetFraction < sourceFraction) {
                const int shift = sourceFraction - targetFraction;
                if (source.type.IsUnsigned())
                    raw = shift >= 64 ? 0 : raw >> shift;
                else
                    raw = static_cast<std::uint64_t>(bits.to_int64() >> (shift >= 64 ? 63 : shift));
            } else if (targetFraction > sourceFraction) {
                const int shift = targetFraction - sourceFraction;
                raw = shift >= 64 ? 0 : raw << shift;
            }
        }
        const int width = FixedStorageBits(k);
        if (width < 64)
            raw &= (std::uint64_t{1} << width) - 1;
        return CutUnsigned(raw, width / 8);
    }
    if (destination.type.IsRegisterStruct())
        return CutUnsigned(bits.to_uint64(), size);
    switch (k) {
    case kDouble:
    case kLongDouble: {
        const double number = bits.to_double();
        std::uint64_t raw = 0;
        static_assert(sizeof raw == sizeof number, "double is 64 bits");
        std::memcpy(&raw, &number, sizeof raw);
        return variant::from_raw_double(raw);
    }
    case kFloat: {
        const float number = bits.to_float();
        std::uint32_t raw = 0;
        std::memcpy(&raw, &number, sizeof raw);
        return variant::from_raw_single(raw);
    }
    case kChar:
    case kSignedChar:
    case kUnsignedChar:
    case kShort:
    case kUnsignedShort:
    case kInt:
    case kUnsignedInt:
    case kLong:
    case kUnsignedLong:
    case kBool:
    case kLongLong:
    case kUnsignedLongLong:
    case kEnum:
        return CutUnsigned(bits.to_uint64(), size);
    case kInt128:
    case kUInt128:
        return bits;
    default:
        throw std::runtime_error(assignment_text::kConversionFailed);
    }
}

std::string AssignExpression(CGenericThread* thread, const std::string& destination,
                             const std::string& source, std::string& lastWrite) {
    lastWrite.clear();
    try {
        ExpressionValue target = CheckedDestination(thread, destination, HandleOptions(), true);
        std::string text = source;
        const ExpressionType destinationType = target.type;
        destinationType.AssignmentSourceText(text);
        const ExpressionValue value = EvaluateExpression(thread, text, HandleOptions()).Get();
        const variant bits = ExpressionValue::ConvertToType(value, target);
        bool written = false;
        target.WriteToTarget(bits, written);
        if (written) {
            ValueFormat format;
            format.Set(0, 0, false, true, false);
            lastWrite = (boost::format(assignment_text::kLastWrite) %
                         value.ToDisplayString(format, 1, std::string(), std::string(), nullptr))
                            .str();
        }
        if (thread == nullptr || !thread->FlushAllContexts())
            return assignment_text::kRegisterFlushFailed;
        return std::string();
    } catch (const InvalidDestination&) {
        return assignment_text::kInvalidDestination;
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

std::string AssignValue(CGenericThread* thread, const std::string& destination,
                        const variant& value, const ExpressionOptions& options) {
    try {
        ExpressionValue target = CheckedDestination(thread, destination, options, false);
        bool written = false;
        target.WriteToTarget(value, written);
        return std::string();
    } catch (const InvalidDestination&) {
        return assignment_text::kInvalidDestination;
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

std::string EvaluateToValue(CGenericThread* thread, const std::string& text, ExpressionValue& out,
                            std::int32_t mode) {
    try {
        ExpressionOptions options;
        options.mode = mode;
        const ValueOrError evaluated = EvaluateExpression(thread, text, options);
        if (!evaluated.HasValue())
            return evaluated.ErrorText();
        out = evaluated.Get();
        return std::string();
    } catch (const std::exception& failure) {
        return failure.what();
    }
}
