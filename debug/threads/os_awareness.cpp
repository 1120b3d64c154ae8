#include "debug/threads/os_awareness.h"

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
