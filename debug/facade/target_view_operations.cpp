// The target view's entry points: each finds the target of an identifier's core part under the
// registry lock and forwards to it or to its comms.

#include "debug/facade/vorn.h"

#include "bsp/packages/ziz_context.h"
#include "debug/comms/dcl/dcl_manager.h"
#include "debug/facade/target_group_info.h"

#include <memory>
#include <string>
#include <vector>

// ---- Target state, connection and threads. ----

LockedRef<CDCLManager> CVORN::TargetView::GetDCLManager(const STPID& id) const {
    return facade().HoldForThread<CDCLManager>(id, [](CGenericThread& thread) {
        const boost::shared_ptr<CDCLManager> made = MakeDCLManager(thread);
        // The caller's reference shares the manager's ownership.
        return std::shared_ptr<CDCLManager>(made.get(), [made](CDCLManager*) {});
    });
}

bool CVORN::TargetView::GetCurrentSession(const STPID& id, SessionContext& session,
                                          TargetState& state) const {
    session = SessionContext();
    state = TargetState();
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        session = target.comms()->GetSessionContext();
        state = target.comms()->GetTargetState();
        return true;
    });
}

void CVORN::TargetView::RemoveThread(const STPID& id) const {
    OnTarget(id.corePart, [&id](CGenericTarget& target) { target.RemoveThread(id); });
}

void CVORN::TargetView::RemoveChildThreads(const STPID& id) const {
    OnTarget(id.corePart, [&id](CGenericTarget& target) {
        target.RemoveChildThreads(STPID::ForCore(id.corePart), true);
    });
}

void CVORN::TargetView::AddChildThread(const STPID& parent, const STPID& id, std::uint32_t flags,
                                       std::uint32_t value, const std::string& name,
                                       zel::logger& logger) const {
    OnLockedThread(parent, [&](CGenericThread& parentThread) {
        CGenericTarget* target = parentThread.target();
        if (target == nullptr) {
            ThrowInvalidIdentifier(parent);
        }
        // Lives for this call only: what is logged while the thread is made reaches both.
        zel::logger_tee tee;
        tee.add(target->GetLogger());
        tee.add(logger);
        target->AddChildThread(id, parentThread, flags, value, name, tee);
    });
}

bool CVORN::TargetView::AttachGdbServer(const STPID& id, const std::string& connection) const {
    return OnTarget(id.corePart, false,
                    [&](CGenericTarget& target) { return target.AttachGdbServer(id, connection); });
}

bool CVORN::TargetView::EnableCore(const STPID& id, bool enable) const {
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        const bool enabled = target.comms()->EnableCore(STPID::ForCore(id.corePart), enable);
        if (enabled && enable) {
            // A core that cannot be reached shows at once; its failure is reported elsewhere.
            target.TestConnectAllThreads();
        }
        return enabled;
    });
}

bool CVORN::TargetView::IsCoreEnabled(const STPID& id, bool& enabled) const {
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        return target.comms()->IsCoreDebuggable(STPID::ForCore(id.corePart), enabled);
    });
}

bool CVORN::TargetView::IsSimulator(const STPID& id) const {
    return OnTarget(id.corePart, false, [&id](CGenericTarget& target) {
        return target.comms()->IsSimulator(id.corePart.probe);
    });
}

std::uint32_t CVORN::TargetView::GetCoreConfigWord(const STPID& id) const {
    return OnTarget(id.corePart, std::uint32_t(0), [&id](CGenericTarget& target) {
        return target.comms()->GetCoreConfigWord(STPID::ForCore(id.corePart));
    });
}

// ---- Probe channels. ----

bool CVORN::TargetView::ValidateChannel(const STPID& id, std::uint32_t channel) const {
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        return target.comms()->ValidateChannel(id, channel);
    });
}

bool CVORN::TargetView::ChannelRead(const STPID& id, std::uint32_t channel, std::uint32_t size,
                                    void* buffer, std::uint32_t& count, bool useTimeout,
                                    std::uint32_t timeoutMs) const {
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        return target.comms()->ReadChannel(id, channel, size, count, buffer, useTimeout, timeoutMs);
    });
}

bool CVORN::TargetView::ChannelWrite(const STPID& id, std::uint32_t channel, std::uint32_t size,
                                     const void* data, std::uint32_t& count, bool useTimeout,
                                     std::uint32_t timeoutMs) const {
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        // The comms interface takes a writable buffer; the caller's data stays untouched.
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::vector<std::uint8_t> copy(bytes, bytes + (data == nullptr ? 0 : size));
        return target.comms()->WriteChannel(
            id, channel, size, count, copy.empty() ? nullptr : copy.data(), useTimeout, timeoutMs);
    });
}

bool CVORN::TargetView::DrainChannel(const STPID& id, std::uint32_t channel,
                                     std::uint64_t limit) const {
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        return target.comms()->DrainChannel(id, channel, limit);
    });
}

std::int32_t CVORN::TargetView::GetCommsState(const STPID& id) const {
    return OnTarget(id.corePart, std::int32_t{0},
                    [&](CGenericTarget& target) { return target.comms()->GetCommsState(id); });
}

int CVORN::TargetView::AddChannelListener(const STPID& id, std::uint32_t channel,
                                          const std::shared_ptr<ChannelListener>& listener) const {
    OnThread(id, [&](CGenericThread& thread) { thread.AddChannelListener(channel, listener); });
    return 0;
}

int CVORN::TargetView::RemoveChannelListener(
    const STPID& id, std::uint32_t channel,
    const std::shared_ptr<ChannelListener>& listener) const {
    OnThread(id, [&](CGenericThread& thread) { thread.RemoveChannelListener(channel, listener); });
    return 0;
}

// ---- File-server and shared-library settings. ----

void CVORN::TargetView::UseTargetSpecificFileServer(const STPID& id, bool own) const {
    OnTarget(id.corePart,
             [own](CGenericTarget& target) { target.UseTargetSpecificFileServer(own); });
}

void CVORN::TargetView::UseTargetSpecificSharedLibraryPaths(const STPID& id, bool own) const {
    OnTarget(id.corePart,
             [own](CGenericTarget& target) { target.UseTargetSpecificSharedLibraryPaths(own); });
}

bool CVORN::TargetView::IsUsingTargetSpecificFileServer(const STPID& id) const {
    return OnTarget(id.corePart, false, [](CGenericTarget& target) {
        return target.IsUsingTargetSpecificFileServer();
    });
}

bool CVORN::TargetView::IsUsingTargetSpecificSharedLibraryPaths(const STPID& id) const {
    return OnTarget(id.corePart, false, [](CGenericTarget& target) {
        return target.IsUsingTargetSpecificSharedLibraryPaths();
    });
}

FileServerSettings CVORN::TargetView::GetFileServerSettings(const STPID& id) const {
    VornLockHolder lock = facade_->LockRegistry();
    CGenericTarget* target = facade_->FindTarget(id.corePart);
    return target == nullptr ? facade_->defaultFileServerSettings()
                             : target->GetFileServerSettings();
}

void CVORN::TargetView::SetFileServerSettings(const STPID& id,
                                              const FileServerSettings& settings) const {
    VornLockHolder lock = facade_->LockRegistry();
    CGenericTarget* target = facade_->FindTarget(id.corePart);
    (target == nullptr ? facade_->defaultFileServerSettings() : target->GetFileServerSettings()) =
        settings;
}

FileServerSettings CVORN::TargetView::GetSharedLibrarySettings(const STPID& id) const {
    VornLockHolder lock = facade_->LockRegistry();
    CGenericTarget* target = facade_->FindTarget(id.corePart);
    return target == nullptr ? facade_->defaultFileServerSettings()
                             : target->GetSharedLibrarySettings();
}

void CVORN::TargetView::SetSharedLibrarySettings(const STPID& id,
                                                 const FileServerSettings& settings) const {
    VornLockHolder lock = facade_->LockRegistry();
    CGenericTarget* target = facade_->FindTarget(id.corePart);
    (target == nullptr ? facade_->defaultFileServerSettings()
                       : target->GetSharedLibrarySettings()) = settings;
}

// ---- Board support, diagnostics and OS awareness. ----

std::uint32_t CVORN::TargetView::ResetTarget(const STPID& id, std::uint32_t kind) const {
    return OnTarget(id.corePart, 0u,
                    [kind](CGenericTarget& target) { return target.Reset(kind, false) ? 1u : 0u; });
}

ConnectedCore CVORN::TargetView::GetTargetInfo(const STPIDCore& core) const {
    return OnLockedTarget(core,
                          [](CGenericTarget& target) { return ConnectedCore(target.core()); });
}

void CVORN::TargetView::GetMatchingHDItems(const STPIDCore& core, const std::string& pattern,
                                           std::vector<std::vector<std::string>>& items) const {
    items = OnLockedTarget(core, [&pattern](CGenericTarget& target) {
        return target.GetMatchingHardwareItems(pattern);
    });
}

std::shared_ptr<const bsp::ZizContext>
CVORN::TargetView::GetBoardSupport(const STPIDCore& core) const {
    return OnLockedTarget(core, [](CGenericTarget& target) {
        const bsp::ZizContext* board = target.GetBoardSupport();
        return board == nullptr ? std::shared_ptr<const bsp::ZizContext>()
                                : std::make_shared<const bsp::ZizContext>(*board);
    });
}

std::string CVORN::TargetView::GetZIZFilename(const STPIDCore& core) const {
    return OnLockedTarget(core, [](CGenericTarget& target) {
        const bsp::ZizContext* board = target.GetBoardSupport();
        if (board == nullptr) {
            return std::string();
        }
        const std::vector<std::string> files = board->GetLoadedFileNames();
        return files.empty() ? std::string() : files.front();
    });
}

void CVORN::TargetView::ResetZIZFilesChanged(const STPIDCore& core) const {
    OnLockedTarget(core, [](CGenericTarget& target) { target.ResetZIZFilesChanged(); });
}

bool CVORN::TargetView::ReloadZIZFiles(const STPIDCore& core, zel::progress& progress) const {
    return OnLockedTarget(
        core, [&progress](CGenericTarget& target) { return target.ReloadBoardSupport(progress); });
}

std::vector<std::string> CVORN::TargetView::GetDiagnosticFileList(const STPIDCore& core) const {
    return OnLockedTarget(core, [&core](CGenericTarget& target) {
        return target.comms()->GetDiagnosticFileList(STPID::ForCore(core));
    });
}

std::string CVORN::TargetView::GetDiagnosticFile(const STPIDCore& core,
                                                 const std::string& name) const {
    return OnLockedTarget(core, [&](CGenericTarget& target) {
        return target.comms()->GetDiagnosticFile(STPID::ForCore(core), name);
    });
}

std::vector<STPID> CVORN::TargetView::GetHardwareThreadIds(const STPIDCore& core) const {
    return OnLockedTarget(core,
                          [](CGenericTarget& target) { return target.GetHardwareThreadIds(); });
}

bool CVORN::TargetView::SetOSAwareness(const STPID& id, bool useStub, std::uint32_t osKind,
                                       const std::string& stubAddress) const {
    return OnLockedTarget(id.corePart, [&](CGenericTarget& target) {
        return target.SetOSAwareness(id, useStub, osKind, stubAddress);
    });
}

bool CVORN::TargetView::EnableOSDebug(const STPID& id) const {
    const VrellSerialNum& probe = id.corePart.probe;
    return SetOSAwareness(id, true, 0,
                          probe.type == VrellSerialNum::Linux ? probe.serial : std::string());
}

void CVORN::TargetView::ResetThread(const STPID& id) const {
    OnLockedTarget(id.corePart, [&id](CGenericTarget& target) { target.ResetThread(id); });
}

// ---- Teams. ----

void CVORN::TargetView::CreateTeam(const std::vector<STPID>& members, bool shared,
                                   const std::string& name) const {
    if (members.size() < 2) {
        return;
    }
    VornLockHolder lock = facade_->LockRegistry();
    facade_->targetGroups().CreateTeam(facade_->registry(), members, shared, name);
}

void CVORN::TargetView::DeleteTeam(const std::string& name, bool onlyShared) const {
    VornLockHolder lock = facade_->LockRegistry();
    facade_->targetGroups().DeleteTeam(facade_->registry(), name, onlyShared);
}

void CVORN::TargetView::DeleteAllTeams(bool onlyShared) const {
    VornLockHolder lock = facade_->LockRegistry();
    facade_->targetGroups().DeleteAllTeams(facade_->registry(), onlyShared);
}

int CVORN::TargetView::TeamRole(const STPID& thread) const {
    VornLockHolder lock = facade_->LockRegistry();
    return facade_->targetGroups().TeamRole(thread);
}

std::vector<STPID> CVORN::TargetView::FindTeamOf(const STPID& thread) const {
    VornLockHolder lock = facade_->LockRegistry();
    const TargetGroupInfo::Team* team = facade_->targetGroups().FindTeamOf(thread);
    return team != nullptr ? team->members : std::vector<STPID>();
}
