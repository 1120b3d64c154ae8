// The probe comms' requests that map one to one onto a probe operation: settings and diagnostic
// files, registers, trace, channels, profiling, command lists, cores, teams, caches, thread
// contexts, the TLB and remote breakpoints.

#include "debug/comms/nail/nail_comms.h"
#include "debug/comms/nail/nail_comms_access.h"
#include "debug/comms/xq_trace_writer.h"
#include "debug/threads/thread_registers.h"
#include "foundation/text/strings.h"
#include "protocol/messages/text_form.h"
#include "scripting/xqtiny/name_tables.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Every line between new-line characters, the empty ones included.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The probe info's logger as the progress a time-out update reports through.
class LoggerProgress : public zel::progress {
public:
    explicit LoggerProgress(zel::logger* target) : target_(target) {}
    bool should_continue() const override { return true; }
    void set_percentage(double) override {}
    void enable_progress(bool) override {}

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        if (target_ != nullptr) {
            target_->log(level, tag, text);
        }
    }

private:
    zel::logger* target_;
};

// The breakpoint instruction as the size bytes the core holds it in (at most its four).
std::vector<std::uint8_t> InstructionBytes(std::uint32_t instruction, std::uint32_t size,
                                           bool bigEndian) {
    const std::uint32_t count = std::min<std::uint32_t>(size, 4);
    std::vector<std::uint8_t> bytes(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t shift = 8 * (bigEndian ? count - 1 - i : i);
        bytes[i] = static_cast<std::uint8_t>(instruction >> shift);
    }
    return bytes;
}

// The time-out of a channel transfer in microseconds; none without the time-out flag.
std::uint64_t ChannelBudget(bool useTimeout, std::uint32_t timeoutMs) {
    return useTimeout ? std::uint64_t{timeoutMs} * 1000 : 0;
}

} // namespace

std::vector<std::string> CNailComms::GetDiagnosticFileList(const STPID& target) {
    std::vector<std::string> lines;
    const bool read = nail_access::FalseOnFailure(*this, [&] {
        CoreInfo& core = GetCoreInfo(target);
        lines = SplitLines(GetDevice(nail_access::ProbeOf(core))
                               ->ReadDiagnosticFileList(nail_access::CoreSelector(core)));
    });
    if (!read) {
        return {nail_access::kNoDiagnosticLogs};
    }
    return lines;
}

std::string CNailComms::GetDiagnosticFile(const STPID& target, const std::string& name) {
    std::string text;
    const bool read = nail_access::FalseOnFailure(*this, [&] {
        CoreInfo& core = GetCoreInfo(target);
        text = GetDevice(nail_access::ProbeOf(core))
                   ->ReadDiagnosticFile(nail_access::CoreSelector(core), name);
    });
    return read ? text : std::string(nail_access::kNoDiagnosticSupport);
}

std::vector<std::string> CNailComms::ReadSettingList(const STPID& target) {
    std::vector<std::string> lines;
    nail_access::FalseOnFailure(*this, [&] {
        CoreInfo& core = GetCoreInfo(target);
        lines = SplitLines(GetDevice(nail_access::ProbeOf(core))
                               ->ReadSettingList(nail_access::CoreSelector(core)));
    });
    return lines;
}

void CNailComms::WriteSetting(const STPID& target, const std::string& name,
                              const integer_variant& value, std::uint32_t size) {
    ForgetKeptStatuses(nullptr);
    nail_access::RethrowOnFailure(*this, [&] {
        CoreInfo& core = GetCoreInfo(target);
        ProbeInfo& probe = nail_access::ProbeOf(core);
        const std::shared_ptr<Nail::IDevice> device = GetDevice(probe);
        device->WriteSetting(nail_access::CoreSelector(core), name, value, size,
                             Nail::SettingScope::probe);
        LoggerProgress progress(probe.logger);
        device->UpdateTimeoutScale(progress);
    });
}

integer_variant CNailComms::ReadSetting(const STPID& target, const std::string& name) {
    return nail_access::RethrowOnFailure(*this, [&] {
        CoreInfo& core = GetCoreInfo(target);
        return GetDevice(nail_access::ProbeOf(core))
            ->ReadSetting(nail_access::CoreSelector(core), name);
    });
}

bool CNailComms::ReadRegister(const STPID& target, std::uint32_t type, integer_variant& value,
                              std::uint32_t index) {
    return nail_access::EndOnFailure(*this, [&] {
        ValidateSession(target);
        ThreadRecord& thread = GetThreadRecord(target);
        std::vector<integer_variant> values;
        GetDevice(nail_access::ProbeOf(*thread.core))
            ->ReadRegister(nail_access::ThreadSelector(thread),
                           static_cast<std::uint32_t>(RegisterClassOfType(type)),
                           static_cast<std::uint16_t>(index), values,
                           nail_access::FirstAbiOfFamily(thread.core->family));
        value = values.empty() ? integer_variant() : values.front();
    });
}

bool CNailComms::WriteRegister(const STPID& target, std::uint32_t type,
                               const integer_variant& value, std::uint32_t index) {
    return nail_access::EndOnFailure(*this, [&] {
        ValidateSession(target);
        ThreadRecord& thread = GetThreadRecord(target);
        GetDevice(nail_access::ProbeOf(*thread.core))
            ->WriteRegister(nail_access::ThreadSelector(thread),
                            static_cast<std::uint32_t>(RegisterClassOfType(type)),
                            static_cast<std::uint16_t>(index), {value},
                            nail_access::FirstAbiOfFamily(thread.core->family));
        ForgetStatusAfterRegisterWrite(thread);
    });
}

std::vector<integer_variant> CNailComms::ReadRegisters(const STPID& target,
                                                       const std::vector<std::uint32_t>& ids) {
    return nail_access::RethrowOnFailure(*this, [&] {
        ValidateSession(target);
        ThreadRecord& thread = GetThreadRecord(target);
        return GetDevice(nail_access::ProbeOf(*thread.core))
            ->ReadRegistersByIndex(nail_access::ThreadSelector(thread), ids,
                                   nail_access::FirstAbiOfFamily(thread.core->family));
    });
}

void CNailComms::WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                                const std::vector<integer_variant>& values) {
    nail_access::RethrowOnFailure(*this, [&] {
        ValidateSession(target);
        ThreadRecord& thread = GetThreadRecord(target);
        GetDevice(nail_access::ProbeOf(*thread.core))
            ->WriteRegistersByIndex(nail_access::ThreadSelector(thread), ids, values,
                                    nail_access::FirstAbiOfFamily(thread.core->family));
        ForgetStatusAfterRegisterWrite(thread);
    });
}

bool CNailComms::ReadTraceConfig(const VrellSerialNum& probe, Nail::TraceConfig& config) {
    return nail_access::FalseOnFailure(
        *this, [&] { config = GetDevice(*GetProbeInfo(probe))->ReadTraceConfig(); });
}

bool CNailComms::WriteTraceConfig(const VrellSerialNum& probe, const Nail::TraceConfig& config) {
    return nail_access::FalseOnFailure(
        *this, [&] { GetDevice(*GetProbeInfo(probe))->WriteTraceConfig(config); });
}

bool CNailComms::PollXQTrace(const VrellSerialNum& probe, std::uint32_t& first,
                             std::uint32_t& second) {
    return nail_access::FalseOnFailure(*this, [&] {
        const std::pair<std::uint32_t, std::uint32_t> words =
            GetDevice(*GetProbeInfo(probe))->PollXQTrace();
        first = words.first;
        second = words.second;
    });
}

bool CNailComms::DumpXQTraceData(const VrellSerialNum& probe, std::uint32_t a, std::uint32_t b,
                                 std::uint32_t c) {
    return nail_access::FalseOnFailure(
        *this, [&] { GetDevice(*GetProbeInfo(probe))->DumpXQTraceData(a, b, c, 0); });
}

bool CNailComms::CollectXQTracePackets(const VrellSerialNum& probe, std::uint16_t a,
                                       std::uint16_t b, std::uint32_t start, std::uint32_t length,
                                       zel::progress& progress, XQTrace::Writer& writer) {
    XQTrace::WriterPacketSink sink(writer);
    const bool answered = nail_access::FalseOnFailure(*this, [&] {
        GetDevice(*GetProbeInfo(probe))->CollectXQTracePackets(a, b, start, length, progress, sink);
    });
    // The device gives up quietly when the progress says stop: only the whole length counts.
    return answered && sink.Written() == length;
}

bool CNailComms::GetXQTracePacket(const VrellSerialNum& probe, std::uint32_t a, std::uint32_t,
                                  std::uint32_t, std::uint32_t& packet) {
    return nail_access::FalseOnFailure(
        *this, [&] { packet = GetDevice(*GetProbeInfo(probe))->GetXQTracePacket(a, 0, nullptr); });
}

bool CNailComms::ValidateChannel(const STPID& target, std::uint32_t channel) {
    return nail_access::FalseOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        GetDevice(nail_access::ProbeOf(*thread.core))
            ->CheckChannelNumber(nail_access::ThreadSelector(thread), channel);
    });
}

bool CNailComms::ChannelDataReady(const STPID& target, std::uint32_t channel, bool& ready) {
    return nail_access::FalseOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        ready = GetDevice(nail_access::ProbeOf(*thread.core))
                    ->GetChannelStatus(nail_access::ThreadSelector(thread), channel);
    });
}

bool CNailComms::ReadChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                             std::uint32_t& count, void* buffer, bool useTimeout,
                             std::uint32_t timeoutMs) {
    return nail_access::FalseOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        count = GetDevice(nail_access::ProbeOf(*thread.core))
                    ->ReadChannel(nail_access::ThreadSelector(thread), channel, size,
                                  static_cast<std::uint8_t*>(buffer),
                                  ChannelBudget(useTimeout, timeoutMs), nullptr);
    });
}

bool CNailComms::WriteChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                              std::uint32_t& count, void* buffer, bool useTimeout,
                              std::uint32_t timeoutMs) {
    return nail_access::FalseOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        count = GetDevice(nail_access::ProbeOf(*thread.core))
                    ->WriteChannel(nail_access::ThreadSelector(thread), channel, size,
                                   static_cast<const std::uint8_t*>(buffer),
                                   ChannelBudget(useTimeout, timeoutMs), nullptr);
    });
}

void CNailComms::EnableHWSingleStep(const STPID& target) {
    ForgetKeptStatuses(nullptr);
    nail_access::RethrowOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        GetDevice(nail_access::ProbeOf(*thread.core))
            ->WriteConsoleConfig(nail_access::ThreadSelector(thread));
    });
}

bool CNailComms::ReadProfileData(const STPID& target, std::uint32_t flags, std::uint32_t word,
                                 std::deque<std::pair<std::uint32_t, std::uint32_t>>& samples) {
    return nail_access::FalseOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        Nail::ProfileRequest request;
        request.generate_tpp = (flags & 1) != 0;
        request.generate_ssp = (flags & 2) != 0;
        request.marker = static_cast<std::uint8_t>(word);
        const Nail::ProfileData reply =
            GetDevice(nail_access::ProbeOf(*thread.core))
                ->ProfileDataRequest(nail_access::ThreadSelector(thread), request);
        samples.clear();
        // The reply says how many pairs it carries; never more than its record holds.
        const std::size_t pairs =
            std::min<std::size_t>(reply.num_trace_sets, reply.trace.size() / 2);
        for (std::size_t i = 0; i < pairs; ++i) {
            samples.emplace_back(reply.trace[2 * i], reply.trace[2 * i + 1]);
        }
    });
}

bool CNailComms::ConfigureSampling(const STPID& target, std::uint32_t duration,
                                   std::uint32_t threads, std::uint32_t oversamples) {
    return nail_access::FalseOnFailure(*this, [&] {
        CoreInfo& core = GetCoreInfo(target);
        const std::shared_ptr<Nail::IDevice> device = GetDevice(nail_access::ProbeOf(core));
        try {
            Nail::ProbeConfig config = device->ReadConfig(nail_access::CoreSelector(core));
            config.profiler_sample_period = duration;
            config.profile_threads = threads;
            device->WriteConfig(config);
            return;
        } catch (const Nail::Error::any& error) {
            if (!nail_access::IsProbeError(error, nail_access::kCategoryCon,
                                           nail_access::kCodeUnknownCommand)) {
                throw;
            }
        }
        // Probes without the configuration record take the sampling as settings.
        WriteSetting(target, nail_access::kSamplingDuration, integer_variant(duration), 4);
        WriteSetting(target, nail_access::kSamplingThreads, integer_variant(threads), 4);
        WriteSetting(target, nail_access::kSamplingSoc, integer_variant(core.soc->socIndex), 4);
        WriteSetting(target, nail_access::kSamplingCore,
                     integer_variant(static_cast<std::uint32_t>(core.coreNumber)), 4);
        try {
            WriteSetting(target, nail_access::kSamplingOversamples, integer_variant(oversamples),
                         4);
        } catch (const Nail::Error::any& error) {
            // Probes that sample without oversampling refuse that one setting as a bad
            // parameter; the sampling is configured all the same.
            if (!nail_access::IsProbeError(error, nail_access::kCategoryCon,
                                           nail_access::kCodeBadParameter)) {
                throw;
            }
        }
    });
}

std::uint32_t CNailComms::DCLSetupCommandList(const STPID& target,
                                              const std::vector<std::uint32_t>& words) {
    ForgetKeptStatuses(nullptr);
    ThreadRecord& thread = GetThreadRecord(target);
    return GetDevice(nail_access::ProbeOf(*thread.core))
        ->DclSetupCommandList(nail_access::ThreadSelector(thread), words);
}

void CNailComms::DCLRemoveCommandList(const STPID& target, std::uint32_t list) {
    ForgetKeptStatuses(nullptr);
    ThreadRecord& thread = GetThreadRecord(target);
    GetDevice(nail_access::ProbeOf(*thread.core))
        ->DclRemoveCommandList(nail_access::ThreadSelector(thread), list);
}

void CNailComms::DCLAttachCommandList(const STPID& target, std::uint32_t list,
                                      std::uint32_t event) {
    ForgetKeptStatuses(nullptr);
    ThreadRecord& thread = GetThreadRecord(target);
    GetDevice(nail_access::ProbeOf(*thread.core))
        ->DclAttachCommandList(nail_access::ThreadSelector(thread), list, event);
}

void CNailComms::DCLDetachCommandList(const STPID& target, std::uint32_t list,
                                      std::uint32_t event) {
    ForgetKeptStatuses(nullptr);
    ThreadRecord& thread = GetThreadRecord(target);
    GetDevice(nail_access::ProbeOf(*thread.core))
        ->DclDetachCommandList(nail_access::ThreadSelector(thread), list, event);
}

std::uint32_t CNailComms::DCLSetupTimedEvent(const STPID& target, std::uint32_t period,
                                             std::uint32_t repeat) {
    ForgetKeptStatuses(nullptr);
    ThreadRecord& thread = GetThreadRecord(target);
    return GetDevice(nail_access::ProbeOf(*thread.core))
        ->DclSetupTimedEvent(nail_access::ThreadSelector(thread), period, repeat);
}

void CNailComms::DCLRemoveEvent(const STPID& target, std::uint32_t event) {
    ForgetKeptStatuses(nullptr);
    ThreadRecord& thread = GetThreadRecord(target);
    GetDevice(nail_access::ProbeOf(*thread.core))
        ->DclRemoveEvent(nail_access::ThreadSelector(thread), event);
}

void CNailComms::DCLFlushAll(const STPID& target) {
    ForgetKeptStatuses(nullptr);
    ThreadRecord& thread = GetThreadRecord(target);
    GetDevice(nail_access::ProbeOf(*thread.core))->DclFlushAll(nail_access::ThreadSelector(thread));
}

std::uint32_t CNailComms::GetCoreConfigWord(const STPID& target) {
    std::uint32_t word = 0;
    nail_access::FalseOnFailure(*this, [&] {
        CoreInfo& core = GetCoreInfo(target);
        word = GetDevice(nail_access::ProbeOf(core))
                   ->GetCoreConfig(Nail::TargetSelector(core.socSelector, core.coreSelector, 0, -1))
                   .channel_data;
    });
    return word;
}

bool CNailComms::EnableCore(const STPID& target, bool enable) {
    ForgetKeptStatuses(nullptr);
    return nail_access::FalseOnFailure(*this, [&] {
        CoreInfo& core = GetCoreInfo(target);
        GetDevice(nail_access::ProbeOf(core))
            ->EnableCore(nail_access::CoreSelector(core), enable ? 1 : 0);
    });
}

bool CNailComms::IsCoreDebuggable(const STPID& target, bool& debuggable) {
    // The target status of a core whose debugging is switched off.
    constexpr std::uint32_t kDebuggingDisabled = 19;
    return nail_access::FalseOnFailure(*this, [&] {
        CoreInfo& core = GetCoreInfo(target);
        const Nail::TamselStatus status =
            GetDevice(nail_access::ProbeOf(core))
                ->InquiryTarget(nail_access::CoreSelector(core), core.family);
        debuggable = !(static_cast<std::uint32_t>(status.state) == kDebuggingDisabled &&
                       static_cast<std::uint32_t>(status.state_data) == 0);
    });
}

std::uint32_t CNailComms::CreateTeam(const VrellSerialNum& probe,
                                     const std::vector<STPID>& members) {
    ForgetKeptStatuses(nullptr);
    if (members.empty()) {
        throw std::runtime_error(nail_access::kNoTeamMembers);
    }
    return nail_access::RethrowOnFailure(*this, [&] {
        std::vector<Nail::TargetSelector> selectors;
        for (const STPID& member : members) {
            selectors.push_back(nail_access::ThreadSelector(GetThreadRecord(member)));
        }
        return GetDevice(*GetProbeInfo(probe))->CreateTeam(selectors);
    });
}

void CNailComms::DeleteTeam(const VrellSerialNum& probe, std::uint32_t team) {
    ForgetKeptStatuses(nullptr);
    GetDevice(*GetProbeInfo(probe))->DeleteTeam(team);
}

TeamList CNailComms::ListTeams(const VrellSerialNum& probe) {
    const Nail::TeamMap teams = GetDevice(*GetProbeInfo(probe))->ListTeams();
    TeamList listed;
    for (const auto& team : teams) {
        std::vector<STPID>& members = listed[team.first];
        for (const Nail::TargetSelector& member : team.second) {
            STPID id;
            id.Assign(STPIDCore(probe, static_cast<std::int32_t>(member.soc),
                                static_cast<std::int32_t>(member.core)),
                      0, 0, static_cast<std::uint16_t>(member.thread + 2));
            members.push_back(id);
        }
    }
    return listed;
}

void CNailComms::CacheOperation(const STPID& target, std::uint32_t a, std::uint32_t b,
                                std::uint32_t c, std::uint32_t d, std::uint32_t e) {
    nail_access::RethrowOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        GetDevice(nail_access::ProbeOf(*thread.core))
            ->CacheOperation(nail_access::ThreadSelector(thread), a, b, c, d, e);
    });
}

Nail::CacheReadResult CNailComms::ReadCache(const STPID& target, std::uint32_t a, std::uint32_t b,
                                            std::uint32_t c, std::uint32_t d, std::uint32_t e,
                                            void* buffer, std::uint32_t size) {
    return nail_access::RethrowOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        // The flag word carries the four flag bytes, the first in its low byte.
        Nail::CacheFlags flags;
        flags.eva = static_cast<std::uint8_t>(e);
        flags.skip_invalid = static_cast<std::uint8_t>(e >> 8);
        flags.tag_only = static_cast<std::uint8_t>(e >> 16);
        flags.further = static_cast<std::uint8_t>(e >> 24);
        return GetDevice(nail_access::ProbeOf(*thread.core))
            ->ReadCache(nail_access::ThreadSelector(thread), a, b, c, d, flags, buffer, size);
    });
}

std::vector<std::uint32_t> CNailComms::GetTCs(const STPID& target) {
    return nail_access::RethrowOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        const std::vector<std::uint8_t> tcs = GetDevice(nail_access::ProbeOf(*thread.core))
                                                  ->GetTCs(nail_access::ThreadSelector(thread));
        return std::vector<std::uint32_t>(tcs.begin(), tcs.end());
    });
}

void CNailComms::SetActiveTc(const STPID& target, std::uint32_t tc) {
    ForgetKeptStatuses(nullptr);
    nail_access::RethrowOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        GetDevice(nail_access::ProbeOf(*thread.core))
            ->SetActiveTC(nail_access::ThreadSelector(thread), static_cast<std::uint8_t>(tc));
    });
}

void CNailComms::BindTC(const STPID& target, std::uint32_t tc, std::uint64_t word) {
    ForgetKeptStatuses(nullptr);
    nail_access::RethrowOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        GetDevice(nail_access::ProbeOf(*thread.core))
            ->BindTC(nail_access::ThreadSelector(thread), static_cast<std::uint8_t>(tc), word);
    });
}

Nail::TlbEntry CNailComms::ReadTLB(const STPID& target, std::uint32_t index, std::uint32_t guest) {
    return nail_access::RethrowOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        return GetDevice(nail_access::ProbeOf(*thread.core))
            ->ReadTLB(nail_access::ThreadSelector(thread), index, static_cast<std::uint8_t>(guest));
    });
}

void CNailComms::WriteTLB(const STPID& target, std::uint32_t index, std::uint32_t guest,
                          const Nail::TlbEntry& entry) {
    nail_access::RethrowOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        GetDevice(nail_access::ProbeOf(*thread.core))
            ->WriteTLB(nail_access::ThreadSelector(thread), index, static_cast<std::uint8_t>(guest),
                       entry);
    });
}

OfcTraceStatus CNailComms::OfcPollTrace(const STPID& target) {
    return nail_access::RethrowOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        const Nail::TraceState state = GetDevice(nail_access::ProbeOf(*thread.core))
                                           ->PollTrace(nail_access::ThreadSelector(thread));
        return OfcTraceStatus(Nail::TraceStatusName(static_cast<std::int32_t>(state.status)),
                              state.status, state.data_count);
    });
}

std::pair<std::uint32_t, std::uint32_t>
CNailComms::OfcConfigureTrace(const STPID& target, const std::string& command,
                              const std::string& type, std::uint32_t a, std::uint32_t b,
                              std::uint32_t c, std::uint32_t d, std::uint32_t) {
    return nail_access::RethrowOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        const std::int32_t commandCode =
            Scripting::ParseTraceCommand(command, Scripting::RejectUnknownValue);
        const std::int32_t typeCode =
            Scripting::ParseTraceType(type, Scripting::RejectUnknownValue);
        // The third and fourth words are the low and high halves of the trace offset.
        const Nail::TraceSetup setup =
            GetDevice(nail_access::ProbeOf(*thread.core))
                ->ConfigureTrace(nail_access::ThreadSelector(thread),
                                 static_cast<std::uint32_t>(commandCode),
                                 static_cast<std::uint32_t>(typeCode), a, b,
                                 std::uint64_t{c} | std::uint64_t{d} << 32, std::string());
        return std::make_pair(setup.record_size, setup.port);
    });
}

bool CNailComms::SetRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                                     std::uint32_t size, std::uint32_t instruction) {
    return nail_access::FalseOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        GetDevice(nail_access::ProbeOf(*thread.core))
            ->RemoteBreakpoint(nail_access::ThreadSelector(thread), static_cast<std::uint8_t>(type),
                               address, size,
                               InstructionBytes(instruction, size, thread.core->bigEndian != 0));
    });
}

bool CNailComms::ClearRemoteBreakpoint(const STPID& target, std::uint32_t type,
                                       std::uint64_t address, std::uint32_t size,
                                       std::uint32_t instruction) {
    return nail_access::FalseOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        GetDevice(nail_access::ProbeOf(*thread.core))
            ->RemoteBreakpointClear(
                nail_access::ThreadSelector(thread), static_cast<std::uint8_t>(type), address, size,
                InstructionBytes(instruction, size, thread.core->bigEndian != 0));
    });
}
