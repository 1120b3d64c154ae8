#pragma once

// The failure an action raises, so that tables of cases can compare category, code and text.

#include "foundation/base/exceptions.h"

#include <string>

namespace session_test {

struct failure {
    int category = 0;
    int code = 0;
    std::string text = "no error";
};

// What the Error that action throws says; "no error" when it returns normally. Other
// exceptions pass through.
template <typename Error = exceptions::base_exception, typename Action>
failure failure_of(Action action) {
    failure f;
    try {
        action();
    } catch (const Error& e) {
        f.category = e.category();
        f.code = e.code();
        f.text = e.what();
    }
    return f;
}

} // namespace session_test
