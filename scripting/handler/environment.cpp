#include "scripting/handler/environment.h"

#include "scripting/values/script_error.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace Scripting {

std::int64_t ProgramFileTimeStamp(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return static_cast<std::int64_t>(std::time(nullptr));
    }
    return static_cast<std::int64_t>(std::max(status.st_mtime, status.st_ctime));
}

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
