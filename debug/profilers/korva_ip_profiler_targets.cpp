/*
 * Runs trace captures on Korva cores and carries their setup between the core, the probe and a
 * trace configuration. A capture takes one of two paths, chosen from settings read back from the
 * probe: the probe fills its own buffer, driven by run and enable words, or a collector held by
 * the core's target streams into the raw file. A start snapshots the trace registers, and the stop
 * hands that snapshot to the collector as its header. The locked thread is taken before the probe
 * access mutex, and that mutex must be free while a collector is stopped, since the collector's
 * source takes it too.
 */
#include "debug/profilers/korva_ip_profiler_targets.h"

#include "debug/comms/description_head.h"
#include "debug/facade/vorn.h"
#include "debug/profilers/korva_trace_data_collector.h"
#include "debug/profilers/korva_trace_download.h"
#include "debug/registry/global_target.h"
#include "debug/targets/target.h"
#include "debug/threads/korva/korva_ip_thread.h"

namespace {

namespace regs = korva_trace_registers;
namespace counters = korva_trace_counters;
using Target = CProfilerTarget_KorvaIPWithTraceMech;
using Record = Target::TraceSettingsRecord;

// Indices into the six-word settings record. The enable word (3) and the spare word (5) have no
// name here because they are written as part of a whole record and not looked at singly.
constexpr std::uint32_t kRunWord = 0;
constexpr std::uint32_t kSourceWord = 1;
constexpr std::uint32_t kDestinationWord = 2;
constexpr std::uint32_t kWrapWord = 4;
// The probe's own trace buffer as the destination.
constexpr std::uint32_t kProbeBuffer = 1000;
// Stale channel bytes read and dropped before a channel capture.
constexpr std::uint64_t kStaleChannelBytes = 0x300000;
// The Vrell probe's command word in core memory and the commands that start and stop the
// core's stream into the channel.
constexpr std::uint32_t kVrellCommandWord = 0x87FFFFFC;
constexpr std::uint32_t kVrellStartStream = 0xDEBDAB20;
constexpr std::uint32_t kVrellStopStream = 0xDEBDAB21;

// Query kinds.
constexpr std::uint32_t kQueryCollecting = 1;
constexpr std::uint32_t kQueryProbeHoldsTrace = 2;
// Kinds 3, 4 and 5 share one answer: whether the processor has the channel counters.
constexpr std::uint32_t kQueryChannelCountersFirst = 3;
constexpr std::uint32_t kQueryChannelCountersLast = 5;
constexpr std::uint32_t kQueryCollectedBytes = 6;

struct Counter {
    std::int32_t number;
    const char* name;
    std::uint32_t address;
    // Set for counters that exist only on processors for which HasChannelCounters holds; the
    // others are read and written on each core.
    bool channelOnly;
};
// ApplyConfiguration looks a setting's number up here before it treats it as a trace register, so
// a number in this table must not be one of the trace register numbers.
const Counter kCounters[] = {
    {253, "PERF_CNT_0", counters::kCount0, false},
    {254, "PERF_CNT_1", counters::kCount1, false},
    {320, "PERF_CHAN_0", counters::kChannel0, true},
    {321, "PERF_CHAN_1", counters::kChannel1, true},
    {322, "PERF_ICORE_0", counters::kICore0, true},
    {323, "PERF_ICORE_1", counters::kICore1, true},
};

struct TraceRegister {
    std::uint32_t number;
    const char* name;
};
// The registers GetConfiguration reports. ApplyConfiguration is not bound to this list: it passes
// on whatever non-counter numbers a configuration holds.
const TraceRegister kTraceRegisters[] = {
    {regs::kTTEXEC, "TTEXEC"}, {regs::kTTCTRL, "TTCTRL"}, {regs::kTTMARK, "TTMARK"},
    {regs::kTTREC, "TTREC"},   {regs::kGTEXEC, "GTEXEC"},
};

const Counter* CounterOf(std::int32_t number) {
    for (const Counter& counter : kCounters) {
        if (counter.number == number) {
            return &counter;
        }
    }
    return nullptr;
}

// A thread of another type counts as hardware thread 0, so callers get an index in either case.
std::uint32_t HardwareThreadOf(CGenericThread& thread) {
    auto* korva = dynamic_cast<CThreadKorva*>(&thread);
    return korva != nullptr ? korva->GetHardwareThreadNumber() : 0;
}

// Makes the collector the one the thread's core target holds (releasing the one before), and
// lets it capture.
void InstallTraceCollector(CGenericThread& thread,
                           const std::shared_ptr<CTraceDataCollector>& collector) {
    CGenericTarget* target = thread.target();
    if (target == nullptr) {
        return;
    }
    // The target has to hold the collector before it runs, because stopping, status queries and
    // the header hand-over all find it through the target.
    target->SetTraceDataCollector(collector);
    collector->Start();
    collector->Resume();
}

bool StopTraceCollector(CGenericThread& thread) {
    CGenericTarget* target = thread.target();
    if (target != nullptr) {
        // The local shared pointer keeps the collector alive through both calls. The collector
        // stays set on the target afterwards, so a later status query still reaches it.
        if (const std::shared_ptr<CTraceDataCollector> collector =
                target->GetTraceDataCollector()) {
            collector->Pause();
            collector->Stop();
        }
    }
    return true;
}

// The result is whether the collector runs; count is its byte count. Without a collector count is
// left as it was, so the caller has to clear it first.
bool QueryCollectorStatus(CGenericThread& thread, std::uint32_t& count) {
    CGenericTarget* target = thread.target();
    const std::shared_ptr<CTraceDataCollector> collector =
        target != nullptr ? target->GetTraceDataCollector() : nullptr;
    if (!collector) {
        return false;
    }
    std::int32_t bytes = 0;
    const bool running = collector->GetStatusSaturated(bytes);
    count = static_cast<std::uint32_t>(bytes);
    return running;
}

} // namespace

// ---- The plain target. ----

CVornProfilerSupportedTypes CProfilerTarget_KorvaIP::GetSupportedTypes() {
    CVornProfilerSupportedTypesBuilder types;
    types.push_back(eProfileStatistical);
    types.push_back(eProfileKorvaIP);
    return types.Finished();
}

// ---- The register access of the trace target. ----

class CProfilerTarget_KorvaIPWithTraceMech::Access : public KorvaTraceRegisterAccess {
public:
    explicit Access(Target& target) : target_(&target) {}
    bool ReadTraceRegister(std::uint32_t thread, std::uint32_t number,
                           std::uint32_t& out) override {
        // The name is only a label for a configuration's register setting, so an empty one does
        // for a snapshot, which needs the value alone.
        out = target_->ReadTraceRegister(thread, number, std::string()).value;
        return true;
    }
    bool WriteTraceRegister(std::uint32_t thread, std::uint32_t number,
                            std::uint32_t value) override {
        return target_->WriteTraceRegister(thread, number, value);
    }
    // Counters are plain words in core memory and go through the port's word access whatever the
    // probe type, unlike the trace registers, whose route depends on the probe.
    bool ReadCounter(std::uint32_t address, std::uint32_t& value) override {
        return target_->port_.ReadWord(address, value);
    }
    bool WriteCounter(std::uint32_t address, std::uint32_t value) override {
        return target_->port_.WriteWord(address, value);
    }

private:
    Target* target_;
};

// ---- The trace target. ----

CProfilerTarget_KorvaIPWithTraceMech::CProfilerTarget_KorvaIPWithTraceMech(
    CGenericThread* thread, const DescriptionHead& probe)
    : CProfilerTarget_KorvaIP(thread),
      configuration_(boost::shared_ptr<CKorvaRealTimeTraceConfiguration>(
          new CKorvaRealTimeTraceConfiguration(probe))),
      port_(thread), probe_(probe.probe) {
    // Marks the snapshot as holding no version until a capture or a loaded header fills it.
    snapshot_.words[KorvaTraceRegisterSnapshot::VERSION_NO] =
        KorvaTraceRegisterSnapshot::kNoVersion;
}

CProfilerTarget_KorvaIPWithTraceMech::~CProfilerTarget_KorvaIPWithTraceMech() = default;

CVornProfilerSupportedTypes CProfilerTarget_KorvaIPWithTraceMech::GetSupportedTypes() {
    CVornProfilerSupportedTypesBuilder types;
    types.push_back(eProfileStatistical);
    types.push_back(eProfileKorvaIP);
    // A simulator has no trace mechanism to offer; GetConfiguration and ApplyConfiguration refuse
    // it by the same test.
    if (!IsSimulated()) {
        types.push_back(eProfileKorvaTraceMechanism);
    }
    return types.Finished();
}

bool CProfilerTarget_KorvaIPWithTraceMech::Control(const ProfileControlRequest& request,
                                                   std::uint32_t& error) {
    if (request.type != eProfileKorvaTraceMechanism) {
        return CProfilerTarget_Statistical::Control(request, error);
    }
    // The thread stays locked for the whole start or stop. StartTrace and StopTrace take the probe
    // access mutex themselves, since they must let go of it around the collector's stop; taking it
    // here would keep the collector's thread from finishing.
    const auto held = GetLockedThread().Acquire();
    return request.enable ? StartTrace(error) : StopTrace(error);
}

std::uint32_t CProfilerTarget_KorvaIPWithTraceMech::Query(std::uint32_t kind) {
    const auto held = GetLockedThread().Acquire();
    const std::lock_guard<std::recursive_mutex> probe(*probeAccess_);
    if (kind == kQueryCollecting || kind == kQueryCollectedBytes) {
        std::uint32_t count = 0;
        const bool running = GetCollectionStatus(count);
        if (kind == kQueryCollecting) {
            return running ? 1 : 0;
        }
        // Bytes are reported only while the capture runs: a finished capture of 4096 bytes answers
        // 0, not 4096.
        return running ? count : 0;
    }
    if (kind == kQueryProbeHoldsTrace) {
        return ProbeHoldsTrace() ? 1 : 0;
    }
    if (kind >= kQueryChannelCountersFirst && kind <= kQueryChannelCountersLast) {
        return ChannelCounters() ? 1 : 0;
    }
    return 0;
}

// Refreshes the one configuration object this target owns and returns that same object, not a
// copy, so a caller's changes to it are seen here as well. A simulator gets a null pointer.
boost::shared_ptr<CRealTimeTraceConfiguration>
CProfilerTarget_KorvaIPWithTraceMech::GetConfiguration() {
    if (IsSimulated()) {
        return {};
    }
    const auto held = GetLockedThread().Acquire();
    const std::lock_guard<std::recursive_mutex> probe(*probeAccess_);
    const std::uint32_t n = HardwareThreadOf(*held);
    for (const TraceRegister& r : kTraceRegisters) {
        configuration_->SetRegister(ReadTraceRegister(n, r.number, r.name));
    }
    const bool channel = ChannelCounters();
    for (const Counter& counter : kCounters) {
        if (counter.channelOnly && !channel) {
            continue;
        }
        std::uint32_t value = 0;
        // A counter that does not read is not set, so the configuration is not given a made-up
        // zero for it.
        if (port_.ReadWord(counter.address, value)) {
            configuration_->SetRegister({counter.number, counter.name, value});
        }
    }
    // A new raw file name closes the configuration's open cache.
    configuration_->SetFileName(rawFile_);
    configuration_->processedFileName = processedFile_;
    Record record{};
    if (ReadSettings(record)) {
        // Selects the mode the probe is set to now. An unknown mode is not reported here;
        // CheckTraceSettings refuses it when a capture starts or stops.
        configuration_->Modes().Select(korva_profiler_targets::PackMode(record));
    }
    return configuration_;
}

bool CProfilerTarget_KorvaIPWithTraceMech::ApplyConfiguration(
    const boost::shared_ptr<CRealTimeTraceConfiguration>& configuration) {
    if (IsSimulated() || !configuration) {
        return false;
    }
    const auto held = GetLockedThread().Acquire();
    const std::lock_guard<std::recursive_mutex> probe(*probeAccess_);
    const std::uint32_t n = HardwareThreadOf(*held);
    const bool channel = ChannelCounters();
    for (const CRealTimeTraceConfiguration::RegisterSetting& setting : configuration->Registers()) {
        if (const Counter* counter = CounterOf(setting.number)) {
            if (!counter->channelOnly || channel) {
                port_.WriteWord(counter->address, setting.value);
            }
            // Sits outside the channel test on purpose: a channel counter the core lacks is
            // dropped here and does not fall through to be written as a trace register.
            continue;
        }
        WriteTraceRegister(n, static_cast<std::uint32_t>(setting.number), setting.value);
    }
    rawFile_ = configuration->FileName();
    processedFile_ = configuration->processedFileName;
    Record record{};
    // The record is read first so that the run, enable and spare words go back unchanged; only
    // source, destination and wrap are replaced. The new mode reaches this target's own
    // configuration later, when CheckTraceSettings reads the settings back.
    if (ReadSettings(record)) {
        const std::uint32_t mode = configuration->Modes().current;
        record[kSourceWord] = mode >> 17;
        record[kDestinationWord] = mode & 0xFFFF;
        record[kWrapWord] = (mode >> 16) & 1;
        held->comms()->WriteTraceConfig(held->id().corePart.probe, record);
    }
    return true;
}

bool CProfilerTarget_KorvaIPWithTraceMech::LoadHeader(std::string traceFile) {
    return ReadHeaderFile(traceFile, snapshot_);
}

// Captures afresh, so the file shows the registers as they are now, and the snapshot kept since
// the last start is replaced.
bool CProfilerTarget_KorvaIPWithTraceMech::SaveHeader(std::string traceFile) {
    const auto held = GetLockedThread().Acquire();
    const std::lock_guard<std::recursive_mutex> probe(*probeAccess_);
    CaptureSnapshot();
    return WriteHeaderFile(traceFile, snapshot_.ToText(""));
}

bool CProfilerTarget_KorvaIPWithTraceMech::IsSimulated() {
    return thread_->comms()->IsSimulator(thread_->id().corePart.probe);
}

bool CProfilerTarget_KorvaIPWithTraceMech::ChannelCounters() {
    return counters::HasChannelCounters(thread_->GetProcessorType());
}

bool CProfilerTarget_KorvaIPWithTraceMech::ReadSettings(Record& record) {
    return thread_->comms()->ReadTraceConfig(thread_->id().corePart.probe, record);
}

// Unpacks a mode as PackMode built it. With run 1, enable 1 and mode 0x503E8 the record is {1, 2,
// 1000, 1, 1, 0}: source 2, destination 1000, wrap on. The core target's probe is preferred, and
// the thread's own serves when there is no target.
bool CProfilerTarget_KorvaIPWithTraceMech::WriteSettings(std::uint32_t run, std::uint32_t enable,
                                                         std::uint32_t mode) {
    const Record record = {run, mode >> 17, mode & 0xFFFF, enable, (mode >> 16) & 1, 0};
    CGenericTarget* target = thread_->target();
    const VrellSerialNum& probe =
        target != nullptr ? target->id().probe : thread_->id().corePart.probe;
    return thread_->comms()->WriteTraceConfig(probe, record);
}

// A poll without an answer leaves state at -1, which is none of the XQTraceState values, and count
// at 0.
bool CProfilerTarget_KorvaIPWithTraceMech::Poll(std::int32_t& state, std::uint32_t& count) {
    std::uint32_t word = 0;
    count = 0;
    if (!thread_->comms()->PollXQTrace(thread_->id().corePart.probe, word, count)) {
        state = -1;
        return false;
    }
    state = static_cast<std::int32_t>(word);
    return true;
}

// Asks the probe on each call, because ApplyConfiguration can move the destination between two
// calls. Needs both a trace probe and destination 1000; settings that cannot be read count as no.
bool CProfilerTarget_KorvaIPWithTraceMech::ProbeHoldsTrace() {
    Record record{};
    return IsTraceProbe() && ReadSettings(record) && record[kDestinationWord] == kProbeBuffer;
}

// Takes the register port for a Vrell probe, and otherwise asks the target's thread of that index
// for the register. The value stays 0 when the target, the thread or the read is missing.
CRealTimeTraceConfiguration::RegisterSetting
CProfilerTarget_KorvaIPWithTraceMech::ReadTraceRegister(std::uint32_t thread, std::uint32_t number,
                                                        const std::string& name) {
    CRealTimeTraceConfiguration::RegisterSetting setting{static_cast<std::int32_t>(number), name,
                                                         0};
    if (usePort_ || IsVrellProbe()) {
        regs::Read(port_, thread, number, setting.value);
        return setting;
    }
    CGenericTarget* target = thread_->target();
    CGenericThread* carrier = target != nullptr ? target->GetThread(thread) : nullptr;
    integer_variant value;
    if (carrier != nullptr && carrier->ReadRegister(number, value)) {
        setting.value = static_cast<std::uint32_t>(value.to_uint64());
    }
    return setting;
}

// Follows the same route as ReadTraceRegister, so that a value written is read back from the same
// place. False when there is no thread of that index to carry the write.
bool CProfilerTarget_KorvaIPWithTraceMech::WriteTraceRegister(std::uint32_t thread,
                                                              std::uint32_t number,
                                                              std::uint32_t value) {
    if (usePort_ || IsVrellProbe()) {
        return regs::Write(port_, thread, number, value);
    }
    CGenericTarget* target = thread_->target();
    CGenericThread* carrier = target != nullptr ? target->GetThread(thread) : nullptr;
    return carrier != nullptr && carrier->WriteRegister(number, integer_variant(value));
}

// Talks to the probe without locking anything, so callers hold the locked thread and the probe
// access mutex.
void CProfilerTarget_KorvaIPWithTraceMech::CaptureSnapshot() {
    Access access(*this);
    CaptureRegisterSnapshot(access, snapshot_, ChannelCounters());
}

// Decides whether a start or stop may go on, and selects the probe's mode in the configuration,
// from which both then take the current mode. A capture outside the probe's buffer needs a raw
// file. A false result does not always come with an error code: error is left alone when the
// settings cannot be read and the probe is not a Vrell one.
bool CProfilerTarget_KorvaIPWithTraceMech::CheckTraceSettings(std::uint32_t& error,
                                                              bool probeHoldsTrace) {
    Record record{};
    if (ReadSettings(record)) {
        if (!configuration_->Modes().Select(korva_profiler_targets::PackMode(record))) {
            error = kInvalidSourceDestination;
            return false;
        }
        if (probeHoldsTrace || !rawFile_.empty()) {
            return true;
        }
        error = kNoRawFile;
        return false;
    }
    // Only a Vrell probe may go on without readable settings, since it is started by a command
    // word in core memory. No mode is selected on this path.
    if (!IsVrellProbe()) {
        return false;
    }
    if (!rawFile_.empty()) {
        return true;
    }
    error = kNoRawFile;
    return false;
}

bool CProfilerTarget_KorvaIPWithTraceMech::StartTrace(std::uint32_t& error) {
    std::unique_lock<std::recursive_mutex> probe(*probeAccess_);
    // Taken before the capture runs and reused by StopTrace for the header and the text dump, so
    // both describe the registers as they stood at the start.
    CaptureSnapshot();
    // An open cache belongs to earlier data; it is closed before a new capture replaces that data.
    if (configuration_->Cache() != nullptr) {
        configuration_->Cache()->Close();
    }
    const bool holds = ProbeHoldsTrace();
    if (!CheckTraceSettings(error, holds)) {
        return false;
    }
    const std::uint32_t mode = configuration_->Modes().current;
    if (holds) {
        std::int32_t state = 0;
        std::uint32_t count = 0;
        if (!Poll(state, count)) {
            return false;
        }
        // Walks the probe up to capturing from wherever it stands. From stopped the (run, enable)
        // pairs written are (0, 0), (0, 1), (1, 1); from idle the last two; from armed only (1,
        // 1). A fresh poll must then report capturing. A probe that is already capturing is
        // refused and left alone.
        switch (state) {
        case kStopped:
            WriteSettings(0, 0, mode);
            [[fallthrough]];
        case kIdle:
            WriteSettings(0, 1, mode);
            [[fallthrough]];
        case kArmed:
            return WriteSettings(1, 1, mode) && PollsState(kCapturing, true);
        default:
            return false;
        }
    }
    // A collector still capturing ends before the new one starts; its thread may wait for the
    // probe access meanwhile.
    probe.unlock();
    StopTraceCollector(*thread_);
    // Taken again because the drain and the start command below talk to the probe.
    probe.lock();
    if (!channelCollector_) {
        probe.unlock();
        InstallTraceCollector(*thread_, std::make_shared<CKorvaTraceDataCollector>(
                                            rawFile_, DirectPortBasedAccess::DataCollectorFunctor(
                                                          CollectorThread())));
        return true;
    }
    // Must come before the start command: bytes left in the channel from earlier would otherwise
    // open the new raw file, and draining later would throw away new data.
    thread_->comms()->DrainChannel(thread_->id(), ChannelBasedAccess::kTraceChannel,
                                   kStaleChannelBytes);
    const bool started = IsVrellProbe() ? port_.WriteWord(kVrellCommandWord, kVrellStartStream)
                                        : WriteSettings(1, 1, mode);
    // Released before the collector starts, since its source needs this mutex for each read.
    probe.unlock();
    InstallTraceCollector(*thread_, std::make_shared<CKorvaTraceDataCollector>(
                                        rawFile_, ChannelBasedAccess::DataCollectorFunctor(
                                                      CollectorThread(), IsVrellProbe())));
    return started;
}

bool CProfilerTarget_KorvaIPWithTraceMech::StopTrace(std::uint32_t& error) {
    // The header has to reach the collector before it is stopped, because it writes the header
    // file when it ends.
    PassHeaderToCollector();
    // Runs before the probe access mutex is taken: stopping waits for the collector's thread, and
    // that thread may itself be waiting for the mutex.
    StopTraceCollector(*thread_);
    const std::lock_guard<std::recursive_mutex> probe(*probeAccess_);
    const bool holds = ProbeHoldsTrace();
    if (!CheckTraceSettings(error, holds)) {
        return false;
    }
    const std::uint32_t mode = configuration_->Modes().current;
    if (holds) {
        std::int32_t state = 0;
        std::uint32_t count = 0;
        if (!Poll(state, count)) {
            return true;
        }
        // A capturing probe keeps enable at 1 and loses only run, while an armed one has both
        // cleared. In each case a new poll must show that it is not capturing. An idle probe has
        // nothing to stop, so the result is false.
        switch (state) {
        case kCapturing:
            return WriteSettings(0, 1, mode) && PollsState(kCapturing, false);
        case kArmed:
            return WriteSettings(0, 0, mode) && PollsState(kCapturing, false);
        case kStopped:
            return PollsState(kCapturing, false);
        default:
            return false;
        }
    }
    // The collector has ended by now, so nothing is still being added to the raw file. The
    // register lines get a "# " prefix here, while the header file takes them without one.
    DumpCapturedTrace(rawFile_, processedFile_, configuration_.get(), snapshot_.ToText("# "));
    if (!channelCollector_) {
        return true;
    }
    return IsVrellProbe() ? port_.WriteWord(kVrellCommandWord, kVrellStopStream)
                          : WriteSettings(0, 0, mode);
}

// A failed poll is false for either value of equal. With a polled state of 3,
// PollsState(kCapturing, false) is true, since 3 differs from 2, and PollsState(kCapturing, true)
// is false.
bool CProfilerTarget_KorvaIPWithTraceMech::PollsState(std::int32_t state, bool equal) {
    std::int32_t polled = 0;
    std::uint32_t count = 0;
    return Poll(polled, count) && (polled == state) == equal;
}

bool CProfilerTarget_KorvaIPWithTraceMech::GetCollectionStatus(std::uint32_t& count) {
    count = 0;
    Record record{};
    if (ProbeHoldsTrace()) {
        // For the probe's buffer, running needs the run word at 1 and, if the poll answers, the
        // capturing state as well. The byte count comes from the poll and is kept even when the
        // capture is no longer running.
        bool running = ReadSettings(record) && record[kRunWord] == 1;
        std::int32_t state = 0;
        std::uint32_t bytes = 0;
        if (Poll(state, bytes)) {
            running = running && state == kCapturing;
            count = bytes;
        }
        return running;
    }
    bool running = true;
    // A Vrell probe is started by its command word and not by the settings, so its run word says
    // nothing about the capture and is not asked.
    if (channelCollector_ && !IsVrellProbe()) {
        running = ReadSettings(record) && record[kRunWord] == 1;
    }
    // The collector is asked first, so that count is filled in even when the run word is off.
    return QueryCollectorStatus(*thread_, count) && running;
}

LockedThread CProfilerTarget_KorvaIPWithTraceMech::CollectorThread() {
    // The core target stops its collector before its threads go, so the thread is not looked
    // up again.
    const std::shared_ptr<std::recursive_mutex> access = probeAccess_;
    // The lock maker captures its own shared pointer to the mutex and not this target, so the
    // mutex lives as long as the collector's source can ask for it.
    return LockedThread(
        thread_,
        [access] {
            return VornLockHolder(new GlobalVrellLock(
                std::make_shared<GlobalVrellLock::ScopedRegistryLock>(*access)));
        },
        nullptr);
}

void CProfilerTarget_KorvaIPWithTraceMech::PassHeaderToCollector() {
    CGenericTarget* target = thread_->target();
    if (target == nullptr) {
        return;
    }
    // Without a target or a collector there is nobody to take the header, and nothing happens;
    // this is also the case for a stop with no start before it.
    if (const std::shared_ptr<CTraceDataCollector> collector = target->GetTraceDataCollector()) {
        collector->AppendHeader(snapshot_.ToText(""));
    }
}

namespace korva_profiler_targets {

// Any nonzero wrap word becomes the single bit 16. Source 2, wrap 1 and destination 1000 give
// 0x40000 + 0x10000 + 0x3E8 = 0x503E8; shifting that right by 17 gives 2 again, so WriteSettings
// and ApplyConfiguration can take it apart. The destination must fit in 16 bits to survive the
// round trip.
std::uint32_t PackMode(const Record& record) {
    return record[kSourceWord] << 17 | (record[kWrapWord] != 0 ? 1u << 16 : 0u) |
           (record[kDestinationWord] & 0xFFFF);
}

void InstallTargets() {
    SetMaker([](CThreadKorvaIP& thread,
                bool traceMechanism) -> boost::shared_ptr<CVornProfilerInterface> {
        if (traceMechanism) {
            // The target's probe type tests and its configuration both come from this description,
            // so the probe has to be filled in before construction.
            DescriptionHead head;
            head.probe = thread.id().corePart.probe;
            return boost::shared_ptr<CVornProfilerInterface>(
                new CProfilerTarget_KorvaIPWithTraceMech(&thread, head));
        }
        return boost::shared_ptr<CVornProfilerInterface>(new CProfilerTarget_KorvaIP(&thread));
    });
}

void DownloadTraceData(CVornProfilerInterface& target,
                       const boost::shared_ptr<CRealTimeTraceConfiguration>& configuration,
                       std::uint32_t start, std::uint32_t length, zel::progress& progress) {
    if (!configuration) {
        return;
    }
    // Held for the whole download. The header callback runs SaveHeader, which acquires the thread
    // again, so the lock must allow the same caller to enter twice. The call below needs its
    // leading "::", as the plain name would find this function and hide the global one.
    const auto held = target.GetLockedThread().Acquire();
    CommsTraceDownloadProbe probe(*held);
    ::DownloadTraceData(probe, *configuration, start, length, progress,
                        [&target](const std::string& file) { return target.SaveHeader(file); });
}

} // namespace korva_profiler_targets
