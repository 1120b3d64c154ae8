#pragma once

// The text of the failure an action raises, so that a table of cases can compare messages.

#include <string>

namespace test_support {

// The message of the Error that action throws; "no error" when it returns normally. Other
// exceptions pass through.
template <typename Error, typename Action>
std::string message_of(Action action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

} // namespace test_support
