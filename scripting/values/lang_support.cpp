#include "scripting/values/lang_support.h"

#include "scripting/values/script_error.h"

namespace Scripting {

LangSupport::~LangSupport() = default;

ThreadGuard LangSupport::thread_guard() const {
    return ThreadGuard();
}

ThreadGuard LangSupport::thread_release() const {
    return ThreadGuard();
}

namespace detail {

void raise_no_script_support(const Any& value) {
    throw NoScriptSupport(value.name());
}

} // namespace detail
} // namespace Scripting
