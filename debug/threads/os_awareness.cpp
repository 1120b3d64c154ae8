#include "debug/threads/os_awareness.h"

#include "debug/comms/remote_comms.h"
#include "debug/osaware/mips_tc_comms.h"
#include "debug/osaware/no_os_comms.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/os_thread_details.h"
#include "debug/threads/udp_stub_transport.h"
#include "foundation/net/socket_error.h"

#include <memory>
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
    case OSCommsKind::LinuxKernelComms:
    case OSCommsKind::LinuxAppComms:
    case OSCommsKind::LinuxComms:
    case OSCommsKind::OSWithStubComms:
        return CommsPtr(new OSStubComms(comms, thread.GetOSTransport(), kind));
    case OSCommsKind::MipsTcComms:
        return CommsPtr(new MipsTcComms(comms, thread));
    case OSCommsKind::RTOSComms:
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
        comms_ = CreateOSComms(*this, CommsBelowOS(), *osInfo_, false);
    }
}

void CGenericThread::SetLinuxOSInfo(const COSInfo& info, bool gdbServer) {
    *osInfo_ = info;
    if (osInfo_->osKind == COSInfo::kLinux) {
        comms_ = CreateOSComms(*this, CommsBelowOS(), *osInfo_, gdbServer);
    }
}

std::shared_ptr<OSStubTransport> CGenericThread::GetOSTransport() {
    if (!osTransport_ && comms_) {
        osTransport_ = std::make_shared<ChannelTransport>(comms_->GetRawComms());
    }
    return osTransport_;
}

void CGenericThread::SetOSTransport(std::shared_ptr<OSStubTransport> transport) {
    osTransport_ = std::move(transport);
}

std::shared_ptr<OSStubTransport>
CGenericThread::CreateStubTransport(const std::string& stubAddress) {
    return std::make_shared<UdpStubTransport>(stubAddress);
}

std::string CGenericThread::GetDefaultStubAddress() {
    return UdpStubTransport::kDefaultAddress;
}

bool CGenericThread::AttachLinuxStub(const std::string& stubAddress) {
    comms_->DrainChannel(id_, kStubChannel, kStubChannelDrainLimit);
    const std::shared_ptr<OSStubTransport> previous = GetOSTransport();
    try {
        if (std::shared_ptr<OSStubTransport> made = CreateStubTransport(stubAddress)) {
            osTransport_ = std::move(made);
        }
    } catch (const zel::sockets::error& error) {
        Warn(error.what());
    }

    std::uint32_t osKind = COSInfo::kNoOS;
    std::uint32_t threadCount = 0;
    int stubVersion = 0;
    if (!osTransport_->QueryOSKind(id_, osKind, threadCount, stubVersion) ||
        stubVersion < GetRequiredStubVersion(osKind)) {
        osKind = COSInfo::kNoOS;
    }
    COSInfo info;
    if (osKind == COSInfo::kNoOS ||
        !osTransport_->QueryBreakInstruction(id_, info.breakInstructionSize, info.breakInstruction,
                                             info.properties)) {
        osTransport_ = previous;
        return false;
    }
    info.osKind = osKind;
    info.osVariant = osKind;
    info.hasStub = true;
    info.kernelThread = osKind == COSInfo::kLinux;
    SetOSInfo(info, true);
    SetUseSoftBreaks(true);
    if (osInfo_->hasStub) {
        osTransport_->SendSoftBreakSetting(id_, GetUseSoftBreaks());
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
    osTransport_ = std::make_shared<ChannelTransport>(comms_->GetRawComms());
    if (target_ && (target_->IsLinuxRemoteTarget() || target_->IsGdbServerTarget())) {
        NotifyBreakpointManager(kOSAwarenessDropped, BreakpointNotice());
    }
}

bool CGenericThread::SetAllStopMode(bool allStop) {
    allStopMode_ = allStop;
    if (HasStub(*osInfo_)) {
        return GetOSTransport()->SendAllStopMode(id_, allStop);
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
