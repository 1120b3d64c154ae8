// The handler's OS awareness and overlay operations.

#include "debug/facade/locked_symbol_table.h"
#include "debug/facade/vorn.h"
#include "debug/threads/program_file_context.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/os/os_feature_record.h"
#include "scripting/operations/os/os_texts.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"

#include <vector>

namespace Scripting {

namespace {

// The OS kinds that OS debugging can present: Linux and the real-time OSes 2, 3 and 5.
bool IdentifiedOs(std::uint32_t osKind) {
    return osKind == 1 || osKind == 2 || osKind == 3 || osKind == 5;
}

// The program files of the current target, held with the registry's and the symbol tables'
// locks; null when it has none, or when there is no current target, since these queries answer
// for a missing program rather than raise.
ProgramFileContainer* CurrentProgramFile(CVORN& registry, const STPID& target,
                                         LockedSymbolTable& held) {
    try {
        registry.threadView.GetSymbolTable(held, target);
    } catch (const TargetInvalid&) {
        return nullptr;
    }
    return held.programFile;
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

bool Handler::ConnectOSDebugStub(const STPID& thread) {
    return registry_->targetView.EnableOSDebug(thread);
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
    {
        const CVORN::ScopedConnection connection(*registry_, thread);
        registry_->threadView.ApplyOSFeatures(thread, newValue == 1);
    }
    RefreshStatus(thread, false);
    environment_->ProcessPendingTargets(*scanLogger_);
    return many ? Any(results) : results.front();
}

std::int32_t Handler::GetOverlayAreaCount() {
    BeginCall();
    LockedSymbolTable held;
    ProgramFileContainer* container = CurrentProgramFile(*registry_, CurrentTarget(), held);
    return container ? container->OverlayAreaCount() : 0;
}

std::int32_t Handler::GetOverlayCount(int area) {
    BeginCall();
    LockedSymbolTable held;
    ProgramFileContainer* container = CurrentProgramFile(*registry_, CurrentTarget(), held);
    return container ? container->OverlayCount(area) : 0;
}

std::int32_t Handler::GetActiveOverlay(int area) {
    BeginCall();
    LockedSymbolTable held;
    ProgramFileContainer* container = CurrentProgramFile(*registry_, CurrentTarget(), held);
    return container ? container->ActiveOverlayIndex(area) : 0;
}

std::int32_t Handler::GetCurrentOverlay(int area) {
    BeginCall();
    LockedSymbolTable held;
    ProgramFileContainer* container = CurrentProgramFile(*registry_, CurrentTarget(), held);
    return container ? container->CurrentOverlay(area) : 0;
}

void Handler::SetCurrentOverlay(int area, int overlay) {
    BeginCall();
    LockedSymbolTable held;
    if (ProgramFileContainer* container = CurrentProgramFile(*registry_, CurrentTarget(), held)) {
        container->SetCurrentOverlay(area, overlay);
    }
}

std::string Handler::GetOverlayAreaString(int area) {
    BeginCall();
    LockedSymbolTable held;
    ProgramFileContainer* container = CurrentProgramFile(*registry_, CurrentTarget(), held);
    return container ? container->OverlayAreaString(area) : std::string();
}

std::string Handler::GetOverlayString(int area, int overlay) {
    BeginCall();
    LockedSymbolTable held;
    ProgramFileContainer* container = CurrentProgramFile(*registry_, CurrentTarget(), held);
    return container ? container->OverlayString(area, overlay) : std::string();
}

Any Handler::GetOverlayInfoFromAddress(const Any& address) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    std::int32_t area = -1;
    std::int32_t overlay = -1;
    LockedSymbolTable held;
    if (ProgramFileContainer* container = CurrentProgramFile(*registry_, target, held)) {
        if (container->OverlayAreaCount() > 0) {
            const TargetAddress at = ToAddressValue(address, target);
            std::tie(area, overlay) = container->OverlayOfAddress(at);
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
