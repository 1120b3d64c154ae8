#pragma once

// The message of the script error an action raises, for tables of cases.

#include "foundation/tests/support/thrown_message.h"
#include "scripting/values/script_error.h"

#include <string>

namespace xqtiny_test {

// Scripting::Error's what() of the action; "no error" when it returns normally.
template <class Action>
std::string ErrorOf(Action action) {
    return test_support::message_of<Scripting::Error>(action);
}

} // namespace xqtiny_test
