#pragma once

// What a call raised, as scripts would see it: class name, message and argument name.

#include <functional>
#include <string>

namespace operations_test {

struct raised_error {
    std::string className;
    std::string text;
    std::string argument;
};

// All empty when the call raised nothing.
raised_error Raised(const std::function<void()>& call);

} // namespace operations_test
