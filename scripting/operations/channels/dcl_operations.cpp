// The handler's command-list operations: DCL lists assembled, loaded onto the target's probe,
// attached to timed events and removed again, through the target's command-list manager.

#include "debug/comms/dcl/dcl_manager.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/channels/command_list_words.h"
#include "scripting/values/any.h"

namespace Scripting {

Any Handler::DCLAssembleCommandList(const std::string& source) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    const auto manager = registry_->targetView.GetDCLManager(target).Acquire();
    return Any(FormatCommandListWords(manager->AssembleCommandList(source)));
}

Any Handler::DCLSetupCommandList(const std::string& words) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    const std::vector<std::uint32_t> parsed = ParseCommandListWords(words);
    const auto manager = registry_->targetView.GetDCLManager(target).Acquire();
    return Any(manager->SetupCommandList(parsed));
}

Any Handler::DCLSetupTimedEvent(const Any& period, const Any& repeat) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    const std::uint32_t repeatCount = ToUInt32(repeat, target);
    const std::uint32_t periodValue = ToUInt32(period, target);
    const auto manager = registry_->targetView.GetDCLManager(target).Acquire();
    return Any(manager->SetupTimedEvent(periodValue, repeatCount));
}

void Handler::DCLAttachCommandList(const Any& commandList, const Any& event) {
    BeginCall();
    const STPID target = CurrentTarget();
    const std::uint32_t eventId = ToUInt32(event, target);
    const std::uint32_t listId = ToUInt32(commandList, target);
    registry_->targetView.GetDCLManager(target).Acquire()->AttachCommandList(listId, eventId);
}

void Handler::DCLDetachCommandList(const Any& commandList, const Any& event) {
    BeginCall();
    const STPID target = CurrentTarget();
    const std::uint32_t eventId = ToUInt32(event, target);
    const std::uint32_t listId = ToUInt32(commandList, target);
    registry_->targetView.GetDCLManager(target).Acquire()->DetachCommandList(listId, eventId);
}

void Handler::DCLRemoveCommandList(const Any& commandList) {
    BeginCall();
    const STPID target = CurrentTarget();
    const std::uint32_t listId = ToUInt32(commandList, target);
    registry_->targetView.GetDCLManager(target).Acquire()->RemoveCommandList(listId);
}

void Handler::DCLRemoveEvent(const Any& event) {
    BeginCall();
    const STPID target = CurrentTarget();
    const std::uint32_t eventId = ToUInt32(event, target);
    registry_->targetView.GetDCLManager(target).Acquire()->RemoveEvent(eventId);
}

void Handler::DCLFlushAll() {
    BeginCall();
    registry_->targetView.GetDCLManager(CurrentTarget()).Acquire()->FlushAll();
}

} // namespace Scripting
