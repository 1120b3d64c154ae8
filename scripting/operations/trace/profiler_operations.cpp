// The handler's real-time trace objects and statistical profilers: one of each per target
// thread, kept in the handler's tables, which decide when an object goes.

#include "debug/trace/korva_trace_recording.h"
#include "debug/trace/mips_trace_store.h"
#include "foundation/text/strings.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/trace/history_trace_events.h"
#include "scripting/handler/trace/korva_real_time_trace_data.h"
#include "scripting/handler/trace/mips_real_time_trace_data.h"
#include "scripting/handler/trace/recorded_trace_events.h"
#include "scripting/handler/trace/statistical_profiler.h"
#include "scripting/handler/trace/statistical_sampling.h"
#include "scripting/handler/trace/trace_references.h"
#include "scripting/handler/trace/trace_state.h"
#include "scripting/operations/trace/thread_profiler.h"
#include "scripting/values/any.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace Scripting {

namespace {

// Creates, shares and destroys the trace objects and profilers that scripts use, and tells whether
// a thread can be sampled. Creation works on the current target, while destruction takes a thread
// by name, so the two meet only through the STPID that keys both tables. The tables sit in one
// TraceState built on first use. Trace objects are shared and counted, so creates and destroys
// must balance; a profiler is exclusive, and a second create is refused. Callers receive newly
// allocated references, while the tables hold the objects themselves.
const char* const no_trace_to_destroy = "Cannot DestroyRealTimeTrace() as no real time trace "
                                        "profiler defined for specified thread.";
const char* const no_profiler_to_destroy =
    "Cannot DestroyStatisticalProfiler() as no profiler defined for specified thread.";
const char* const statistical_not_supported =
    "Statistical profiling is not currently supported on this processor.";
const char* const two_profilers =
    "Cannot create two statistical profiler collectors on the same hardware thread.";
const char* const pc_sampling_not_bool = "The CPU information entry pc_sampling is not a bool.";
// Must stay lower case: PcSampling lowers the name it reads before comparing it with this.
const char* const pc_sampling_entry = "pc_sampling";

std::string Lowered(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char above 127 may be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    // Blank text has to leave here, since substr with a start of npos would throw
    // std::out_of_range.
    if (first == std::string::npos) {
        return std::string();
    }
    // For two spaces, "pc", a space and a carriage return, first is 2 and the last kept index is
    // 3, so the length is 3 - 2 + 1 = 2.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The bool of the CPU information's pc_sampling entry ("name: value" lines after the
// description's name); false without the entry.
bool PcSampling(const std::string& cpuInfo) {
    std::istringstream lines(cpuInfo);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first colon, so any later colon belongs to the value. "PC_Sampling : True"
        // gives pc_sampling and true after trimming and lowering.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos ||
            Lowered(Trimmed(line.substr(0, colon))) != pc_sampling_entry) {
            continue;
        }
        const std::string value = Lowered(Trimmed(line.substr(colon + 1)));
        if (value == "true" || value == "1") {
            return true;
        }
        if (value == "false" || value == "0") {
            return false;
        }
        // The first matching entry decides: an empty value or a word such as "yes" raises here
        // instead of counting as false, and later lines are not consulted.
        throw Error(pc_sampling_not_bool);
    }
    return false;
}

} // namespace

// Builds the state on the first call and returns the same object afterwards, so a destroy or a
// query made before any create finds empty tables, not a null pointer.
Handler::TraceState& Handler::traceState() {
    if (!traceState_) {
        traceState_ = std::make_shared<TraceState>();
    }
    return *traceState_;
}

// Hands out a new reference on each call, but builds the trace object only when the table has none
// for the target. The caller owns the returned pointer.
RealTimeTraceDataReference* Handler::CreateRealTimeTrace() {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    auto& traces = traceState().traces;
    const auto found = traces.find(target);
    if (found != traces.end()) {
        // The count holds the creates beyond the first: a new object stands at 0 and the second
        // create makes it 1.
        ++found->second->access_count;
        return new RealTimeTraceDataReference(found->second);
    }
    std::shared_ptr<RealTimeTraceData> object;
    switch (ThreadProcessorFamily(*registry_, target)) {
    case korva_family: {
        // A trace the comms hold serves as recorded; every other Korva target reads the event
        // history its core builds from a raw trace file.
        std::shared_ptr<RealTimeTraceEvents> events;
        std::unique_ptr<KorvaTraceRecording> recording =
            registry_->targetView.MakeKorvaTraceRecording(target);
        if (recording) {
            events = std::make_shared<RecordedTraceEvents>(std::move(recording));
        } else {
            // The history is requested by the target's core part, not by the whole thread
            // identifier.
            events = std::make_shared<HistoryTraceEvents>(
                registry_->targetView.CreateRealTimeTraceEvents(target.corePart));
        }
        object = std::make_shared<KorvaRealTimeTraceDataImpl>(*registry_, target, *this,
                                                              std::move(events));
        break;
    }
    case mips_family: {
        std::unique_ptr<MipsTraceStore> store = registry_->targetView.MakeMipsTraceStore(target);
        if (store) {
            object = std::make_shared<MipsRealTimeTraceDataImpl>(target, *this, std::move(store));
        }
        break;
    }
    default:
        break;
    }
    if (!object) {
        object = std::make_shared<NoRealTimeTraceDataImpl>(*registry_, target, *this);
    }
    // Entered only once construction has succeeded, so an exception above leaves no entry behind.
    traces.emplace(target, object);
    return new RealTimeTraceDataReference(object);
}

void Handler::DestroyRealTimeTrace(const Any& thread) {
    BeginCall();
    const STPID target = ParseThreadName(Any::ToString(thread));
    auto& traces = traceState().traces;
    const auto found = traces.find(target);
    if (found == traces.end()) {
        throw Error(no_trace_to_destroy);
    }
    // After two creates the count is 1: the first destroy brings it to 0 and keeps the object, the
    // second brings it to -1 and erases it. References still held by scripts then raise an error
    // when used.
    if (--found->second->access_count < 0) {
        traces.erase(found);
    }
}

StatisticalProfilerReference* Handler::CreateStatisticalProfiler() {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    if (!SupportsProfileType(*registry_, target, statistical_profile_type)) {
        throw Error(statistical_not_supported);
    }
    // Tested before the collector is made, so a refused call leaves the existing profiler and its
    // samples alone.
    if (traceState().profilers.HoldsProfiler(target)) {
        throw Error(two_profilers);
    }
    auto object = std::make_shared<StatisticalProfilerImpl>(
        MakeStatisticalCollector(*registry_, target), target, traceState().profilers, *this);
    traceState().profilers.Insert(target, object);
    return new StatisticalProfilerReference(object);
}

void Handler::DestroyStatisticalProfiler(const Any& thread) {
    BeginCall();
    const STPID target = ParseThreadName(Any::ToString(thread));
    if (!traceState().profilers.Remove(target, true)) {
        throw Error(no_profiler_to_destroy);
    }
}

// Answers from the processor family alone for Korva, and from the CPU information for MIPS, where
// a malformed pc_sampling value raises an error. An existing profiler does not change the answer.
bool Handler::HasStatisticalProfiler() {
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    switch (ThreadProcessorFamily(*registry_, target)) {
    case korva_family:
        return true;
    case mips_family:
        return PcSampling(registry_->threadView.CpuInfo(target));
    default:
        return false;
    }
}

// Takes the thread from the caller and leaves the current target out of it; the profiler table
// gives the answer.
bool Handler::IsStatisticalProfilerCollectingOnThisProbe(const STPID& thread) {
    return traceState().profilers.CollectingOnProbe(thread);
}

} // namespace Scripting
