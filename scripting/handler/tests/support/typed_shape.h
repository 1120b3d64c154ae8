#pragma once

// A script value as nested lists of its scalars, each scalar written with its type word in
// hexadecimal ("28204:-1", "50500:name"), so that a comparison checks kinds as well as values.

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

} // namespace handler_test
