#include "scripting/handler/list_arguments.h"

#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"

namespace Scripting {

namespace {

void RefuseText(const Any& value, int elementSize) {
    if (value.kind() == kind_string) {
        throw InvalidConversion(
            zel::format_text("Can't convert string to list of elements of size %d", elementSize),
            value.name());
    }
}

} // namespace

std::vector<std::int8_t> Int8ListArgument(const Any& value) {
    RefuseText(value, 1);
    return value.ToInt8Vector();
}

std::vector<std::int16_t> Int16ListArgument(const Any& value) {
    RefuseText(value, 2);
    return value.ToInt16Vector();
}

std::vector<std::int32_t> Int32ListArgument(const Any& value) {
    RefuseText(value, 4);
    return value.ToInt32Vector();
}

std::vector<std::int64_t> Int64ListArgument(const Any& value) {
    RefuseText(value, 8);
    return value.ToInt64Vector();
}

std::vector<float> FloatListArgument(const Any& value) {
    RefuseText(value, 4);
    return value.ToFloatVector();
}

std::vector<double> DoubleListArgument(const Any& value) {
    RefuseText(value, 8);
    return value.ToDoubleVector();
}

std::vector<std::string> StringListArgument(const Any& value) {
    RefuseText(value, 4);
    return value.ToStringVector();
}

} // namespace Scripting
