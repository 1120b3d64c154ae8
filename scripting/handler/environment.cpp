#include "scripting/handler/environment.h"

#include "scripting/values/script_error.h"

namespace Scripting {

Environment::~Environment() = default;

bool Environment::IsResetPending(const VrellSerialNum&) {
    return false;
}

void Environment::AcknowledgeReset(const VrellSerialNum&) {}

std::vector<TargetEvent> Environment::TakeThreadEvents(const STPID&) {
    return {};
}

void Environment::EnableDelayedStdInput() {}

namespace {

const char* const no_program_file_container = "Failed to get ProgFile for current target";

} // namespace

STPID Environment::LoadProgramFile(const std::string&, std::uint32_t, bool, const std::string&,
                                   zel::bin_progress&, zel::logger&) {
    throw LoadProgramFileError(no_program_file_container);
}

void Environment::LoadProgramFileSymbols(const std::string&, const TargetAddress&,
                                         zel::bin_progress&) {
    throw LoadProgramFileError(no_program_file_container);
}

void Environment::UnloadProgramFileSymbols(const std::string&) {}

bool Environment::UnloadProgramFileInfo() {
    return false;
}

} // namespace Scripting
