#include "expr/assign/assignment_source.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/assign/assignment_texts.h"
#include "expr/context/expression_context.h"
#include "expr/literals/literal_reading.h"
#include "expr/structs/name_text.h"
#include "foundation/text/strings.h"
#include "library/message_catalogue.h"
#include "symbols/hi_symbol_table.h"

#include <cstdio>
#include <stdexcept>

using namespace base_kind;

namespace {

// The range message filled with the value twice, each conversion taking it in its own form.
[[noreturn]] void OutOfRange(const IntegerRange& range, std::uint64_t value) {
    boost::format text(range.message);
    text.exceptions(boost::io::no_error_bits);
    throw std::runtime_error((text % static_cast<std::int64_t>(value) % value).str());
}

// The unsigned message puts "0x%X" first: its first conversion shows the unsigned number.
[[noreturn]] void OutOfRangeUnsigned(const IntegerRange& range, std::uint64_t value) {
    boost::format text(range.message);
    text.exceptions(boost::io::no_error_bits);
    throw std::runtime_error((text % value % static_cast<std::int64_t>(value)).str());
}

// The bit literal inside the display text of an infinity or a NaN; empty for other values.
std::string NonFiniteBitsText(const ExpressionValue& value) {
    if (!value.type.IsFloating())
        return std::string();
    ValueFormat format;
    format.Set(0, 0x02, false, true, false);
    return expr_names::TextInParentheses(
        value.ToDisplayString(format, 1, std::string(), std::string(), nullptr));
}

bool BeginsWithZero(const std::string& text) {
    return !text.empty() && text[0] == '0';
}

} // namespace

ExpressionValue EvaluateAssignmentSource(CGenericThread* thread, std::string& source) {
    zel::trim_left_whitespace(source);
    zel::trim_right_whitespace(source);
    ExpressionValue value = EvaluateExpression(thread, source, ExpressionOptions()).Get();
    const ExpressionType& type = value.type;
    if (!type.IsIntegral() && !type.IsFloating() && !type.IsPointer() && !type.IsArray() &&
        !type.IsFunction())
        throw std::runtime_error(
            FormatMessage2(Messages[msg::kUnsuitableAssignmentType], source, ""));
    if (type.IsPointer() || type.IsArray() || type.IsFunction())
        value.type.SetBasicKind(
            AddressKindIntegerKind(thread != nullptr ? thread->addressKind() : 1), false);
    return value;
}

std::string FormatHexUpper(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string FormatFloatG16(const char* format, float value) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return text;
}

int EnumerationIntegerKind(std::int64_t size) {
    if (size == 1)
        return kSignedChar;
    if (size == 2)
        return kShort;
    if (size == 8)
        return kLongLong;
    return kLong;
}

void RangeCheckedLiteral(CGenericThread* thread, std::string& source, int kind,
                         std::uint64_t size) {
    const ExpressionValue value = EvaluateAssignmentSource(thread, source);
    const IntegerRange range = IntegerRange::Of(thread, kind, size, BeginsWithZero(source));
    const std::int64_t v = value.ToLargeInt().to_int64();
    if (range.flag == 0 &&
        (v < range.lowest || (v >= 0 && static_cast<std::uint64_t>(v) > range.highest)))
        OutOfRange(range, static_cast<std::uint64_t>(v));
    source = FormatHexUpper(static_cast<std::uint64_t>(v) & range.mask);
}

void NormaliseFloatSource(CGenericThread* thread, std::string& source) {
    const ExpressionValue value = EvaluateAssignmentSource(thread, source);
    const long double d = value.ToLargeInt().to_long_double();
    const std::string bits = NonFiniteBitsText(value);
    if (!bits.empty()) {
        source = bits;
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.16g", static_cast<double>(d));
    source = text;
}

std::string ExpressionType::AssignmentSourceText(std::string& source) const {
    const std::int32_t size = Size(false);
    const auto width = static_cast<std::uint64_t>(size < 0 ? 0 : size);
    switch (ResolvedKind()) {
    case kChar:
    case kSignedChar:
    case kShort:
    case kInt:
    case kLong:
    case kLongLong:
        RangeCheckedLiteral(thread, source, ResolvedKind(), width);
        break;
    case kUnsignedChar:
    case kUnsignedShort:
    case kUnsignedInt:
    case kUnsignedLong:
    case kUnsignedLongLong:
    case kPointer: {
        const ExpressionValue value = EvaluateAssignmentSource(thread, source);
        const IntegerRange range =
            IntegerRange::Of(thread, ResolvedKind(), width, BeginsWithZero(source));
        const variant cut = value.ToLargeInt();
        std::uint64_t v = cut.to_uint64();
        const bool isSigned =
            cut.kind() == variant::kind_signed || cut.kind() == variant::kind_signed_128;
        const std::uint64_t above = ~(range.mask >> 1);
        if (isSigned && (v & above) == above)
            v &= range.mask;
        if (v > range.highest)
            OutOfRangeUnsigned(range, v);
        source = FormatHexUpper(v & range.mask);
        break;
    }
    case kBool: {
        const ExpressionValue value = EvaluateAssignmentSource(thread, source);
        source = value.ToLargeInt().to_bool() ? "true" : "false";
        break;
    }
    case kFloat: {
        const ExpressionValue value = EvaluateAssignmentSource(thread, source);
        const auto f = static_cast<float>(value.ToLargeInt().to_double());
        const std::string bits = NonFiniteBitsText(value);
        if (!bits.empty()) {
            source = bits;
        } else {
            source = FormatFloatG16("%.16g", f);
            const std::string inner = expr_names::TextInParentheses(source);
            if (!inner.empty())
                source = inner;
        }
        break;
    }
    case kDouble:
        NormaliseFloatSource(thread, source);
        break;
    case kLongDouble: {
        ExpressionType longDouble(thread, kLongDouble);
        ExpressionType plainDouble(thread, kDouble);
        if (longDouble.Size(false) != plainDouble.Size(false))
            throw std::runtime_error(assignment_text::kLongDoubleSize);
        NormaliseFloatSource(thread, source);
        break;
    }
    case kEnum: {
        const CGenericTypeHandle resolved = ResolvedTypeHandle();
        if (symbols::CHiSymbolTable* table = resolved.Table();
            table != nullptr && !table->IsABadHandle(resolved.high)) {
            std::string trimmed = source;
            zel::trim_left_whitespace(trimmed);
            zel::trim_right_whitespace(trimmed);
            for (const auto& element : table->EnumMembers(resolved.high)) {
                const char* name = table->Name(element);
                if (name != nullptr && trimmed == name) {
                    char text[48];
                    std::snprintf(text, sizeof text, "(signed long long)0x%016llx",
                                  static_cast<unsigned long long>(
                                      static_cast<std::int64_t>(table->IntegerValue(element))));
                    source = text;
                    break;
                }
            }
        }
        RangeCheckedLiteral(thread, source, EnumerationIntegerKind(size), width);
        break;
    }
    default: {
        const ExpressionValue value = EvaluateAssignmentSource(thread, source);
        if (IsFixedPoint() && IsUnsigned() && value.ToLargeInt().to_int64() < 0)
            throw std::runtime_error(Messages[msg::kConstantExceedsFixedPoint].str());
        break;
    }
    }
    return source;
}
