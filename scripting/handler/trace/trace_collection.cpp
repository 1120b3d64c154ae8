/*
 * Starts, stops, downloads and measures a real-time trace collection, keeping no state of its own:
 * the configuration and the capture state come from the TraceCollectionPeer on each call. Every
 * such operation first requires real-time trace support and throws a ProfilerError without it.
 * Starting stores the file names and the source/destination setting, applies them, then either
 * starts at once or writes the trigger setup words. Data is downloaded only once the peer reports
 * capture state 3.
 */
#include "scripting/handler/trace/trace_collection.h"

#include "scripting/values/script_error.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace Scripting {

namespace {

// Indexed by error code, so the order must not change; ThrowProfilerError gives any code past the
// end the unknown-error text.
const char* const profiler_messages[] = {
    "No profiler available",
    "Failed to start collecting trace data",
    "Failed to stop collecting trace data",
    "Invalid profiler source and destination settings",
    "No file name given for captured raw trace data",
    "Cannot download data as data collection is not complete",
};
const char* const unknown_profiler_error = "Unknown profiler error";
const char* const invalid_mode =
    "Invalid value for the trace hardware, must be one of :\n0\t  Use default for the type of "
    "XQ.\n1    [ZA-zez default]. Jtag -> Channel output.\n2\t  [ZA-redad only, ZA-redad "
    "default].  Narrow port -> DDR ram.\n3\t  [ZA-redad only].  Narrow port -> DDR ram "
    "(wrapped).\n";
const char* const mode_argument = "SourceDestinationMode";
const char* const no_trigger = "Trigger events are not supported by trace hardware";

constexpr std::uint32_t trace_memory_feature = 2;
constexpr std::uint32_t collection_progress_feature = 6;
constexpr std::uint32_t capture_complete = 3;
// Source/destination modes 1 to 3 and the setting values they stand for.
constexpr std::uint32_t mode_values[] = {0, 4, 0x203e8, 0x303e8};
constexpr int jtag_mode = 1;
constexpr int trace_memory_mode = 2;
// Bounds the index into mode_values, so it has to grow together with that table.
constexpr int highest_mode = 3;
constexpr mode_t directory_mode = 0770;

void Control(TraceCollectionPeer& peer, bool start) {
    CollectionControl control;
    control.start = start;
    // If the peer fails without setting a code, 0 remains and the error reads "No profiler
    // available".
    std::uint32_t error = 0;
    if (!peer.ControlCollection(control, error)) {
        ThrowProfilerError(error);
    }
}

void RequireRealTimeTrace(TraceCollectionPeer& peer) {
    if (!peer.SupportsRealTimeTrace()) {
        ThrowProfilerError(no_profiler_error);
    }
}

void SetFiles(RealTimeTraceConfiguration& configuration, const std::string& rawFile,
              const std::string& processedFile) {
    configuration.SetRawFileName(rawFile);
    configuration.SetProcessedFileName(processedFile);
}

} // namespace

RealTimeTraceConfiguration::~RealTimeTraceConfiguration() = default;

TraceCollectionPeer::~TraceCollectionPeer() = default;

void ThrowProfilerError(std::uint32_t code) {
    const std::uint32_t known = sizeof(profiler_messages) / sizeof(profiler_messages[0]);
    throw ProfilerError(code < known ? profiler_messages[code] : unknown_profiler_error);
}

// Creates the missing parents of a file one level at a time. A failure is not reported here; the
// caller carries on either way.
void EnsureDirectoryOf(const std::string& file) {
    const std::size_t slash = file.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return;
    }
    const std::string directory = file.substr(0, slash);
    struct stat status;
    if (stat(directory.c_str(), &status) == 0) {
        return;
    }
    // The search starts at 1 so that a leading slash yields no empty part. For "/a/b/c.raw" the
    // directory is "/a/b": the first pass makes "/a", and the second finds no more slashes, makes
    // "/a/b" whole and returns.
    for (std::size_t next = directory.find('/', 1);; next = directory.find('/', next + 1)) {
        const std::string part = directory.substr(0, next);
        // EEXIST is expected for the upper levels, which often exist already.
        if (mkdir(part.c_str(), directory_mode) != 0 && errno != EEXIST) {
            return;
        }
        if (next == std::string::npos) {
            return;
        }
    }
}

void StartCollection(TraceCollectionPeer& peer, const std::string& rawFile,
                     const std::string& processedFile, bool trigger, int mode) {
    RequireRealTimeTrace(peer);
    const std::shared_ptr<RealTimeTraceConfiguration> configuration =
        peer.GetRealTimeTraceConfiguration();
    if (!configuration) {
        return;
    }
    const bool traceMemory = peer.QueryFeature(trace_memory_feature) != 0;
    SetFiles(*configuration, rawFile, processedFile);
    if (mode < 0 || mode > highest_mode) {
        throw InvalidArgError(invalid_mode, mode_argument);
    }
    // Mode 0 has to be resolved before the table lookup: with trace memory it becomes 2 (value
    // 0x203e8), otherwise 1 (value 4).
    if (mode == 0) {
        mode = traceMemory ? trace_memory_mode : jtag_mode;
    }
    const std::uint32_t value = mode_values[mode];
    const std::vector<TraceChoice> choices = configuration->SourceDestinationChoices();
    // A mode within range is still refused, with the same error, when this configuration does not
    // offer its value.
    if (std::none_of(choices.begin(), choices.end(),
                     [value](const TraceChoice& choice) { return choice.value == value; })) {
        throw InvalidArgError(invalid_mode, mode_argument);
    }
    configuration->SetSourceDestination(value);
    peer.ApplyRealTimeTraceConfiguration(configuration);
    if (!trigger) {
        Control(peer, true);
        return;
    }
    if (!traceMemory) {
        throw Error(no_trigger);
    }
    TraceSetupWords setup{};
    if (!peer.ReadTraceConfig(setup)) {
        return;
    }
    std::uint32_t state = 0;
    std::uint32_t progress = 0;
    peer.PollTraceCapture(state, progress);
    // In state 2 or 3 words 0 and 3 are first written as 0, and the write below then sets word 3
    // to 1, so the peer gets two writes. State 0 needs only the second. Any other state leaves the
    // setup untouched. The remaining words go back as they were read.
    if (state == 2 || state == 3) {
        setup[0] = 0;
        setup[3] = 0;
        peer.WriteTraceConfig(setup);
    } else if (state != 0) {
        return;
    }
    setup[0] = 0;
    setup[3] = 1;
    peer.WriteTraceConfig(setup);
}

void StopCollection(TraceCollectionPeer& peer, const boost::shared_ptr<zel::progress>& progress) {
    RequireRealTimeTrace(peer);
    Control(peer, false);
    if (peer.QueryFeature(trace_memory_feature) == 0) {
        return;
    }
    std::uint32_t state = 0;
    std::uint32_t captured = 0;
    peer.PollTraceCapture(state, captured);
    // An unfinished capture is no error here: the collection has been stopped and there is simply
    // nothing to download. DownloadCollection throws in the same case.
    if (state != capture_complete) {
        return;
    }
    const std::shared_ptr<RealTimeTraceConfiguration> configuration =
        peer.GetRealTimeTraceConfiguration();
    if (!configuration) {
        return;
    }
    EnsureDirectoryOf(configuration->RawFileName());
    EnsureDirectoryOf(configuration->ProcessedFileName());
    peer.DownloadTraceData(configuration, 0, captured, progress);
}

void DownloadCollection(TraceCollectionPeer& peer, const std::string& rawFile,
                        const std::string& processedFile, std::uint32_t count,
                        const boost::shared_ptr<zel::progress>& progress) {
    RequireRealTimeTrace(peer);
    std::uint32_t state = 0;
    std::uint32_t captured = 0;
    peer.PollTraceCapture(state, captured);
    if (state != capture_complete) {
        ThrowProfilerError(collection_incomplete_error);
    }
    const std::shared_ptr<RealTimeTraceConfiguration> configuration =
        peer.GetRealTimeTraceConfiguration();
    if (!configuration) {
        return;
    }
    SetFiles(*configuration, rawFile, processedFile);
    EnsureDirectoryOf(rawFile);
    EnsureDirectoryOf(processedFile);
    // Takes the last units of the capture: with 1000 captured, a count of 300 downloads 300 from
    // 700, and a count of 5000 downloads all 1000 from 0. Without the minimum, the unsigned
    // subtraction would wrap.
    const std::uint32_t units = std::min(count, captured);
    peer.DownloadTraceData(configuration, captured - units, units, progress);
}

std::uint32_t CollectionProgress(TraceCollectionPeer& peer) {
    RequireRealTimeTrace(peer);
    if (peer.QueryFeature(trace_memory_feature) == 0) {
        return peer.QueryFeature(collection_progress_feature);
    }
    TraceSetupWords setup{};
    // Only the success of this read matters; the words themselves are not used.
    if (!peer.ReadTraceConfig(setup)) {
        ThrowProfilerError(no_profiler_error);
    }
    std::uint32_t state = 0;
    std::uint32_t progress = 0;
    peer.PollTraceCapture(state, progress);
    // States 0 and 1 report 0 whatever progress the peer gave; its number counts only in states 2
    // and 3.
    if (state == 0 || state == 1) {
        return 0;
    }
    if (state == 2 || state == 3) {
        return progress;
    }
    // Always throws, so no return value is needed for the other states.
    ThrowProfilerError(no_profiler_error);
}

} // namespace Scripting
