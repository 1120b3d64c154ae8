#pragma once

// What a call raises, as "<script class>: <text>" for a script error and
// "std::exception: <text>" for any other exception; "nothing raised" when it returns.

#include "scripting/values/script_error.h"

#include <exception>
#include <functional>
#include <string>

namespace handler_test {

inline std::string RaisedText(const std::function<void()>& call) {
    try {
        call();
    } catch (const Scripting::Error& e) {
        return e.ScriptClassName() + ": " + e.what();
    } catch (const std::exception& e) {
        return std::string("std::exception: ") + e.what();
    }
    return "nothing raised";
}

} // namespace handler_test
