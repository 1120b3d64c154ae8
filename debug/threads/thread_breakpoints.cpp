// The gathering side of a thread's breakpoints: ownership, the visitors over the manager, the
// operations on one named breakpoint, the breakpoint-support checks and the soft-breakpoint
// settings.

#include "bsp/packages/settings_section.h"
#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "foundation/settings/section.h"

#include <algorithm>
#include <cctype>

namespace {

const char* const kBreakpointsSection = "Breakpoints";
const char* const kAutoSoftBreakKey = "AutoSoftBreakEnabled";

// Step flag bits.
constexpr std::uint32_t kNotBreakAfter = 0x20000;
constexpr std::uint32_t kStepBreakFlag = 0x2;
constexpr std::uint32_t kStepOverKind = 15;

// Implementation kinds of a breakpoint request.
constexpr std::uint32_t kAnyKind = 0;
constexpr std::uint32_t kSoftwareKind = 1;
constexpr std::uint32_t kGdbServerKind = 4;

} // namespace

bool CGenericThread::ParseSettingBoolean(std::string text, bool& value) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text == "1" || text == "true" || text == "yes" || text == "on") {
        value = true;
        return true;
    }
    if (text == "0" || text == "false" || text == "no" || text == "off") {
        value = false;
        return true;
    }
    return false;
}

std::shared_ptr<BreakpointManager> CGenericThread::ActiveBreakpointManager() const {
    if (osInfo().sharedTeam) {
        if (std::shared_ptr<BreakpointManager> team = teamBreakpointManager_.lock()) {
            return team;
        }
    }
    std::shared_ptr<BreakpointManager> manager = GetBreakpointManager();
    return manager ? manager : GetSharedBreakpointManager();
}

void CGenericThread::NotifyBreakpointManager(std::uint32_t code, const BreakpointNotice& notice) {
    if (target_ != nullptr) {
        target_->NotifyBreakpointManager({id_}, code, notice);
    }
}

void CGenericThread::NoteBreakpointManager(std::weak_ptr<BreakpointManager> manager) {
    if (manager.expired()) {
        return;
    }
    for (const std::weak_ptr<BreakpointManager>& known : breakpointManagers_) {
        if (!known.owner_before(manager) && !manager.owner_before(known)) {
            return;
        }
    }
    breakpointManagers_.push_back(std::move(manager));
}

// ---- Ownership. ----

bool CGenericThread::OwnsBreakpoints() {
    const COSInfo& info = osInfo();
    if (info.osKind == COSInfo::kThreadContext) {
        return id_.tc == 0;
    }
    if (!id_.NamesThread()) {
        return true;
    }
    if (info.osKind >= COSInfo::kFirstRTOS && info.osKind <= COSInfo::kLastRTOS) {
        return false;
    }
    return !info.kernelThread;
}

CGenericThread& CGenericThread::GetBreakpointThread() {
    if (OwnsBreakpoints() || parent_ == nullptr) {
        return *this;
    }
    return *parent_;
}

// ---- Gathering. ----

std::vector<CGenericThread::GatheredBreakpointEntry>
CGenericThread::GatherThreadBreakpoints(bool allThreads, std::int32_t origin,
                                        std::int32_t mechanism, std::int32_t typeFilter) {
    std::vector<GatheredBreakpointEntry> gathered;
    const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager();
    if (!manager) {
        return gathered;
    }
    CGenericThread& owner = GetBreakpointThread();
    manager->ForEachApplicable(
        &owner, typeFilter, origin, mechanism,
        [&](CGenericBreakpoint* breakpoint, std::uint32_t id, CGenericThread* visited) {
            if (!allThreads && breakpoint->IsThreadSpecific() &&
                breakpoint->GetBoundThreadId() != visited->id()) {
                return;
            }
            GatheredBreakpointEntry entry;
            entry.breakpoint = breakpoint;
            entry.location =
                BreakpointIdentifier(breakpoint->GetBoundThreadId(), static_cast<std::int32_t>(id));
            entry.thread = visited->id();
            gathered.push_back(entry);
        });
    return gathered;
}

bool CGenericThread::ApplyToBreakpoints(const BreakpointOperationCallback& callback,
                                        std::int32_t origin, std::int32_t mechanism,
                                        std::string& error) {
    error.clear();
    bool failed = false;
    for (const GatheredBreakpointEntry& entry : GatherThreadBreakpoints(true, origin, mechanism)) {
        if (!callback(entry.breakpoint, origin, mechanism)) {
            if (!failed) {
                error = entry.breakpoint->GetLastError();
            }
            failed = true;
        }
    }
    return !failed;
}

// ---- Operations on one named breakpoint. ----

bool CGenericThread::ApplyToNamed(const std::string& name, bool allThreads,
                                  const std::function<bool(CGenericBreakpoint&)>& operation) {
    const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager();
    if (!manager) {
        return false;
    }
    const GatheredBreakpoint found = manager->FindByName(this, name, allThreads);
    return found.breakpoint != nullptr && operation(*found.breakpoint);
}

bool CGenericThread::ResetBreakpoint(const std::string& name) {
    return ApplyToNamed(name, false, [this](CGenericBreakpoint& b) { return b.Reset(*this); });
}

bool CGenericThread::EnableBreakpoint(const std::string& name) {
    return ApplyToNamed(name, true, [this](CGenericBreakpoint& b) { return b.Enable(*this); });
}

bool CGenericThread::DisableBreakpoint(const std::string& name) {
    return ApplyToNamed(name, true, [this](CGenericBreakpoint& b) { return b.Disable(*this); });
}

bool CGenericThread::UpdateBreakpoint(const std::string& name, const CBreakpointRequest& settings,
                                      bool activate) {
    return ApplyToNamed(name, false,
                        [&](CGenericBreakpoint& b) { return b.Update(*this, settings, activate); });
}

bool CGenericThread::IsBreakpointActive(const std::string& name) {
    return ApplyToNamed(name, false, [](CGenericBreakpoint& b) { return b.IsActive(); });
}

bool CGenericThread::IsBreakpointSuppressed(const std::string& name) {
    return ApplyToNamed(name, false, [](CGenericBreakpoint& b) { return !b.IsActive(); });
}

bool CGenericThread::GetBreakpointDetails(const std::string& name, CBreakpointRequest& details) {
    return ApplyToNamed(name, true, [&details](CGenericBreakpoint& b) {
        details = b.GetDetails(true);
        return true;
    });
}

bool CGenericThread::GetLastBreakpointError(const std::string& name, std::string& text) {
    return ApplyToNamed(name, true, [&text](CGenericBreakpoint& b) {
        text = b.GetLastError();
        return true;
    });
}

bool CGenericThread::GetBreakpointAffectedBytes(const std::string& name, const TargetAddress& start,
                                                const TargetAddress& end, bool onlyEnabled,
                                                std::uint8_t* markers) {
    return ApplyToNamed(name, false, [&](CGenericBreakpoint& b) {
        if (markers != nullptr && end.value >= start.value) {
            std::fill_n(markers, (end.value - start.value + 1) / 8 + 1, std::uint8_t(0));
        }
        if (!b.IsActive()) {
            return false;
        }
        return b.CoversRange(*this, start, end, onlyEnabled, markers);
    });
}

CGenericBreakpoint* CGenericThread::GetStopBreakpointRecord(std::int32_t origin) {
    const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager();
    if (!manager) {
        return nullptr;
    }
    return manager
        ->FindBreakpoint(this, origin,
                         [](CGenericBreakpoint*, std::uint32_t, CGenericThread*) { return true; })
        .second;
}

// ---- Breakpoint support. ----

bool CGenericThread::CanSetBreakpoint(std::uint32_t type, std::uint32_t mechanism,
                                      std::uint32_t kind) {
    if (kind > kGdbServerKind) {
        return false;
    }
    if (kind == kGdbServerKind) {
        return IsGdbServerProcess();
    }
    const bool linuxStub = osInfo().osKind == COSInfo::kLinux && HasStub(osInfo());
    if (kind == kAnyKind || kind == kSoftwareKind) {
        if (linuxStub || !(type == 1 && mechanism == 1)) {
            if (kind == kSoftwareKind) {
                return false;
            }
        } else {
            const bool plain = SupportsPlainCodeBreakpoints();
            if (kind == kSoftwareKind || plain) {
                return plain;
            }
        }
    } else if (linuxStub) {
        return false;
    }
    return SupportsBreakpointKind(type, mechanism, kind);
}

bool CGenericThread::CheckBreakpointForThread(const CBreakpointRequest& request, bool& rejected,
                                              std::uint32_t mode, bool warn) {
    rejected = false;
    if (mode == 1 && !CanSetBreakpoint(static_cast<std::uint32_t>(request.type),
                                       static_cast<std::uint32_t>(request.mechanism),
                                       static_cast<std::uint32_t>(request.creation_kind))) {
        rejected = true;
        return false;
    }
    return CheckBreakpointRequest(request, rejected, mode, warn);
}

void CGenericThread::CopyBreakpointsToChild(CGenericThread& child, bool filter) {
    const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager();
    if (!manager) {
        return;
    }
    std::vector<std::shared_ptr<CGenericBreakpoint>> own;
    for (const auto& entry : manager->BreakpointsOf(this)) {
        if (!filter || !entry.second->IsCopyExcluded()) {
            own.push_back(entry.second);
        }
    }
    for (const auto& breakpoint : own) {
        std::shared_ptr<CGenericBreakpoint> copy(breakpoint->CloneForThread(child, true, false));
        if (copy) {
            manager->Add(&child, copy, 0);
        }
    }
}

bool CGenericThread::AnyBreakpointAnswers(std::uint32_t mode) {
    const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager();
    if (!manager) {
        return false;
    }
    std::vector<std::shared_ptr<CGenericBreakpoint>> own;
    for (const auto& entry : manager->BreakpointsOf(this)) {
        own.push_back(entry.second);
    }
    for (const auto& breakpoint : own) {
        if (mode == 0 && breakpoint->GetDetails(false).origin != breakpoint_origins::kUser) {
            continue;
        }
        if (breakpoint->QueryForThread(*this)) {
            return true;
        }
    }
    return false;
}

bool CGenericThread::AnyTargetBreakpointAnswers(std::uint32_t mode) {
    if (AnyBreakpointAnswers(mode)) {
        return true;
    }
    if (mode != 1 || target_ == nullptr) {
        return false;
    }
    for (std::size_t index = 0; index < target_->GetThreadCount(); ++index) {
        CGenericThread* other = target_->GetThread(index);
        if (other != nullptr && other != this && other->AnyBreakpointAnswers(mode)) {
            return true;
        }
    }
    return false;
}

bool CGenericThread::HasBreakpointWork(bool allThreads) {
    return AnyTargetBreakpointAnswers(0) || (allThreads && AnyTargetBreakpointAnswers(1));
}

bool CGenericThread::UsesGroupedThreads() {
    const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager();
    if (!manager) {
        return false;
    }
    for (CGenericThread* thread : manager->ThreadsSharing(this, false, false)) {
        if (thread->osInfo().followsCore || thread->osInfo().groupRun) {
            return true;
        }
    }
    return false;
}

void CGenericThread::DeleteHeldObjects() {
    const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager();
    if (manager) {
        manager->ParkedRecordFor(id_).objects.clear();
    }
}

void CGenericThread::ReleaseHeldObjects() {
    const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager();
    if (!manager) {
        return;
    }
    for (const auto& object : manager->ParkedRecordFor(id_).objects) {
        try {
            object->Activate(*this);
        } catch (const BreakpointMemoryNotWriteable&) {
            // The temporary breakpoint is dropped below either way.
        }
    }
    DeleteHeldObjects();
}

bool CGenericThread::IsBreakAfterFlags(std::uint32_t flags) {
    if ((flags & kNotBreakAfter) != 0) {
        return false;
    }
    return !IsDeferredBreakpointFlag(flags);
}

bool CGenericThread::IsStepBreak(std::uint32_t stepKind, std::uint32_t flags) {
    if (stepKind == kStepOverKind && (flags & kNotBreakAfter) != 0 &&
        (flags & kStepBreakFlag) != 0) {
        return true;
    }
    return IsBreakAfterFlags(flags);
}

void CGenericThread::LoadBreakpointSettings(bsp::ZizContext* boardSupport) {
    bool useSoft = GetUseSoftBreaks();
    bool autoSoft = GetAutoSoftBreak();
    if (boardSupport != nullptr) {
        try {
            const zel::persistence::iosection settings = bsp::GetSettingsSection(*boardSupport);
            zel::persistence::isection section(settings.impl());
            section /= kBreakpointsSection;
            bool value = false;
            if (ParseSettingBoolean(section.get(kAutoSoftBreakKey), value)) {
                useSoft = value;
                autoSoft = value;
            }
        } catch (const zel::persistence::error&) {
            // The kept values stay.
        }
    }
    SetUseSoftBreaks(useSoft);
    SetAutoSoftBreak(autoSoft);
    RefreshFrames();
}

// ---- Hooks of the breakpoint objects. ----

TargetAddress CGenericThread::TranslateAddress(const TargetAddress& address) {
    return address;
}

TargetAddress CGenericThread::TranslateMatchAddress(const TargetAddress& address) {
    return address;
}

bool CGenericThread::AccessMayHoldBreakpoints(const MemoryAccessDescriptor& access,
                                              const TargetAddress&, std::uint64_t) {
    return access[0] == 0;
}

bool CGenericThread::AliasOfBreakpoint(const MemoryAccessDescriptor&, const TargetAddress&,
                                       TargetAddress&, SharedOriginal&) {
    return false;
}

bool CGenericThread::StoreAliasOriginal(const MemoryAccessDescriptor&, const TargetAddress&,
                                        const TargetAddress&, SharedOriginal&) {
    return false;
}

std::vector<std::uint8_t>
CGenericThread::DecodeInstructionBytes(const std::vector<std::uint8_t>& bytes,
                                       const MemoryAccessDescriptor&) {
    return bytes;
}

bool CGenericThread::ReportedBreakAddress(const TargetAddress&, TargetAddress&) {
    return false;
}

bool CGenericThread::SupportsProbeBreakpoints() {
    return false;
}

bool CGenericThread::SetProbeBreakpoint(const TargetAddress&, const std::vector<std::uint8_t>&) {
    return false;
}

bool CGenericThread::ClearProbeBreakpoint(const TargetAddress&, const std::vector<std::uint8_t>&) {
    return false;
}

std::vector<CGenericBreakpoint*>
CGenericThread::SoftwareBreakpointsAt(const TargetAddress& address,
                                      const CGenericBreakpoint* except) {
    std::vector<CGenericBreakpoint*> found;
    const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager();
    if (!manager) {
        return found;
    }
    const TargetAddress placed = TranslateAddress(address);
    for (const GatheredBreakpoint& entry : manager->Gather(
             0, 0, 0, [&](CGenericBreakpoint*breakpoint, std::uint32_t, CGenericThread*owner) {
                 if (breakpoint == except || !breakpoint->IsActive() ||
                     dynamic_cast<CBreakpointSoft*>(breakpoint) == nullptr) {
                     return false;
                 }
                 const TargetAddress other = breakpoint->GetDetails(false).address;
                 return owner->TranslateAddress(other) == placed;
             })) {
        found.push_back(entry.breakpoint);
    }
    return found;
}

bool CGenericThread::CheckBreakpointSupport(const CBreakpointRequest& request, std::string& reason,
                                            std::uint32_t mode, bool report) {
    bool rejected = false;
    if (CheckBreakpointRequest(request, rejected, mode, report)) {
        return true;
    }
    reason.clear();
    return false;
}

bool CGenericThread::OnBreakpointTrigger(const STPID&, bool) {
    return true;
}

bool CGenericThread::ByteSwapped() {
    return description_.threadWord != 0;
}
