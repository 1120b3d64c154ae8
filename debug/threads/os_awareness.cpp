#include "debug/threads/os_awareness.h"

#include "debug/comms/remote_comms.h"
#include "debug/osaware/linux_comms.h"
#include "debug/osaware/mips_tc_comms.h"
#include "debug/osaware/no_os_comms.h"
#include "debug/osaware/os_stub_transports.h"
#include "debug/osaware/rtos_comms.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/os_thread_details.h"
#include "foundation/net/socket_error.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

namespace {

bool IsRtosKind(std::uint32_t kind) {
    return kind >= COSInfo::kFirstRTOS && kind <= COSInfo::kLastRTOS;
}

OSCommsKind ChooseForOS(const STPID& id, const COSInfo& info) {
    const std::uint32_t kind = info.osKind;
    if (kind == COSInfo::kNoOS) {
        return OSCommsKind::Default;
    }
    if (info.hasStub) {
        if (IsRtosKind(kind) || kind == COSInfo::kThreadContext) {
            return OSCommsKind::OSWithStubandRawMemComms;
        }
        if (kind != COSInfo::kLinux) {
            return OSCommsKind::OSWithStubComms;
        }
        if (!id.NamesThread()) {
            return OSCommsKind::LinuxComms;
        }
        return info.kernelThread ? OSCommsKind::LinuxKernelComms : OSCommsKind::LinuxAppComms;
    }
    if (kind == COSInfo::kThreadContext) {
        return OSCommsKind::MipsTcComms;
    }
    if (IsRtosKind(kind)) {
        return OSCommsKind::RTOSComms;
    }
    return OSCommsKind::Default;
}

} // namespace

OSCommsKind ChooseOSComms(const STPID& id, const COSInfo& info, bool gdbServer) {
    return gdbServer ? OSCommsKind::GdbServerCopy : ChooseForOS(id, info);
}

// --- The thread's OS layer. ---

namespace {

// Before an attach the stub's channel is emptied of old output, up to a limit, so that a
// channel that never stops writing cannot hold the attach.
constexpr std::uint32_t kStubChannel = 3;
constexpr std::uint64_t kStubChannelDrainLimit = 0x300000;
// The breakpoint event that tells a remote target's breakpoint managers that a thread's OS
// state is gone.
constexpr std::uint32_t kOSAwarenessDropped = 17;
// The settings a thread sends its stub, as the stub's word: the setting in bits 8 to 15, its
// value in bit 0.
constexpr std::uint32_t kSoftBreakSetting = 1;
constexpr std::uint32_t kAllStopSetting = 2;
std::uint32_t StubSetting(std::uint32_t setting, bool on) {
    return setting << 8 | (on ? 1u : 0u);
}

} // namespace

CommsPtr CGenericThread::CreateOSComms(CGenericThread& thread, const CommsPtr& comms,
                                       const COSInfo& info, bool gdbServer) {
    const OSCommsKind kind = ChooseOSComms(thread.id(), info, gdbServer);
    switch (kind) {
    case OSCommsKind::GdbServerCopy: {
        CGenericThread* parent = thread.parent();
        auto* gdbServer = parent ? dynamic_cast<GDB_RSPComms*>(parent->comms().get()) : nullptr;
        if (!gdbServer) {
            throw std::bad_cast();
        }
        return gdbServer->CopySharingConnection();
    }
    case OSCommsKind::OSWithStubandRawMemComms:
        return CommsPtr(new xq::debug::OSWithStubandRawMemComms(comms, thread.GetOSTransport()));
    case OSCommsKind::LinuxKernelComms:
        return CommsPtr(new xq::debug::LinuxKernelComms(comms, thread.GetOSTransport()));
    case OSCommsKind::LinuxAppComms:
        return CommsPtr(new xq::debug::LinuxAppComms(comms, thread.GetOSTransport()));
    case OSCommsKind::LinuxComms:
        return CommsPtr(new xq::debug::LinuxComms(comms, thread.GetOSTransport()));
    case OSCommsKind::OSWithStubComms:
        return CommsPtr(new xq::debug::OSWithStubComms(comms, thread.GetOSTransport()));
    case OSCommsKind::MipsTcComms:
        return CommsPtr(new MipsTcComms(comms, thread));
    case OSCommsKind::RTOSComms:
        if (FindRTOSPlugin(info.osKind)) {
            // A program that only looks like the kernel (its names found, its structures not)
            // still loads and runs: the thread goes on without the kernel's tasks, and the log
            // says why.
            try {
                return CommsPtr(new RTOSComms(comms, thread, info.osKind));
            } catch (const std::runtime_error& error) {
                if (thread.target() != nullptr) {
                    thread.target()->GetLogger().log(zel::log_level::warning, std::string(),
                                                     error.what());
                }
                return thread.CreateDefaultOSComms(comms);
            }
        }
        return CommsPtr(new ThreadOSComms(comms, thread, info.osKind, OSCommsKind::RTOSComms));
    case OSCommsKind::Default:
        break;
    }
    return thread.CreateDefaultOSComms(comms);
}

std::unique_ptr<OSThreadDetails> CGenericThread::CreateOSThreadDetails(const COSInfo&) {
    return std::make_unique<NullOSThreadDetails>();
}

CommsPtr CGenericThread::CreateDefaultOSComms(const CommsPtr& comms) {
    return CommsPtr(new NoOSComms(comms));
}

CommsPtr CGenericThread::CommsBelowOS() const {
    // Replacing the OS comms rather than wrapping them again keeps one decorator per thread
    // however often the OS information changes.
    if (const auto* own = dynamic_cast<const NoOSComms*>(comms_.get())) {
        return own->raw();
    }
    return comms_;
}

void CGenericThread::SetOSInfo(const COSInfo& info, bool recreate) {
    *osInfo_ = info;
    if (recreate) {
        // A thread of a thread whose comms wrap a gdbserver connection is one of the server's
        // threads: it gets its own face of that connection (comms below the wrapping would not
        // reach the server). Comms that are the connection themselves are shared as they are.
        const CGenericComms* parentComms = parent_ != nullptr ? parent_->comms().get() : nullptr;
        const bool gdbServer = dynamic_cast<const GDB_RSPComms*>(parentComms) != nullptr &&
                               dynamic_cast<const NoOSComms*>(parentComms) != nullptr;
        comms_ = CreateOSComms(*this, CommsBelowOS(), *osInfo_, gdbServer);
    }
}

void CGenericThread::SetLinuxOSInfo(const COSInfo& info, bool gdbServer) {
    *osInfo_ = info;
    if (osInfo_->osKind == COSInfo::kLinux) {
        comms_ = CreateOSComms(*this, CommsBelowOS(), *osInfo_, gdbServer);
    }
}

std::shared_ptr<xq::debug::OSStubComms::Transport> CGenericThread::GetOSTransport() {
    if (!osTransport_ && comms_) {
        osTransport_ = std::make_shared<xq::debug::ChannelTransport>(comms_->GetRawComms());
    }
    return osTransport_;
}

void CGenericThread::SetOSTransport(std::shared_ptr<xq::debug::OSStubComms::Transport> transport) {
    osTransport_ = std::move(transport);
}

std::shared_ptr<xq::debug::OSStubComms::Transport>
CGenericThread::CreateStubTransport(const std::string& stubAddress) {
    return xq::debug::ConnectOSStubAt(stubAddress);
}

std::string CGenericThread::GetDefaultStubAddress() {
    // No host: the stub is reached through the probe's channel.
    return std::string();
}

bool CGenericThread::AttachLinuxStub(const std::string& stubAddress) {
    namespace stub = xq::debug::OSStubComms;
    comms_->DrainChannel(id_, kStubChannel, kStubChannelDrainLimit);
    const std::shared_ptr<stub::Transport> previous = GetOSTransport();
    if (stubAddress.empty()) {
        osTransport_ = std::make_shared<xq::debug::ChannelTransport>(comms_->GetRawComms());
    } else {
        try {
            if (std::shared_ptr<stub::Transport> made = CreateStubTransport(stubAddress)) {
                osTransport_ = std::move(made);
            }
        } catch (const zel::sockets::error& error) {
            Warn(error.what());
        }
    }

    // The stub's information: its OS kind and version, then its break instruction (the OS
    // information's value, the instruction's bytes first) and that instruction's size.
    std::uint32_t osKind = COSInfo::kNoOS;
    std::uint32_t stubVersion = 0;
    if (!stub::StubGetInfo(*osTransport_, id_, osKind, stubVersion) ||
        static_cast<std::int32_t>(stubVersion) < GetRequiredStubVersion(osKind)) {
        osKind = COSInfo::kNoOS;
    }
    COSInfo info;
    std::uint64_t instruction = 0;
    std::uint32_t instructionSize = 0;
    std::set<TargetAddress> addresses;
    if (osKind == COSInfo::kNoOS ||
        !stub::StubGetOSInfo(*osTransport_, id_, instruction, instructionSize, addresses) ||
        instructionSize > info.breakInstruction.size()) {
        osTransport_ = previous;
        return false;
    }
    for (std::size_t i = 0; i < info.breakInstruction.size(); ++i) {
        info.breakInstruction[i] = static_cast<std::uint8_t>(instruction >> (8 * (7 - i)));
    }
    info.breakInstructionSize = static_cast<std::uint8_t>(instructionSize);
    info.osKind = osKind;
    info.osVariant = osKind;
    info.hasStub = true;
    info.kernelThread = osKind == COSInfo::kLinux;
    SetOSInfo(info, true);
    SetUseSoftBreaks(true);
    if (osInfo_->hasStub) {
        stub::StubSetWord(*osTransport_, id_, StubSetting(kSoftBreakSetting, GetUseSoftBreaks()));
    }
    return true;
}

bool CGenericThread::EnableOSAwareness(bool useStub, std::uint32_t osKind,
                                       const std::string& stubAddress) {
    if (useStub) {
        return AttachLinuxStub(stubAddress.empty() ? GetDefaultStubAddress() : stubAddress);
    }
    COSInfo info;
    info.osKind = osKind;
    info.osVariant = osKind;
    SetOSInfo(info, true);
    return true;
}

void CGenericThread::DisableOSAwareness() {
    comms_->ResetThreadState(id_);
    SetOSInfo(COSInfo(), true);
    osTransport_ = std::make_shared<xq::debug::ChannelTransport>(comms_->GetRawComms());
    if (target_ && (target_->IsLinuxRemoteTarget() || target_->IsGdbServerTarget())) {
        NotifyBreakpointManager(kOSAwarenessDropped, BreakpointNotice());
    }
}

bool CGenericThread::SetAllStopMode(bool allStop) {
    allStopMode_ = allStop;
    if (HasStub(*osInfo_)) {
        return xq::debug::OSStubComms::StubSetWord(*GetOSTransport(), id_,
                                                   StubSetting(kAllStopSetting, allStop));
    }
    return true;
}

bool OSOverlaySettings::KernelEnabled(std::uint32_t kind) const {
    for (std::size_t i = 0; i < kKernelKinds.size(); ++i) {
        if (kKernelKinds[i] == kind) {
            return enabled[i] && support[i] != 0;
        }
    }
    return false;
}

const OSOverlaySettings& CGenericThread::GetOSOverlaySettings() const {
    static const OSOverlaySettings shared;
    return osOverlaySettings_ ? *osOverlaySettings_ : shared;
}

void CGenericThread::InstallOSOverlaySettings(const OSOverlaySettings& settings) {
    osOverlaySettings_ = std::make_unique<OSOverlaySettings>(settings);
}

void CGenericThread::HearRemoteReports() {
    if (target_ != nullptr && target_->IsGdbServerTarget() && !id_.NamesThread()) {
        // A gdbserver tells of a process it started in the stop reply it is asked for: the
        // status query reads that reply once and announces the process's threads.
        boost::shared_ptr<GlobalVrellLock> lock = target_->LockInPlace();
        std::uint32_t status = 0;
        comms_->RefreshStatus(id_, status);
        return;
    }
    auto* linux = dynamic_cast<xq::debug::LinuxComms*>(comms_.get());
    // Asked in a tight loop by a waiting load: the lock is taken only when there is news, so
    // that the threads that need it are not kept from it.
    if (linux == nullptr || !linux->MayHaveStubPackets()) {
        return;
    }
    boost::shared_ptr<GlobalVrellLock> lock;
    if (target_ != nullptr) {
        lock = target_->LockInPlace();
    }
    linux->DeliverStubPackets(id_);
}
