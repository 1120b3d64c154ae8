// A thread's accessors of the objects it shares with its target, its forwarders to the target's
// trace store, its OS questions and the team queries.

#include "bsp/packages/ziz_context.h"
#include "debug/callstack/call_stack.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/target_thread_context.h"
#include "library/processor_type_codes.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "targets/cpu_info.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Shader threads keep their program files to themselves.
constexpr std::uint32_t kShaderFamily = 8;

// The overlay settings of threads without their own.
const OverlayHandling& DefaultOverlayHandling() {
    static const OverlayHandling handling;
    return handling;
}

// Probes that cannot tell the version of the core behind them.
bool ProbeLacksVersionCheck(std::int32_t type) {
    return (type >= VrellSerialNum::Vrell && type <= VrellSerialNum::ZaRedad) ||
           (type >= VrellSerialNum::Quillbox && type <= VrellSerialNum::BusBlaster);
}

STPID WithoutSoftwareThread(STPID id) {
    id.softwareThread = 0;
    return id;
}

} // namespace

// --- The thread's comms. ---

void CGenericThread::SetComms(const CommsPtr& comms) {
    comms_ = comms;
    contextValidMask_ = 0;
    statusValid_ = 0;
}

// --- Shared objects. ---

ProgramFileContainer* CGenericThread::GetProgramFile() const {
    return target_ != nullptr ? target_->GetProgramFile() : nullptr;
}

ProgramFileContainer* CGenericThread::GetOverlayProgramFile() const {
    ProgramFileContainer* files = GetProgramFile();
    if (files == nullptr && programFileContext_) {
        files = programFileContext_->programFile();
    }
    return files;
}

std::shared_ptr<BreakpointManager> CGenericThread::GetBreakpointManager() const {
    return target_ != nullptr ? target_->GetBreakpointManager() : nullptr;
}

std::shared_ptr<BreakpointManager> CGenericThread::GetSharedBreakpointManager() const {
    return targetContext_ != nullptr ? targetContext_->breakpointManager : nullptr;
}

std::shared_ptr<BreakpointIndexMap> CGenericThread::GetBreakpointIndexMap() const {
    const std::shared_ptr<BreakpointManager> manager = GetSharedBreakpointManager();
    return manager ? manager->indexMap() : nullptr;
}

bsp::ZizContext* CGenericThread::GetBoardSupport() const {
    return target_ != nullptr ? target_->GetBoardSupport() : nullptr;
}

std::uint32_t CGenericThread::GetProcessorFamily() const {
    return ProcessorFamilyForAbi(description_.processorType);
}

// --- Program files, overlays, shared libraries and history. ---

void CGenericThread::SetProgramFileContext(std::unique_ptr<ProgramFileContext> context) {
    // The frames name functions of the context that goes.
    RefreshFrames();
    programFileContext_ = std::move(context);
}

std::shared_ptr<ProgramFileContext>
CGenericThread::ExchangeProgramFileContext(std::shared_ptr<ProgramFileContext> context) {
    RefreshFrames();
    programFileContext_.swap(context);
    return context;
}

void CGenericThread::LendProgramFileContext(CGenericThread& child) const {
    child.programFileContext_ = programFileContext_;
}

void CGenericThread::ClearSyncAddresses() {
    if (programFileContext_) {
        programFileContext_->ClearSyncAddresses();
    }
}

void CGenericThread::ShareProgramFileContext(CGenericThread& other, bool osThread) {
    if (GetProcessorFamily() == kShaderFamily || !programFileContext_ ||
        !other.programFileContext_) {
        return;
    }
    other.programFileContext_->ShareFrom(*programFileContext_,
                                         osThread ? ProgramFileContext::kShareWithOSThread
                                                  : ProgramFileContext::kShareWithChild);
}

bool CGenericThread::FillOverlayContext(OverlayContext& record) {
    record.inOverlay = false;
    ProgramFileContainer* programFile =
        programFileContext_ ? programFileContext_->programFile() : nullptr;
    if (programFile == nullptr || !programFileContext_->UsesOverlays()) {
        return false;
    }
    const handles::OverlayAreaHandle area = programFile->OverlayAreaOf(record.address);
    if (area != handles::NullOverlayAreaHandle() && area != handles::AnyOverlayAreaHandle()) {
        record.inOverlay = true;
        record.area = area;
        if (!record.overlayGiven && record.overlay == handles::NullOverlayHandle()) {
            const handles::OverlayHandle loaded = programFile->LoadedOverlayIn(area);
            if (loaded != handles::NullOverlayHandle()) {
                record.overlay = loaded;
            }
        }
    }
    return true;
}

void CGenericThread::RefreshRequestOverlay(CBreakpointRequest& request) {
    OverlayContext record;
    record.address = request.address;
    if (!FillOverlayContext(record) || !record.inOverlay) {
        request.in_overlayed_area = false;
        request.any_overlay = false;
        request.overlay_area = handles::NullOverlayAreaHandle();
        request.overlay = handles::NullOverlayHandle();
        return;
    }
    request.in_overlayed_area = true;
    request.overlay_area = record.area;
    // The overlays of the area whose code holds the address: one of them is the overlay the
    // address belongs to; where several do, the one selected there (the code a lookup found).
    std::vector<handles::OverlayHandle> holders;
    if (CObjFileMux* file = programFileContext_->ProgramFile()) {
        std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
        std::vector<handles::OverlayHandle> overlays;
        file->Overlays(record.area, overlays);
        for (const handles::OverlayHandle& overlay : overlays) {
            if (!file->IsABadOverlayHandle(overlay) &&
                request.address.value >= file->StartAddr(overlay).value &&
                request.address.value < file->EndAddr(overlay).value) {
                holders.push_back(overlay);
            }
        }
    }
    const bool selected = record.overlay != handles::NullOverlayHandle() &&
                          record.overlay != handles::AnyOverlayHandle();
    handles::OverlayHandle owner = handles::NullOverlayHandle();
    if (holders.size() == 1) {
        owner = holders.front();
    } else if (selected && (holders.empty() || std::find(holders.begin(), holders.end(),
                                                         record.overlay) != holders.end())) {
        owner = record.overlay;
    }
    request.any_overlay = owner == handles::NullOverlayHandle();
    request.overlay = owner;
}

OverlayHandling CGenericThread::GetOverlayHandling() const {
    return overlayHandling_ ? *overlayHandling_ : DefaultOverlayHandling();
}

void CGenericThread::SetOverlayHandling(const OverlayHandling& handling) {
    if (overlayHandling_) {
        *overlayHandling_ = handling;
    }
}

void CGenericThread::MakeOwnOverlayHandling() {
    if (!overlayHandling_) {
        overlayHandling_ = std::make_unique<OverlayHandling>(DefaultOverlayHandling());
    }
}

std::size_t CGenericThread::GetHistoryLength() {
    return KeepsStopHistory() ? history_.size() : 0;
}

void CGenericThread::AddHistorySnapshot(MemorySnapshot snapshot) {
    history_.push_back(std::move(snapshot));
    while (history_.size() > kHistoryLimit) {
        history_.pop_front();
    }
}

// --- Execution trace. ---

std::uint32_t CGenericThread::TraceRequestClass(std::uint32_t requestKind) {
    if ((requestKind >= 6 && requestKind <= 9) || requestKind == 27) {
        return 2;
    }
    return requestKind >= 10 && requestKind <= 25 ? 1 : 0;
}

void CGenericThread::TraceStatusEvent(std::uint32_t status, std::uint32_t requestKind) {
    ExecTraceManager* manager = target_ != nullptr ? target_->GetExecTraceManager() : nullptr;
    if (manager == nullptr) {
        return;
    }
    TargetAddress pc;
    if (!ReadPC(pc)) {
        pc = TargetAddress();
    }
    manager->RecordStatus(id_, status, TraceRequestClass(requestKind), pc);
}

void CGenericThread::TraceRegisterWrite(const std::string& name, const integer_variant& value) {
    if (ExecTraceManager* manager = target_ != nullptr ? target_->GetExecTraceManager() : nullptr) {
        manager->RecordRegisterWrite(id_, name, value);
    }
}

void CGenericThread::TraceRegisterReads(const std::vector<ThreadRegisterEntry>& entries,
                                        const std::vector<integer_variant>& values) {
    if (ExecTraceManager* manager = target_ != nullptr ? target_->GetExecTraceManager() : nullptr) {
        manager->RecordRegisterReads(id_, entries, values);
    }
}

void CGenericThread::TraceMark(std::uint32_t word) {
    if (ExecTraceManager* manager = target_ != nullptr ? target_->GetExecTraceManager() : nullptr) {
        manager->RecordMark(id_, word);
    }
}

// --- OS questions. ---

void CGenericThread::ReadSegmentationControl(std::uint32_t kind, MemoryMap& memoryMap) {
    if (SharesParentMemory()) {
        parent_->ReadSegmentationControl(kind, memoryMap);
    }
    ClearMemoryMapsDirty();
}

bool CGenericThread::UsesOSProgramLoading() {
    if (IsAttachedGdbServerProcess()) {
        return false;
    }
    if (target_ != nullptr && target_->IsGdbServerTarget()) {
        return true;
    }
    return osInfo_->osKind == COSInfo::kLinux;
}

CGenericThread* CGenericThread::ResolveRunningThread(const STPID& identifier) {
    if (!osInfo_->followsCore) {
        return this;
    }
    const STPID running = WithoutSoftwareThread(MapOSThread(identifier));
    if (running == WithoutSoftwareThread(id_)) {
        return this;
    }
    TargetLookup* registry = target_ != nullptr ? target_->GetRegistry() : nullptr;
    CGenericThread* found = registry != nullptr ? registry->FindThreadOf(running) : nullptr;
    return found != nullptr ? found : this;
}

bool CGenericThread::CheckOSVersion() {
    const bool configured = description_.cpuInfo && description_.cpuInfo->is_valid();
    const std::int32_t probeType =
        target_ != nullptr ? target_->core().probe.type : id_.corePart.probe.type;
    if (!configured && ProbeLacksVersionCheck(probeType)) {
        Notify(kOSVersionEvent, CNotifyParmeter(0));
    }
    return true;
}

std::string CGenericThread::GetCoreTypeName() {
    const bsp::ZizContext* boardSupport = GetBoardSupport();
    if (boardSupport != nullptr && !boardSupport->coreName.empty()) {
        return boardSupport->coreName;
    }
    return GetThreadTypeName();
}

bool CGenericThread::TeamHasRunningThread() {
    if (!osInfo_->groupRun) {
        return false;
    }
    TargetLookup* registry = target_ != nullptr ? target_->GetRegistry() : nullptr;
    if (registry == nullptr) {
        return false;
    }
    for (const STPID& member : registry->TeamMembersOf(id_)) {
        CGenericThread* thread = registry->FindThreadOf(member);
        if (thread != nullptr && thread != this && !thread->IsStopped()) {
            return true;
        }
    }
    return false;
}

bool CGenericThread::IsStoppedWithTeam() {
    if (!osInfo_->groupRun) {
        return IsStopped();
    }
    return IsStopped() && !TeamHasRunningThread();
}
