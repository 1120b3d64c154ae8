#pragma once

// The text of the exception a call raises, so that tests can compare whole messages in tables.

#include <exception>
#include <string>

namespace values_test {

template <class F>
std::string error_text(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

} // namespace values_test
