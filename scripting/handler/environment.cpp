#include "scripting/handler/environment.h"

namespace Scripting {

Environment::~Environment() = default;

bool Environment::IsResetPending(const VrellSerialNum&) {
    return false;
}

void Environment::AcknowledgeReset(const VrellSerialNum&) {}

std::vector<TargetEvent> Environment::TakeThreadEvents(const STPID&) {
    return {};
}

} // namespace Scripting
