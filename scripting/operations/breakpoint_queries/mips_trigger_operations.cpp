// The handler's operations on single MIPS hardware triggers: handing out trigger objects,
// writing and switching them, and naming the trigger that stopped the target.

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/facade/vorn.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/breakpoint_queries/mips_trigger_impl.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"
#include "scripting/values/script_error.h"

namespace Scripting {

namespace {

const char* const invalid_trigger_text = "Invalid type or index";

// Classes of the trigger pair.
constexpr std::int32_t no_trigger_class = 0;
constexpr std::int32_t instruction_trigger_class = 1;
constexpr std::int32_t data_trigger_class = 2;

} // namespace

IMipsTrigger* Handler::GetMipsTrigger(int type, int index) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    // A negative type or index names no comparator; it reaches the thread as a number no unit
    // has.
    std::shared_ptr<MipsTrigger> trigger = registry_->threadView.GetMipsTrigger(
        target, static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(index));
    if (!trigger) {
        throw InvalidArgError(invalid_trigger_text, std::string());
    }
    return new MipsTriggerImpl(std::move(trigger));
}

void Handler::ApplyMipsTrigger(IMipsTrigger* trigger) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    // Only triggers of a target's trigger model can be written; every other object, and a null
    // one, changes nothing.
    if (auto* made = dynamic_cast<MipsTriggerImpl*>(trigger)) {
        registry_->threadView.ApplyMipsTrigger(target, made->trigger());
    }
}

void Handler::EnableTrigger(IMipsTrigger* trigger, bool on) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    if (auto* made = dynamic_cast<MipsTriggerImpl*>(trigger)) {
        registry_->threadView.EnableMipsTrigger(target, made->trigger(), on);
    }
}

Any Handler::GetTriggeredTrigger() {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    const std::pair<std::uint32_t, std::int32_t> hit =
        registry_->threadView.GetTriggeredTrigger(target);
    std::int32_t triggerClass = static_cast<std::int32_t>(hit.first);
    std::int32_t index = hit.second;
    if (triggerClass == no_trigger_class) {
        // A breakpoint made on a given trigger names that trigger.
        std::uint32_t stopCount = 0;
        const std::uint32_t number =
            registry_->threadView.GetTriggeredBreakpointID(target, stopCount);
        CBreakpointRequest request;
        const STPID context = registry_->threadView.GetBreakpointContext(target);
        if (number != 0 &&
            registry_->threadView.GetBreakpointDetails(
                target, FormatBreakpointName(BreakpointIdentifier(context, number)), request) &&
            request.create_idx != -1) {
            triggerClass = request.type == breakpoint_types::kCode ? instruction_trigger_class
                                                                   : data_trigger_class;
            index = request.create_idx;
        }
    }
    return MakeTuple(triggerClass, index);
}

} // namespace Scripting
