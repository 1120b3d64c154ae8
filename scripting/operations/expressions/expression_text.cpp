#include "scripting/operations/expressions/expression_text.h"

#include "expr/values/expression_value.h"

namespace Scripting {

namespace {

// The C kind of a script number's kind and width.
int KindOfScriptNumber(const variant& number) {
    using namespace base_kind;
    const bool isSigned =
        number.kind() == variant::kind_signed || number.kind() == variant::kind_signed_128;
    switch (number.kind()) {
    case variant::kind_floating:
    case variant::kind_raw_single:
    case variant::kind_raw_double:
        return number.width() == 4 ? kFloat : kDouble;
    default:
        break;
    }
    switch (number.width()) {
    case 1:
        return isSigned ? kSignedChar : kUnsignedChar;
    case 2:
        return isSigned ? kShort : kUnsignedShort;
    case 4:
        return isSigned ? kInt : kUnsignedInt;
    case 16:
        return isSigned ? kInt128 : kUInt128;
    default:
        return isSigned ? kLongLong : kUnsignedLongLong;
    }
}

} // namespace

ValueFormat ScriptTextFormat(int base) {
    ValueFormat format;
    format.Set(base >= 2 && base <= 16 ? base : 0, 0x02, true, true, false);
    return format;
}

std::string ExpressionValueText(const ExpressionValue& value, int base) {
    return value.ToDisplayString(ScriptTextFormat(base), 1, std::string(), std::string(), nullptr);
}

std::string ScriptNumberText(CGenericThread* thread, const variant& number, int base) {
    ExpressionType type(thread);
    type.SetBasicKind(KindOfScriptNumber(number), false);
    ExpressionValue value(thread);
    value.SetValue(number, type);
    return ExpressionValueText(value, base);
}

} // namespace Scripting
