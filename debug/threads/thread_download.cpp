// What a program load asks of a thread: the base answers.

#include "debug/download/progress.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/run_requests.h"

#include <sstream>
#include <stdexcept>

CGenericThread::SecondaryCachedState::~SecondaryCachedState() = default;

bool CGenericThread::IsOSProcessThread() {
    return HasOSInfo() && id_.NamesThread() && !osInfo_->kernelThread;
}

bool CGenericThread::LoadsProgramsItself() {
    if (IsOSProcessThread())
        return false;
    return (target_ != nullptr && target_->LoadsByTarget()) || osInfo_->osKind == COSInfo::kLinux;
}

std::string CGenericThread::IsaModeConfigurationRegister(std::uint32_t) {
    return std::string();
}

integer_variant CGenericThread::IsaModeConfigurationValue(std::uint32_t isaMode) {
    return integer_variant::from_bytes(isaMode, 4, false);
}

bool CGenericThread::PrepareForDownLoad(std::uint32_t isaMode) {
    const std::uint32_t mode = isaMode == 0 ? 2 : isaMode;
    ThreadConnection connection(*this, false);
    if (!connection.IsConnected())
        return false;
    if (preparedIsaModes_.count(mode) != 0)
        return true;
    const std::string name = IsaModeConfigurationRegister(mode);
    if (!name.empty()) {
        // A comms that cannot write the register throws: the mode is not set up either way.
        try {
            if (!WriteRegister(name, IsaModeConfigurationValue(mode)))
                return false;
        } catch (const std::runtime_error&) {
            return false;
        }
    }
    preparedIsaModes_.insert(mode);
    return true;
}

bool CGenericThread::TargetSideLoad(const std::string& path, const std::string& commandLine,
                                    bool writes, bool secondOption, CProgressEx&) {
    std::vector<std::string> arguments;
    std::istringstream words(commandLine);
    for (std::string word; words >> word;)
        arguments.push_back(word);
    StartedProgram started;
    return StartProgram(path, arguments, writes, secondOption, started);
}

void CGenericThread::OnProgramLoadStarting() {}

void CGenericThread::OnProgramLoaded() {}

void CGenericThread::OnProgramLoadFailed() {}

void CGenericThread::ProgramFileChanged() {}

void CGenericThread::ClearSecondaryCachedState() {
    if (secondaryState_)
        secondaryState_->Clear(1, 1);
}

std::string CGenericThread::EvaluateLocation(const std::string& text, TargetAddress& address) {
    const EvaluationResult result = EvaluateInThread(*this, text);
    if (!result.hasValue)
        return result.error.empty() ? std::string("No value") : result.error;
    address = TargetAddress(result.value, addressKind_);
    return std::string();
}
