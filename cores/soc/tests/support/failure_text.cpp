#include "cores/soc/tests/support/failure_text.h"

#include "cores/framework/dcl/exception.h"
#include "foundation/base/exceptions.h"

namespace test_support {

std::string failure_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const exceptions::base_exception& e) {
        return "category " + std::to_string(e.category()) + " code " + std::to_string(e.code()) +
               ": " + e.what();
    } catch (const dcl::exception& e) {
        return "dcl " + std::to_string(e.code()) + ": " + e.what();
    }
    return "none";
}

} // namespace test_support
