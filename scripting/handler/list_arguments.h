#pragma once

// Native vectors from the list arguments of XQ operations. They follow the value layer's typed
// vector rules, except that a text is refused instead of being taken as bytes or as a list of
// one: "Can't convert string to list of elements of size N", naming the argument.

#include "scripting/values/any.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Scripting {

std::vector<std::int8_t> Int8ListArgument(const Any& value);
std::vector<std::int16_t> Int16ListArgument(const Any& value);
std::vector<std::int32_t> Int32ListArgument(const Any& value);
std::vector<std::int64_t> Int64ListArgument(const Any& value);
std::vector<float> FloatListArgument(const Any& value);
std::vector<double> DoubleListArgument(const Any& value);
// A text counts as four bytes wide in the refusal's message.
std::vector<std::string> StringListArgument(const Any& value);

} // namespace Scripting
