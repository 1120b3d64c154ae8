// The handler's answers to assertions of target programs: which listener hears them, and how the
// stopped thread goes on.

#include "debug/facade/vorn.h"
#include "scripting/handler/assertion_listeners.h"
#include "scripting/handler/handler.h"
#include "scripting/values/any.h"

#include <memory>

namespace Scripting {

void Handler::ForceAssertionFailure(const Any& handler) {
    BeginCall();
    // The new listener is made first: a value that makes none leaves the current one in place.
    std::unique_ptr<AssertNotify> next;
    if (handler.kind() == kind_object) {
        next = std::make_unique<AnyAssertHandler>(*this, handler);
    } else if (Any::ToBool(handler)) {
        next = std::make_unique<ExceptionAssertHandler>(*this);
    }
    assertListener_.Replace(*registry_, std::move(next));
}

void Handler::HandleAssert(std::int32_t action) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    registry_->targetView.HandleAssert(target, static_cast<std::uint32_t>(action));
}

void Handler::ResetAsserts() {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    registry_->threadView.ResetAsserts(target);
}

} // namespace Scripting
