// The facade's entry points for probes as such: the probe of a target, the probe's trace buffer,
// and the on-chip trace, performance counters and PC sampling of threads.

#include "debug/facade/vorn.h"

#include "debug/comms/comms_factory.h"
#include "debug/comms/probe_description.h"
#include "debug/comms/scan_device_ui.h"
#include "debug/registry/global_target.h"
#include "debug/threads/target_thread_context.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// The scan interface put between a probe connection and its caller: messages go to the facade's
// scan log first and then to the caller; the caller answers every question.
class CapturingScanDeviceUI : public ScanDeviceUI {
public:
    CapturingScanDeviceUI(zel::logger& scanLog, ScanDeviceUI& caller)
        : scanLog_(scanLog), caller_(caller) {}

    int level() const override { return std::min(scanLog_.level(), caller_.level()); }
    bool should_continue() const override { return caller_.should_continue(); }
    int ChooseModeChange(std::uint32_t desiredMode, std::uint32_t currentMode) override {
        return caller_.ChooseModeChange(desiredMode, currentMode);
    }
    std::uint32_t DesiredMode(const VrellSerialNum& probe) override {
        return caller_.DesiredMode(probe);
    }
    int ConfigurationMismatch(const VrellSerialNum& probe) override {
        return caller_.ConfigurationMismatch(probe);
    }
    std::vector<std::uint32_t> DesiredConfiguration(const VrellSerialNum& probe) override {
        return caller_.DesiredConfiguration(probe);
    }

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        scanLog_.log(level, tag, text);
        caller_.log(level, tag, text);
    }

private:
    zel::logger& scanLog_;
    ScanDeviceUI& caller_;
};

} // namespace

// ---- The comms registry. ----

boost::shared_ptr<ProbeDescription>
CVORN::CommsView::ConnectDevice(const VrellSerialNum& probe, ScanDeviceUI& ui,
                                const Nail::OptionMap& options) const {
    VornLockHolder lock = facade_->LockRegistry();
    CapturingScanDeviceUI capturing(facade_->log().channel(facade_texts::kScanLogger), ui);
    CommsPtr comms = facade_->comms().Create(probe.type);
    return comms->TryConnectDevice(probe, capturing, options);
}

void CVORN::CommsView::ClearComms() const {
    VornLockHolder lock = facade_->LockRegistry();
    facade_->comms().Clear();
}

void CVORN::CommsView::ForceDisconnectOwner(const VrellSerialNum& probe,
                                            const Nail::OptionMap& options,
                                            zel::logger& logger) const {
    facade_->comms().ForceDisconnectOwner(probe, options, logger);
}

void CVORN::CommsView::XQResetUnconnectedTarget(const VrellSerialNum& probe,
                                                const Nail::OptionMap& options,
                                                zel::logger& logger) const {
    facade_->comms().XQResetUnconnectedTarget(probe, options, logger);
}

std::vector<FoundProbe> CVORN::CommsView::DiscoverProbes(std::uint32_t connectionKind,
                                                         const Nail::OptionMap& options,
                                                         zel::logger& logger) const {
    return facade_->comms().DiscoverProbes(connectionKind, options, logger);
}

// ---- The probe of a target. ----

VrellSerialNum CVORN::CommsView::GetProbeIdentity(const STPIDCore& core) const {
    return OnLockedTarget(core, [](CGenericTarget& target) { return target.core().probe; });
}

OfcTraceStatus CVORN::CommsView::OfcPollTrace(const STPIDCore& core) const {
    return OnLockedTarget(core, [&core](CGenericTarget& target) {
        // The comms select the core's thread context; the bare core names no thread there.
        return target.comms()->OfcPollTrace(STPID::ForCoreContext(core));
    });
}

std::pair<std::uint32_t, std::uint32_t>
CVORN::CommsView::OfcConfigureTrace(const STPIDCore& core, const std::string& command,
                                    const std::string& type, std::uint32_t a, std::uint32_t b,
                                    std::uint32_t c, std::uint32_t d, std::uint32_t e) const {
    return OnLockedTarget(core, [&](CGenericTarget& target) {
        return target.comms()->OfcConfigureTrace(STPID::ForCoreContext(core), std::string(command),
                                                 std::string(type), a, b, c, d, e);
    });
}

Nail::OptionMap CVORN::CommsView::ProbeCapabilities(const STPIDCore& core) const {
    return OnLockedTarget(core, [&core](CGenericTarget& target) {
        const VrellSerialNum probe = core.probe;
        return target.comms()->GetProbeOptions(probe);
    });
}

// ---- The probe's trace buffer. ----

bool CVORN::CommsView::ReadTraceConfig(const STPID& id, Nail::TraceConfig& config) const {
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        return target.comms()->ReadTraceConfig(target.core().probe, config);
    });
}

bool CVORN::CommsView::WriteTraceConfig(const STPID& id, const Nail::TraceConfig& config) const {
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        return target.comms()->WriteTraceConfig(target.core().probe, config);
    });
}

bool CVORN::CommsView::PollXQTrace(const STPID& id, std::uint32_t& first,
                                   std::uint32_t& second) const {
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        return target.comms()->PollXQTrace(target.core().probe, first, second);
    });
}

bool CVORN::CommsView::DumpXQTraceData(const STPID& id, std::uint32_t a, std::uint32_t b,
                                       std::uint32_t c) const {
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        return target.comms()->DumpXQTraceData(target.core().probe, a, b, c);
    });
}

bool CVORN::CommsView::GetXQTracePacket(const STPID& id, std::uint32_t a, std::uint32_t b,
                                        std::uint32_t c, std::uint32_t& packet) const {
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        return target.comms()->GetXQTracePacket(target.core().probe, a, b, c, packet);
    });
}

// ---- On-chip trace, performance counters and profiling of threads. ----

std::string CVORN::ThreadView::ConfigureTrace(const STPID& id, const std::string& configuration,
                                              bool apply) const {
    return OnLockedThread(
        id, [&](CGenericThread& thread) { return thread.ConfigureTrace(configuration, apply); });
}

void CVORN::ThreadView::StartTrace(const STPID& id, bool flag) const {
    OnLockedThread(id, [flag](CGenericThread& thread) { thread.StartTrace(flag); });
}

void CVORN::ThreadView::StopTrace(const STPID& id, bool flag) const {
    OnLockedThread(id, [flag](CGenericThread& thread) { thread.StopTrace(flag); });
}

std::vector<std::uint32_t> CVORN::ThreadView::ReadTrace(const STPID& id, std::uint32_t count,
                                                        std::uint32_t start, bool flag) const {
    return OnLockedThread(
        id, [&](CGenericThread& thread) { return thread.ReadTrace(count, start, flag); });
}

std::int32_t CVORN::ThreadView::GetTraceEntryCount(const STPID& id, std::uint32_t wordSize) const {
    return OnLockedThread(
        id, [wordSize](CGenericThread& thread) { return thread.GetTraceEntryCount(wordSize); });
}

std::string CVORN::ThreadView::GetTraceCaptureHeader(const STPID& id, bool flag) const {
    return OnLockedThread(
        id, [flag](CGenericThread& thread) { return thread.GetTraceCaptureHeader(flag); });
}

void CVORN::ThreadView::WriteTraceControl(const STPID& id, std::uint32_t value) const {
    OnLockedThread(id, [value](CGenericThread& thread) { thread.WriteTraceControl(value); });
}

void CVORN::ThreadView::WriteTraceControlFlagged(const STPID& id, std::uint32_t value,
                                                 bool flag) const {
    OnLockedThread(id,
                   [&](CGenericThread& thread) { thread.WriteTraceControlFlagged(value, flag); });
}

std::int32_t CVORN::ThreadView::GetTraceModeBits(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.GetTraceModeBits(); });
}

bool CVORN::ThreadView::GetTraceOption(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.GetTraceOption() != 0; });
}

std::vector<std::uint32_t> CVORN::ThreadView::GetTraceConfigWords(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) {
        TargetThreadContext* context = thread.targetContext();
        return context == nullptr ? std::vector<std::uint32_t>() : context->traceConfiguration;
    });
}

void CVORN::ThreadView::SetTraceConfigWords(const STPID& id,
                                            const std::vector<std::uint32_t>& words) const {
    OnLockedThread(id, [&words](CGenericThread& thread) {
        TargetThreadContext* context = thread.targetContext();
        if (context == nullptr) {
            throw std::runtime_error(facade_texts::kNoTraceConfiguration);
        }
        context->traceConfiguration = words;
    });
}

std::int32_t CVORN::ThreadView::ReadTraceConfigurationWord(const STPID& id) const {
    return OnLockedThread(
        id, [](CGenericThread& thread) { return thread.ReadTraceConfigurationWord(); });
}

std::int32_t CVORN::ThreadView::GetTraceWordSize(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.GetTraceWordSize(); });
}

std::int32_t CVORN::ThreadView::GetCoreCount(const STPID& id) const {
    // The thread is checked on its own first: the probe's lock is not taken under a thread's.
    OnLockedThread(id, [](CGenericThread&) {});
    std::int32_t count = 0;
    for (const STPIDCore& core : facade_->GetProbeTargets(id.corePart.probe)) {
        count += core.soc == id.corePart.soc ? 1 : 0;
    }
    return count;
}

std::vector<std::uint32_t> CVORN::ThreadView::GetRegisterGroups(const STPID& id) const {
    return OnLockedThread(
        id, [](CGenericThread& thread) { return thread.ReadPerformanceCounterRegs(); });
}

void CVORN::ThreadView::WritePerformanceCounterRegs(
    const STPID& id, const std::vector<std::uint32_t>& values) const {
    OnLockedThread(
        id, [&values](CGenericThread& thread) { thread.WritePerformanceCounterRegs(values); });
}

void CVORN::ThreadView::RefreshRegisterGroups(const STPID& id) const {
    OnLockedThread(id, [](CGenericThread& thread) { thread.RestorePerformanceCounterRegs(); });
}

bool CVORN::ThreadView::SamplePC(const STPID& id, std::uint32_t flags, std::uint32_t duration,
                                 std::uint32_t threads, std::uint32_t oversamples) const {
    return OnThread(id, false, [&](CGenericThread& thread) {
        return thread.SamplePC(flags, duration, threads, oversamples);
    });
}

// ---- Comms options. ----

Nail::OptionMap CVORN::CommsView::GetCommsOptions(const std::string& kindText) const {
    // A bare kind name first; a text that is no kind name may still be a probe identifier.
    std::int32_t kind = VrellSerialNum::TypeFromName(kindText);
    if (kind == VrellSerialNum::Invalid) {
        kind = VrellSerialNum::TypeOfText(kindText);
    }
    VornLockHolder lock = facade_->LockRegistry();
    CommsPtr comms = facade_->comms().Create(kind);
    return comms->GetDefaultOptions(kindText);
}
