#include "scripting/handler/assertion_listeners.h"

#include "debug/facade/vorn.h"
#include "debug/targets/stpid.h"
#include "foundation/text/strings.h"
#include "scripting/values/callback_kind.h"
#include "scripting/values/result_builders.h"
#include "scripting/values/script_error.h"

#include <utility>
#include <vector>

namespace Scripting {

namespace {

const char* const assertion_failed_format =
    "Assertion failed : target=\"%s\" address=%s message=\"%s\" file=\"%s\" line=%d";

const CallBackKind assert_handler_callback{
    "AssertHandler",
    {{"boolean", "on_assert",
      "string target_id, integer address, string message, string file, "
      "integer line",
      "(Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;I)Z"}}};

// Lower-case hexadecimal digits without a prefix, 8 of them for a 32-bit address, else 16.
std::string AddressDigits(const TargetAddress& address) {
    return address.ToString().substr(2);
}

} // namespace

std::string ExceptionAssertHandler::Describe(const STPID& thread, const TargetAddress& address,
                                             const std::string& message, const std::string& file,
                                             std::int32_t line) {
    return zel::format_text(assertion_failed_format, thread.ToString().c_str(),
                            AddressDigits(address).c_str(), message.c_str(), file.c_str(), line);
}

NOTIFICATION_STATUS ExceptionAssertHandler::Notify(const STPID& thread,
                                                   const TargetAddress& address,
                                                   const std::string& message,
                                                   const std::string& file, std::int32_t line) {
    // Parked rather than thrown: the operation that met the assertion finishes first.
    deferer_->DeferException(AssertionFailed(Describe(thread, address, message, file, line)));
    return handled_normally;
}

AnyAssertHandler::AnyAssertHandler(ExceptionDeferer& deferer, const Any& object)
    : callback_(assert_handler_callback, &deferer, object) {}

NOTIFICATION_STATUS AnyAssertHandler::Notify(const STPID& thread, const TargetAddress& address,
                                             const std::string& message, const std::string& file,
                                             std::int32_t line) {
    const Any addressValue = address.kind == TargetAddress::kind_32
                                 ? Any::FromUInt32(static_cast<std::uint32_t>(address.value))
                                 : Any::FromUInt64(address.value);
    const Any arguments = MakeTuple(thread.ToString(), addressValue, message, file, line);
    const bool handled = callback_.call_bool("on_assert", arguments, false);
    return handled ? 0 : handled_normally;
}

AssertListenerSlot::~AssertListenerSlot() {
    Unregister();
}

void AssertListenerSlot::Replace(CVORN& registry, std::unique_ptr<AssertNotify> next) {
    Unregister();
    if (!next) {
        return;
    }
    listener_ = std::move(next);
    registry.notifier().AddAssertHandler(listener_.get());
    registered_ = &registry;
}

void AssertListenerSlot::Unregister() {
    if (registered_ != nullptr && listener_) {
        registered_->notifier().RemoveAssertHandler(listener_.get());
    }
    registered_ = nullptr;
}

} // namespace Scripting
