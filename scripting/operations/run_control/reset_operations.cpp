// Resets of the script class XQ, the acknowledgement of resets that target validation reports,
// and the probe's halt-after-reset setting.

#include "debug/comms/probe_description.h"
#include "debug/facade/vorn.h"
#include "debug/registry/probe_record.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/run_control/run_control_services.h"

#include <cstdint>

namespace Scripting {

namespace {

constexpr std::uint32_t kSoftReset = 0;
constexpr std::uint32_t kHardReset = 1;

const char* const kHardResetFailed = "Failed to hard reset target";
const char* const kSoftResetFailed = "Failed to soft reset target";
const char* const kHaltAfterReset = "Halt after reset";

} // namespace

void Handler::HardReset() {
    BeginCall();
    // A pending reset does not stand in the way of another one.
    const STPID core = CheckTarget(CurrentTarget(), false).CoreId();
    environment_->SelectTarget(core, std::string());
    if (registry_->targetView.ResetTarget(core, kHardReset) == 0) {
        throw Error(kHardResetFailed);
    }
    for (STPID target = environment_->GetFirstTarget(); !target.IsEmpty();
         target = environment_->GetNextTarget(target)) {
        RefreshStatus(target, false);
    }
}

void Handler::SoftReset() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    if (registry_->targetView.ResetTarget(target, kSoftReset) == 0) {
        throw Error(kSoftResetFailed);
    }
    RefreshStatus(target, false);
}

void Handler::AcknowledgeReset(const std::string& probe) {
    AcknowledgeReset(probe, true);
}

void Handler::AcknowledgeReset(const std::string& probe, bool flag) {
    if (probe.empty()) {
        run_control::SetResetCheck(*this, flag);
        return;
    }
    run_control::AcknowledgeProbeReset(*this, ParseProbeIdentifier(probe, std::string()));
}

bool Handler::GetHaltAfterReset() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    auto probe = registry_->LockProbe(target.corePart.probe).Acquire();
    const ConfigItemMap& items = probe->ConfigItems();
    const auto item = items.find(kHaltAfterReset);
    return item != items.end() && item->second.valid() && item->second.to_uint32() != 0;
}

bool Handler::CanSetHaltAfterReset() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    auto probe = registry_->LockProbe(target.corePart.probe).Acquire();
    return probe->ConfigItems().count(kHaltAfterReset) != 0;
}

void Handler::SetHaltAfterReset(bool halt) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    auto probe = registry_->LockProbe(target.corePart.probe).Acquire();
    // A probe without the item only logs that it has none.
    probe->SetConfigItem(kHaltAfterReset, integer_variant(std::uint32_t{halt ? 1u : 0u}));
}

} // namespace Scripting
