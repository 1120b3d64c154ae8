#pragma once

// The real-time trace event history of one Korva core: the raw trace of a capture
// configuration processed into per-thread packets, context events, extra words and thread
// tables, kept in the cache directory beside the raw file.

#include "debug/targets/stpid.h"
#include "debug/trace/korva_event_history.h"
#include "debug/trace/real_time_trace_configuration.h"

#include <cstdint>
#include <memory>
#include <string>

class CGenericTarget;
class CGlobalTarget;
class CProgress;

class CRealTimeTraceEvents {
public:
    CRealTimeTraceEvents(CGlobalTarget& registry, const STPIDCore& core);
    // The history of a raw file alone, as a profiler processes one: no registry, so no target
    // and no symbols (the event lines are empty).
    explicit CRealTimeTraceEvents(const STPIDCore& core);
    virtual ~CRealTimeTraceEvents();
    CRealTimeTraceEvents(const CRealTimeTraceEvents&) = delete;
    CRealTimeTraceEvents& operator=(const CRealTimeTraceEvents&) = delete;

    // Null for a history made without one.
    CGlobalTarget* registry() const { return registry_; }
    const STPIDCore& core() const { return core_; }
    // The registry's target of the core; null when none is registered or there is no registry.
    CGenericTarget* Target() const;

    // Takes the holder's configuration (or makes one for the raw trace path), opens its raw
    // data when none is open and processes it. False, with the error text, when the raw data
    // cannot be loaded; a failing or cancelled build throws std::runtime_error.
    bool LoadAndProcess(std::unique_ptr<CRealTimeTraceConfiguration>& holder, CProgress* progress,
                        int firstPercent, int lastPercent, std::string& error,
                        bool warnWithoutSymbols);
    // Reopens or rebuilds the history of the configuration's open raw data; true.
    bool ProcessEventData(CRealTimeTraceConfiguration& configuration, CProgress* progress,
                          int firstPercent, int lastPercent, std::string& error,
                          bool warnWithoutSymbols);
    void Reset();

    const std::string& RawTracePath() const { return rawPath_; }
    void SetRawTracePath(const std::string& path) { rawPath_ = path; }
    bool FirstSetting() const { return history_.firstSetting; }
    void SetFirstSetting(bool value) { history_.firstSetting = value; }
    const KorvaTraceRegisterSnapshot& TraceRegisters() const { return history_.registers; }
    std::uint32_t Metric() const { return history_.Metric(); }
    KorvaEventHistory& History() { return history_; }
    // Whether the last processing reopened the stored history.
    bool Reused() const { return reused_; }

private:
    CGlobalTarget* registry_;
    STPIDCore core_;
    std::string rawPath_;
    bool symbolLookup_ = true;
    bool reused_ = false;
    KorvaEventHistory history_;
};
