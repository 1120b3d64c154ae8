// The handler's OS awareness and overlay operations.

#include "debug/facade/vorn.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/os/os_feature_record.h"
#include "scripting/operations/os/os_texts.h"
#include "scripting/operations/os/overlay_table.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"

#include <vector>

namespace Scripting {

namespace {

// The OS kinds that OS debugging can present: Linux and the real-time OSes 2, 3 and 5.
bool IdentifiedOs(std::uint32_t osKind) {
    return osKind == 1 || osKind == 2 || osKind == 3 || osKind == 5;
}

// The program files of the current target; null when it has none, or when there is no
// current target, since these queries answer for a missing program rather than raise.
ProgramFileContainer* CurrentProgramFile(CVORN& registry, const STPID& target) {
    try {
        return registry.threadView.GetProgramFile(target);
    } catch (const TargetInvalid&) {
        return nullptr;
    }
}

} // namespace

void Handler::EnableOSDebug(const std::string& target) {
    EnableOSDebug(target, true);
}

void Handler::EnableOSDebug(const std::string& target, bool enable) {
    const STPID thread = ResolveTarget(target, true);
    if (!enable) {
        SwitchOSDebugOff(thread);
        return;
    }
    if (!ConnectOSDebugStub(thread)) {
        SwitchOSDebugOff(thread);
        throw Error(os_texts::kNoDebugStub);
    }
    if (!IdentifiedOs(registry_->threadView.GetOSInfo(thread).osKind)) {
        SwitchOSDebugOff(thread);
        throw Error(os_texts::kUnidentifiedOs);
    }
}

bool Handler::ConnectOSDebugStub(const STPID&) {
    // No registry entry point connects a thread's OS debug stub yet: the OS-aware comms that
    // would present OS threads are not there, so no stub can be reached.
    return false;
}

void Handler::SwitchOSDebugOff(const STPID& thread) {
    registry_->targetView.ResetThread(thread);
}

Any Handler::SetOSFeature(const std::string& target, const Any& osTypes, int feature,
                          int newValue) {
    BeginCall();
    const STPID thread = ResolveTarget(target, true);
    if (feature != 0) {
        throw InvalidArgError(os_texts::kInvalidOsFeature, "OSFeature");
    }
    if (static_cast<std::uint32_t>(newValue) > 1) {
        throw InvalidArgError(os_texts::kInvalidNewValue, "NewValue");
    }
    const bool many = osTypes.kind() == kind_list;
    const std::vector<std::uint32_t> types =
        many ? osTypes.ToUInt32Vector() : std::vector<std::uint32_t>{Any::ToUInt32(osTypes)};
    std::vector<Any> results;
    for (const std::uint32_t type : types) {
        const int slot = OsFeatureRecord::SlotOf(type);
        if (slot < 0) {
            throw InvalidArgError(os_texts::kInvalidOsType, "OSType");
        }
        OsFeatureRecord record =
            OsFeatureRecord::FromHandling(registry_->threadView.GetOverlayHandlingMode(thread));
        bool changed = false;
        const std::int32_t result =
            record.ChangeFeature(slot, static_cast<std::uint8_t>(newValue), changed);
        if (changed) {
            registry_->threadView.SetOverlayHandlingMode(thread, record.ToHandling());
        }
        results.push_back(Any::FromInt32(result));
    }
    // The program-file context would apply the record again here (or drop OS awareness for a
    // real-time OS thread); it has no OS-feature handling yet, so only the record changes.
    RefreshStatus(thread, false);
    environment_->ProcessPendingTargets(*scanLogger_);
    return many ? Any(results) : results.front();
}

std::int32_t Handler::GetOverlayAreaCount() {
    BeginCall();
    ProgramFileContainer* container = CurrentProgramFile(*registry_, CurrentTarget());
    return container ? OverlayTable::Of(*container).AreaCount() : 0;
}

std::int32_t Handler::GetOverlayCount(int area) {
    BeginCall();
    ProgramFileContainer* container = CurrentProgramFile(*registry_, CurrentTarget());
    return container ? OverlayTable::Of(*container).OverlayCount(area) : 0;
}

std::int32_t Handler::GetActiveOverlay(int area) {
    BeginCall();
    ProgramFileContainer* container = CurrentProgramFile(*registry_, CurrentTarget());
    return container ? OverlayTable::Of(*container).ActiveOverlay(area) : 0;
}

std::int32_t Handler::GetCurrentOverlay(int area) {
    BeginCall();
    ProgramFileContainer* container = CurrentProgramFile(*registry_, CurrentTarget());
    return container ? OverlayTable::Of(*container).CurrentOverlay(area) : 0;
}

void Handler::SetCurrentOverlay(int area, int overlay) {
    BeginCall();
    ProgramFileContainer* container = CurrentProgramFile(*registry_, CurrentTarget());
    if (container) {
        OverlayTable::Of(*container).SetCurrentOverlay(area, overlay);
    }
}

std::string Handler::GetOverlayAreaString(int area) {
    BeginCall();
    ProgramFileContainer* container = CurrentProgramFile(*registry_, CurrentTarget());
    return container ? OverlayTable::Of(*container).AreaText(area) : std::string();
}

std::string Handler::GetOverlayString(int area, int overlay) {
    BeginCall();
    ProgramFileContainer* container = CurrentProgramFile(*registry_, CurrentTarget());
    return container ? OverlayTable::Of(*container).OverlayText(area, overlay) : std::string();
}

Any Handler::GetOverlayInfoFromAddress(const Any& address) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    std::int32_t area = OverlayTable::kNone;
    std::int32_t overlay = OverlayTable::kNone;
    if (ProgramFileContainer* container = CurrentProgramFile(*registry_, target)) {
        const OverlayTable table = OverlayTable::Of(*container);
        if (table.AreaCount() > 0) {
            const TargetAddress at = ToAddressValue(address, target);
            std::tie(area, overlay) = table.Locate(*container, at);
        }
    }
    return MakeTuple(area, overlay);
}

std::int32_t Handler::SetOverlayHandlingMode(const std::string& target, int mode) {
    BeginCall();
    if (mode < 0 || mode > 2) {
        throw InvalidArgError(os_texts::kBadOverlayMode, "OverlayMode");
    }
    const STPID thread = ResolveTarget(target, true);
    OsFeatureRecord record =
        OsFeatureRecord::FromHandling(registry_->threadView.GetOverlayHandlingMode(thread));
    switch (record.status) {
    case 0:
        return -1;
    case 1:
        return -2;
    case 2: {
        const std::int32_t previous = record.mode;
        if (previous != mode) {
            record.mode = mode;
            registry_->threadView.SetOverlayHandlingMode(thread, record.ToHandling());
        }
        return previous;
    }
    default:
        throw InvalidArgError(os_texts::kInvalidOsStatus);
    }
}

std::int32_t Handler::GetOverlayHandlingMode(const std::string& target) {
    BeginCall();
    const STPID thread = ResolveTarget(target, true);
    return OsFeatureRecord::FromHandling(registry_->threadView.GetOverlayHandlingMode(thread)).mode;
}

} // namespace Scripting
