#include "scripting/operations/tests/support/raised_error.h"

#include "scripting/values/script_error.h"

namespace operations_test {

raised_error Raised(const std::function<void()>& call) {
    try {
        call();
    } catch (const Scripting::Error& error) {
        return {error.ScriptClassName(), error.message(), error.argument_name()};
    }
    return {};
}

} // namespace operations_test
