#pragma once

// A script value as nested lists of its scalars: TypedShape writes each scalar with its type word
// in hexadecimal ("28204:-1", "50500:name"), so that a comparison checks kinds as well as values;
// Shape writes the values alone, strings quoted ("[1, 'name']").

#include "scripting/values/any.h"

#include <cstdio>
#include <string>

namespace handler_test {

inline std::string TypedShape(const Scripting::Any& value) {
    if (value.type() == Scripting::any_list_any) {
        std::string text = "[";
        for (std::uint32_t i = 0; i < value.size(); ++i) {
            text += (i ? ", " : "") + TypedShape(value.get_element(static_cast<std::int32_t>(i)));
        }
        return text + "]";
    }
    char type[16];
    std::snprintf(type, sizeof(type), "%x:", value.type());
    return type + Scripting::Any::ToString(value);
}

inline std::string Shape(const Scripting::Any& value) {
    if (value.type() == Scripting::any_list_any) {
        std::string text = "[";
        for (std::uint32_t i = 0; i < value.size(); ++i) {
            text += (i ? ", " : "") + Shape(value.get_element(static_cast<std::int32_t>(i)));
        }
        return text + "]";
    }
    if (value.type() == Scripting::any_string) {
        return "'" + Scripting::Any::ToString(value) + "'";
    }
    return Scripting::Any::ToString(value);
}

} // namespace handler_test
