#pragma once

// The profiler targets of the Korva IP and Korva 2 cores. The plain target samples the program
// counter; the one with the trace mechanism also sets up the core's TT trace registers and
// counter words, starts and stops a capture into the probe's own trace buffer or into a
// collector on the core's target (which streams probe channel 4 into the raw file), answers
// what the capture does, and moves the capture settings in and out of a trace configuration and
// a header file.

#include "debug/facade/vorn_profiler_interface.h"
#include "debug/profilers/korva_register_port.h"
#include "debug/profilers/korva_trace_register_capture.h"
#include "debug/trace/korva_trace_register_snapshot.h"
#include "debug/trace/real_time_trace_configuration.h"
#include "protocol/client/probe_identifier.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CThreadKorvaIP;
namespace zel {
class progress;
}
struct DescriptionHead;

class CProfilerTarget_KorvaIP : public CProfilerTarget_Statistical {
public:
    using CProfilerTarget_Statistical::CProfilerTarget_Statistical;

    CVornProfilerSupportedTypes GetSupportedTypes() override;
    std::string GetName() override { return "KorvaIP Profiler"; }
};

class CProfilerTarget_KorvaIPWithTraceMech : public CProfilerTarget_KorvaIP {
public:
    // The probe's capture settings: run, source, destination, enable, wrap and a spare word.
    using TraceSettingsRecord = std::array<std::uint32_t, 6>;
    // The capture state the probe polls: idle, armed, capturing, stopped with data.
    enum XQTraceState : std::int32_t { kIdle = 0, kArmed = 1, kCapturing = 2, kStopped = 3 };
    // Control error codes of the settings check.
    static constexpr std::uint32_t kInvalidSourceDestination = 3;
    static constexpr std::uint32_t kNoRawFile = 4;

    CProfilerTarget_KorvaIPWithTraceMech(CGenericThread* thread, const DescriptionHead& probe);
    ~CProfilerTarget_KorvaIPWithTraceMech() override;

    CVornProfilerSupportedTypes GetSupportedTypes() override;
    bool Control(const ProfileControlRequest& request, std::uint32_t& error) override;
    std::string GetName() override { return "KorvaIP with TraceMech Profiler"; }
    std::uint32_t Query(std::uint32_t kind) override;
    boost::shared_ptr<CRealTimeTraceConfiguration> GetConfiguration() override;
    bool ApplyConfiguration(
        const boost::shared_ptr<CRealTimeTraceConfiguration>& configuration) override;
    bool LoadHeader(std::string traceFile) override;
    bool SaveHeader(std::string traceFile) override;

    const KorvaTraceRegisterSnapshot& Snapshot() const { return snapshot_; }

private:
    // The trace registers through the port or the threads, the counter words as core words.
    class Access;

    bool StartTrace(std::uint32_t& error);
    bool StopTrace(std::uint32_t& error);
    bool CheckTraceSettings(std::uint32_t& error, bool probeHoldsTrace);
    // Whether a new poll answers and its state is (equal) or is not the state.
    bool PollsState(std::int32_t state, bool equal);
    bool ProbeHoldsTrace();
    bool GetCollectionStatus(std::uint32_t& count);
    // The register lines for the header file the collector writes when it ends.
    void PassHeaderToCollector();
    // The thread as the collector's source reaches it: under the probe access lock, not the
    // registry's, whose holder joins the collector when it stops the capture.
    LockedThread CollectorThread();
    bool IsSimulated();
    bool ChannelCounters();
    CRealTimeTraceConfiguration::RegisterSetting
    ReadTraceRegister(std::uint32_t thread, std::uint32_t number, const std::string& name);
    bool WriteTraceRegister(std::uint32_t thread, std::uint32_t number, std::uint32_t value);
    void CaptureSnapshot();
    bool ReadSettings(TraceSettingsRecord& record);
    bool WriteSettings(std::uint32_t run, std::uint32_t enable, std::uint32_t mode);
    bool Poll(std::int32_t& state, std::uint32_t& count);
    bool IsVrellProbe() const { return probe_.type == VrellSerialNum::Vrell; }
    bool IsTraceProbe() const { return probe_.type == VrellSerialNum::ZaRedad; }

    boost::shared_ptr<CKorvaRealTimeTraceConfiguration> configuration_;
    CQLV2RegPort port_;
    std::string rawFile_;
    std::string processedFile_;
    KorvaTraceRegisterSnapshot snapshot_;
    const bool usePort_ = false;
    // Collector captures read probe channel 4, not the core's trace port.
    const bool channelCollector_ = true;
    // Taken by the collector's source for each read and by this target's operations that ask
    // the probe, so that the two do not meet in the probe connection. A stop never holds it
    // while it waits for the collector's thread to end.
    std::shared_ptr<std::recursive_mutex> probeAccess_ = std::make_shared<std::recursive_mutex>();
    VrellSerialNum probe_;
};

namespace korva_profiler_targets {
// A probe settings record packed as a capture mode: source << 17, wrap in bit 16, destination
// in the low 16 bits.
std::uint32_t PackMode(const CProfilerTarget_KorvaIPWithTraceMech::TraceSettingsRecord& record);
// Installs the maker of these targets for the Korva IP thread models.
void InstallTargets();
// Copies length bytes from start of the trace buffer of the probe of the target's thread into
// the configuration's raw file; the target writes the header file beside it (SaveHeader), and
// the text dump follows when the configuration names a processed file. Nothing without a
// configuration.
void DownloadTraceData(CVornProfilerInterface& target,
                       const boost::shared_ptr<CRealTimeTraceConfiguration>& configuration,
                       std::uint32_t start, std::uint32_t length, zel::progress& progress);
} // namespace korva_profiler_targets
