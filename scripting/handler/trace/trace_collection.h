#pragma once

// Collection of real-time trace through a thread's profiler: starting and stopping it, with or
// without a trigger of the probe's trace capture, downloading what was captured into the trace
// files of the profiler's trace configuration, and the progress of a collection. Failures of the
// profiler are ProfilerError.

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel {
class progress;
}

namespace Scripting {

// One choice of the source/destination setting.
struct TraceChoice {
    std::string name;
    std::uint32_t value = 0;
    std::uint32_t second = 0;
};

// The part of a real-time trace configuration a collection sets: its files and where the trace
// data goes.
class RealTimeTraceConfiguration {
public:
    virtual ~RealTimeTraceConfiguration();
    virtual void SetRawFileName(const std::string& file) = 0;
    virtual std::string RawFileName() const = 0;
    virtual void SetProcessedFileName(const std::string& file) = 0;
    virtual std::string ProcessedFileName() const = 0;
    virtual std::uint32_t SourceDestination() const = 0;
    virtual void SetSourceDestination(std::uint32_t value) = 0;
    virtual std::vector<TraceChoice> SourceDestinationChoices() const = 0;
};

// The probe's trace capture setup words.
using TraceSetupWords = std::array<std::uint32_t, 6>;

struct CollectionControl {
    bool start = false;
    std::uint32_t profileType = 9;
    std::array<std::uint32_t, 3> reserved{};
};

// What a collection asks of the thread's profiler and of the probe's trace capture.
class TraceCollectionPeer {
public:
    virtual ~TraceCollectionPeer();
    virtual bool SupportsRealTimeTrace() = 0;
    // The answer to a numbered feature query; 0 when the feature does not hold.
    virtual std::uint32_t QueryFeature(std::uint32_t feature) = 0;
    // Empty when the profiler has no trace configuration.
    virtual std::shared_ptr<RealTimeTraceConfiguration> GetRealTimeTraceConfiguration() = 0;
    virtual void ApplyRealTimeTraceConfiguration(
        const std::shared_ptr<RealTimeTraceConfiguration>& configuration) = 0;
    // False with a profiler error code when the profiler refused.
    virtual bool ControlCollection(const CollectionControl& control, std::uint32_t& error) = 0;
    // The capture state (0xFFFFFFFF when the poll failed) and the captured amount.
    virtual void PollTraceCapture(std::uint32_t& state, std::uint32_t& progress) = 0;
    virtual void DownloadTraceData(const std::shared_ptr<RealTimeTraceConfiguration>& configuration,
                                   std::uint32_t first, std::uint32_t count,
                                   const boost::shared_ptr<zel::progress>& progress) = 0;
    virtual bool ReadTraceConfig(TraceSetupWords& words) = 0;
    virtual bool WriteTraceConfig(const TraceSetupWords& words) = 0;
};

// Profiler error codes.
enum ProfilerErrorCode : std::uint32_t {
    no_profiler_error = 0,
    start_failed_error = 1,
    stop_failed_error = 2,
    invalid_source_destination_error = 3,
    no_raw_file_error = 4,
    collection_incomplete_error = 5,
};

[[noreturn]] void ThrowProfilerError(std::uint32_t code);

// Creates the directory of the file name and its missing parents (rwxrwx---); a name without a
// directory needs none. Whether that worked shows when the file is written.
void EnsureDirectoryOf(const std::string& file);

void StartCollection(TraceCollectionPeer& peer, const std::string& rawFile,
                     const std::string& processedFile, bool trigger, int mode);
void StopCollection(TraceCollectionPeer& peer, const boost::shared_ptr<zel::progress>& progress);
// Downloads the last count units captured.
void DownloadCollection(TraceCollectionPeer& peer, const std::string& rawFile,
                        const std::string& processedFile, std::uint32_t count,
                        const boost::shared_ptr<zel::progress>& progress);
std::uint32_t CollectionProgress(TraceCollectionPeer& peer);

} // namespace Scripting
