// The on-chip trace of the current target, through the environment, which drives the trace
// hardware of a probe from its trace owner; and the registry's execution-trace messages.

#include "debug/facade/vorn.h"
#include "debug/trace/trace_config_words.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"
#include "scripting/values/script_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Scripting {

std::uint32_t Handler::NumTraceEntries() {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    // The count comes from the environment for the checked target, not from a value kept in the
    // handler.
    return environment_->NumTraceEntries(target);
}

void Handler::SetTraceConfig(const Any& words) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    // All words are converted before the environment is called, so an element whose conversion
    // throws leaves the trace setup untouched. Order is kept, and an empty list is passed on as an
    // empty vector.
    std::vector<std::uint32_t> converted;
    const std::uint32_t count = words.size();
    for (std::uint32_t i = 0; i < count; ++i) {
        // Elements are fetched by signed index, hence the cast from the unsigned counter.
        converted.push_back(Any::ToUInt32(words.get_element(static_cast<std::int32_t>(i))));
    }
    environment_->SetTraceConfig(target, converted);
}

void Handler::SetTraceConfig(const ::ITcbRevAll* configuration) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    // Rejected here because GetWords is called through the pointer. From there on the object takes
    // the same path as a plain list of words.
    if (configuration == nullptr) {
        throw InvalidArgError("No trace configuration object", std::string());
    }
    environment_->SetTraceConfig(target, configuration->GetWords());
}

::ITcbRevSupport* Handler::GetTraceSupport() {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    // Comes from the registry's thread view, unlike the neighbouring calls, which go through the
    // environment.
    return registry_->threadView.GetTraceSupport(target);
}

Any Handler::GetTraceConfig() {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    // Each word becomes an unsigned 32-bit list element, the form the list overload of
    // SetTraceConfig converts back.
    return Any::MakeList(TransformToAnyVector(environment_->GetTraceConfig(target), UInt32Element));
}

int Handler::GetTraceWordSize() {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    return static_cast<int>(environment_->GetTraceWordSize(target));
}

Any Handler::GetExecutionTraceMessages() {
    // Needs no current target, as the messages belong to the registry as a whole.
    return registry_->GetExecutionTraceMessages();
}

} // namespace Scripting
