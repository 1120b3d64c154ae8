#pragma once

// The protocol errors the tests expect, and the number and text of the one an action raises.

#include <cstdint>
#include <functional>
#include <string>

#include "protocol/errors/error.h"

namespace messages_test {

using BadParameter = Nail::Error::code<2, 3>;
using ProbeBusy = Nail::Error::code<2, 7>;
using PayloadMissing = Nail::Error::code<3, 9>;
using PayloadShort = Nail::Error::code<3, 16>;
using Generic = Nail::Error::code<127, 1>;

// The number of the protocol error the action raises (0 when it returns), and its text when
// text is given.
uint32_t raised_number(const std::function<void()>& action, std::string* text = nullptr);

} // namespace messages_test
