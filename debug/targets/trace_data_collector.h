#pragma once

// The collector that a profiler target with a trace mechanism installs on its target: on a
// thread of its own it writes the trace data a source delivers to the raw trace file while it
// captures. Others (a program load) pause it for a while and resume it afterwards; its owner
// stops it before the threads its source reads go.

#include <cstdint>
#include <string>

class CTraceDataCollector {
public:
    CTraceDataCollector() = default;
    CTraceDataCollector(const CTraceDataCollector&) = delete;
    CTraceDataCollector& operator=(const CTraceDataCollector&) = delete;
    virtual ~CTraceDataCollector();

    virtual bool Start() = 0;
    // Never throws, so that an owner can stop its collector from its own destructor, before the
    // thread the source reads goes.
    virtual void Stop() noexcept = 0;
    // The byte count starts again at 0 and capturing goes on.
    virtual void Resume() = 0;
    // The collector's thread writes nothing until the next resume.
    virtual void Pause() = 0;
    // The bytes written since the last Resume; whether the collector is capturing.
    virtual bool GetStatus(std::uint64_t& byteCount) = 0;
    virtual void AppendHeader(const std::string& text) = 0;

    // GetStatus for a 32-bit answer: a count past its range answers the largest value.
    bool GetStatusSaturated(std::int32_t& byteCount);
};
