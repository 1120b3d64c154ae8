// The handler's argument conversions: script values to numbers, addresses, memory types and
// probe identifiers.

#include "debug/facade/vorn.h"
#include "expr/values/expression_value.h"
#include "foundation/text/strings.h"
#include "scripting/handler/expression_evaluation.h"
#include "scripting/handler/handler.h"
#include "scripting/values/any.h"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace Scripting {

namespace {

const char* const float_address_variable = "ZEL_XQSCRIPT_ALLOW_FLOAT_TO_ADDRESS32_CONVERSIONS";

[[noreturn]] void UnexpectedType(const Any& value) {
    throw InvalidArgError("Unexpected type " + std::to_string(value.type()), value.name());
}

[[noreturn]] void UnexpectedMemoryType(const Any& value) {
    throw InvalidArgError("Unexpected memory type " + std::to_string(value.type()), value.name());
}

// A float becomes an integer of `bits` bits only when its truncated value has one: finite and
// from -2^(bits-1) (negative values keep their low bits, as negative integers do) up to below
// 2^bits. Anything else would be an undefined conversion.
void CheckFloatFits(double v, unsigned bits, const Any& value) {
    const double low = -std::ldexp(1.0, static_cast<int>(bits) - 1);
    const double high = std::ldexp(1.0, static_cast<int>(bits));
    const double truncated = std::trunc(v);
    if (!(truncated >= low && truncated < high)) {
        std::ostringstream text;
        text << "Floating point value " << v << " cannot be converted to a " << bits
             << "-bit integer";
        throw InvalidArgError(text.str(), value.name());
    }
}

std::uint64_t FloatBits(double v) {
    const double truncated = std::trunc(v);
    return truncated < 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(truncated))
                         : static_cast<std::uint64_t>(truncated);
}

// A text the value layer reads as a number as a whole: an integer in any of its bases, or a
// floating number. Anything else ("16+1", "buffer") is an expression, also when it starts with
// a number.
bool IsPlainNumber(const std::string& text) {
    try {
        LargeUnsigned::from_string(text);
        return true;
    } catch (const zel::large_int_error&) {
    }
    std::istringstream stream(text);
    double number = 0;
    stream >> number;
    if (stream.fail()) {
        return false;
    }
    stream >> std::ws;
    return stream.eof();
}

// The value with the width and signedness of its type: 4-byte floating values stay single,
// pointers are unsigned numbers of their size.
variant VariantOfExpression(const ExpressionValue& evaluated) {
    if (evaluated.type.IsFloating()) {
        if (evaluated.type.Size(false) == 4) {
            return variant(static_cast<float>(evaluated.AsLongDouble()));
        }
        return variant(static_cast<double>(evaluated.AsLongDouble()));
    }
    return evaluated.ToLargeInt();
}

// The width conversions: the exact unsigned word read directly, else the value layer's unsigned
// conversion cut to the width, and a text it refuses evaluated.
template <typename T, std::uint32_t ExactWord, typename Narrow>
T ToWidth(Handler& handler, const Any& value, const STPID& thread, bool flagA, Narrow narrow) {
    constexpr unsigned bits = sizeof(T) * 8;
    if (value.type() == ExactWord) {
        return value.payload_as<T>();
    }
    if (value.kind() == kind_float) {
        const double v = value.to_double();
        CheckFloatFits(v, bits, value);
        return static_cast<T>(FloatBits(v));
    }
    if (value.kind() != kind_string || IsPlainNumber(value.to_string())) {
        return static_cast<T>(value.to_unsigned(bits));
    }
    const variant evaluated = handler.EvaluateArgument(value, thread, flagA);
    if (evaluated.is_double() || evaluated.is_float()) {
        CheckFloatFits(evaluated.to_double(), bits, value);
    }
    return narrow(evaluated);
}

// A memory type from a float: the nearest integer when within 0.0001 of it.
std::int64_t FloatToMemoryType(const Any& value) {
    const double v = value.to_double();
    const double r = std::floor(v + 0.0001);
    if (!(std::fabs(v - r) <= 0.0001)) {
        throw InvalidArgError(
            zel::format_text("Floating point value %f and is not within tolerance to be "
                             "converted in to a memory type",
                             v),
            value.name());
    }
    CheckFloatFits(r, 32, value);
    return static_cast<std::int64_t>(r);
}

// The 32-bit memory-type word of the argument, before bit 31 is split off.
std::uint32_t MemoryTypeWord(const Any& value) {
    switch (value.kind()) {
    case kind_empty:
        return 0;
    case kind_integer:
        return static_cast<std::uint32_t>(value.to_unsigned());
    case kind_float:
        return static_cast<std::uint32_t>(FloatToMemoryType(value));
    case kind_string: {
        std::istringstream text(value.to_string());
        std::uint64_t number = 0;
        text >> std::setbase(0) >> number;
        if (text.fail()) {
            UnexpectedMemoryType(value);
        }
        text >> std::ws;
        if (!text.eof()) {
            UnexpectedMemoryType(value);
        }
        return static_cast<std::uint32_t>(number);
    }
    default:
        UnexpectedMemoryType(value);
    }
}

} // namespace

variant Handler::EvaluateArgument(const Any& value, const STPID& thread, bool flagA) {
    switch (value.kind()) {
    case kind_bool:
        return variant(static_cast<std::uint8_t>(value.to_bool() ? 1 : 0));
    case kind_integer:
        if (value.type() & type_bits::signed_flag) {
            return variant(value.to_large_int());
        }
        return variant(value.to_large_unsigned());
    case kind_float:
    case kind_complex:
        return variant(Any::ToDouble(value));
    case kind_string:
        return VariantOfExpression(
            EvaluateForTarget(thread, value.to_string(), flagA, value.name()));
    case kind_list:
        throw InvalidArgError("Unexpected list", value.name());
    default:
        UnexpectedType(value);
    }
}

std::uint8_t Handler::ToUInt8(const Any& value, const STPID& thread) {
    return ToWidth<std::uint8_t, any_uint8>(*this, value, thread, false,
                                            [](const variant& v) { return v.to_uint8(); });
}

std::uint16_t Handler::ToUInt16(const Any& value, const STPID& thread) {
    return ToWidth<std::uint16_t, any_uint16>(*this, value, thread, false,
                                              [](const variant& v) { return v.to_uint16(); });
}

std::uint32_t Handler::ToUInt32(const Any& value, const STPID& thread, bool flagA) {
    return ToWidth<std::uint32_t, any_uint32>(*this, value, thread, flagA,
                                              [](const variant& v) { return v.to_uint32(); });
}

std::uint8_t Handler::ToUInt32Argument(const Any& value, const STPID& thread) {
    if (value.type() == any_uint8) {
        return value.payload_as<std::uint8_t>();
    }
    return static_cast<std::uint8_t>(ToUInt32(value, thread));
}

std::uint64_t Handler::ToUInt64Argument(const Any& value, const STPID& thread) {
    return ToWidth<std::uint64_t, any_uint64>(*this, value, thread, false,
                                              [](const variant& v) { return v.to_uint64(); });
}

TargetAddress Handler::ToAddressValue(const Any& value, const STPID& thread, std::uint32_t space,
                                      std::int32_t indicator) {
    const std::uint32_t mode = registry_->threadView.GetAddressWidthMode(thread);
    const std::uint32_t givenSpace = indicator >= 0 ? space : 0;
    const std::uint8_t givenFlag = indicator >= 0 ? 1 : 0;
    switch (value.kind()) {
    case kind_integer: {
        const std::uint64_t number =
            value.type() == any_uint64 ? value.payload_as<std::uint64_t>() : value.to_unsigned();
        return TargetAddress(number, mode, givenSpace, givenFlag);
    }
    case kind_string: {
        const ExpressionValue evaluated =
            EvaluateForTarget(thread, value.to_string(), false, value.name());
        if (evaluated.type.IsFloating()) {
            const double v = static_cast<double>(evaluated.AsLongDouble());
            CheckFloatFits(v, mode == TargetAddress::kind_32 ? 32 : 64, value);
            return TargetAddress(FloatBits(v), mode, givenSpace, givenFlag);
        }
        TargetAddress address = evaluated.AsAddress();
        address.space = givenSpace;
        address.flag = givenFlag;
        return address;
    }
    case kind_float: {
        if (mode != TargetAddress::kind_32) {
            throw InvalidArgError("Float conversions to address disallowed for 64-bit targets",
                                  value.name());
        }
        const char* allowed = std::getenv(float_address_variable);
        if (allowed != nullptr && std::string(allowed) != "1") {
            throw InvalidArgError(
                zel::format_text("Float conversions to address disallowed because %s=%s",
                                 float_address_variable, allowed),
                value.name());
        }
        const double v = value.to_double();
        CheckFloatFits(v, 32, value);
        return TargetAddress(static_cast<std::uint32_t>(FloatBits(v)), TargetAddress::kind_32);
    }
    default:
        UnexpectedType(value);
    }
}

std::uint32_t Handler::ToMemoryType(const Any& value) {
    return MemoryTypeWord(value) & 0x7FFFFFFFu;
}

bool Handler::MemoryTypeFlag(const Any& value) {
    return (MemoryTypeWord(value) & 0x80000000u) != 0;
}

bool Handler::MemoryTypeMatches(const Any& value, int accessKind) {
    switch (ToMemoryType(value)) {
    case 0:
        return true;
    case 1:
        return accessKind != 1;
    case 2:
        return accessKind != 6;
    default:
        return false;
    }
}

VrellSerialNum Handler::ParseProbeIdentifier(const std::string& text,
                                             const std::string& argumentName) {
    const VrellSerialNum probe(text);
    if (probe == VrellSerialNum(std::string())) {
        throw InvalidArgError("Invalid target identifier '" + text + "'", argumentName);
    }
    return probe;
}

VrellSerialNum Handler::ProbeIdentifierArgument(const Any& value) {
    return ParseProbeIdentifier(Any::ToString(value), value.name());
}

ExpressionValue Handler::EvaluateForTarget(const STPID& thread, const std::string& text, bool flagA,
                                           const std::string& argumentName) {
    auto held = registry_->threadView.LockThread(thread).Acquire();
    return EvaluateOnThread(*held, text, flagA, argumentName, false, false);
}

ExpressionValue Handler::EvaluateOnThread(CGenericThread& thread, const std::string& text,
                                          bool flagA, const std::string& argumentName, bool flagB,
                                          bool finalFlag) {
    const ValueOrError result = EvaluateWithInstalledEvaluator(
        thread, text, HandlerEvaluationOptions(flagA, flagB, finalFlag));
    if (!result.HasValue()) {
        throw ExpressionEvaluationError(
            "Unable to evaluate expression '" + text + "' : " + result.ErrorText(), argumentName);
    }
    return result.Get();
}

} // namespace Scripting
