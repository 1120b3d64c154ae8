#pragma once

// The failure an action raises, as one text that a test compares whole.

#include <functional>
#include <string>

namespace test_support {

// "category C code N: text" for a server error, "dcl N: text" for a command-list failure and
// "none" when the action returns normally. Other exceptions pass through.
std::string failure_text(const std::function<void()>& action);

} // namespace test_support
