#pragma once

// The collector that a profiler target with a trace mechanism installs on its target: it
// writes trace data to a file on a thread of its own while its collecting flag is set. Others
// (a program load) pause it for a while and resume it afterwards.

#include <cstdint>
#include <mutex>

class CTraceDataCollector {
public:
    CTraceDataCollector() = default;
    CTraceDataCollector(const CTraceDataCollector&) = delete;
    CTraceDataCollector& operator=(const CTraceDataCollector&) = delete;
    virtual ~CTraceDataCollector() = default;

    // Whether the collector is collecting, with the bytes written since the last resume.
    virtual bool IsCollecting(std::uint64_t& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes = bytes_;
        return collecting_;
    }
    // The collector's thread writes nothing until the next resume.
    virtual void Pause() {
        std::lock_guard<std::mutex> lock(mutex_);
        collecting_ = false;
    }
    // The byte count starts again at 0 and collection goes on.
    virtual void Resume() {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ = 0;
        collecting_ = true;
    }
    // The collector's thread counts what it wrote, while collecting.
    void AddBytes(std::uint64_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (collecting_)
            bytes_ += bytes;
    }

private:
    std::mutex mutex_;
    bool collecting_ = false;
    std::uint64_t bytes_ = 0;
};
