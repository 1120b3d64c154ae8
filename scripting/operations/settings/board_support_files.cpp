// The handler's board support (ZIZ) file operations: which description files a probe's cores
// use, and the changes to them.

#include "debug/facade/vorn.h"
#include "debug/targets/target.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/list_arguments.h"
#include "scripting/operations/settings/settings_results.h"
#include "scripting/values/any.h"
#include "scripting/values/callback_adaptors.h"

#include <algorithm>

namespace Scripting {

std::vector<STPIDCore> Handler::ProbeCores(const std::string& probe) {
    const VrellSerialNum identifier = ParseProbeIdentifier(probe, std::string());
    const std::vector<VrellSerialNum> connected = registry_->GetConnectedProbes();
    if (std::find(connected.begin(), connected.end(), identifier) == connected.end()) {
        return {};
    }
    return registry_->GetProbeTargets(identifier);
}

Any Handler::GetZIZSettings(const std::string& probe) {
    return ZizSettingsResult(registry_->GetZIZSettings(ParseProbeIdentifier(probe, std::string())));
}

void Handler::SetZIZSettings(const std::string& probe, bool useUser, const Any& files) {
    const VrellSerialNum identifier = ParseProbeIdentifier(probe, std::string());
    registry_->SetZIZSettings(identifier, ScriptZizSettings(useUser, StringListArgument(files)));
}

Any Handler::GetBoardFileInfo(const std::string& probe) {
    BeginCall();
    const std::vector<STPIDCore> cores = ProbeCores(probe);
    const Nail::ZizSettingsList settings =
        registry_->GetZIZSettings(ParseProbeIdentifier(probe, std::string()));
    std::vector<std::string> texts;
    texts.reserve(cores.size());
    for (const STPIDCore& core : cores) {
        const VornLockHolder lock = registry_->LockRegistry();
        CGenericTarget* target = registry_->FindTarget(core);
        texts.push_back(target == nullptr ? std::string() : target->DescribeBoardSupport());
    }
    return BoardFileInfo(settings, texts);
}

std::string Handler::GetZIZFilename() {
    BeginCall();
    return registry_->targetView.GetZIZFilename(CheckedCurrentTarget(true).corePart);
}

bool Handler::HaveZIZFilesChanged(const std::string& probe) {
    BeginCall();
    for (const STPIDCore& core : ProbeCores(probe)) {
        const VornLockHolder lock = registry_->LockRegistry();
        const CGenericTarget* target = registry_->FindTarget(core);
        if (target != nullptr && target->ZIZFilesChanged()) {
            return true;
        }
    }
    return false;
}

void Handler::ResetZIZFilesChanged(const std::string& probe) {
    BeginCall();
    for (const STPIDCore& core : ProbeCores(probe)) {
        registry_->targetView.ResetZIZFilesChanged(core);
    }
}

void Handler::ReloadZIZFiles(const std::string& probe, const Any& progress) {
    BeginCall();
    const std::vector<STPIDCore> cores = ProbeCores(probe);
    const boost::shared_ptr<zel::progress> reporter = MakeProgress(this, progress);
    for (const STPIDCore& core : cores) {
        registry_->targetView.ReloadZIZFiles(core, *reporter);
    }
}

} // namespace Scripting
