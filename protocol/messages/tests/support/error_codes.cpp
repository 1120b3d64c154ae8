/*
 * Catches just the Nail::Error::any family, so exceptions of other types leave raised_number and
 * reach the calling test.
 */
#include "protocol/messages/tests/support/error_codes.h"

namespace messages_test {

uint32_t raised_number(const std::function<void()>& action, std::string* text) {
    try {
        action();
    } catch (const Nail::Error::any& e) {
        if (text) {
            *text = e.what();
        }
        return e.Number();
    }
    return 0;
}

} // namespace messages_test
