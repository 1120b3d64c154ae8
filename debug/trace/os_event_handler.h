#pragma once

// The decoder an operating system's events in a MIPS real-time trace go through: the engine that
// loads a trace hands it each user trace sample and drops those it consumes.

#include "debug/trace/mips_trace_sample.h"

#include <cstdint>
#include <string>

class OSEventHandler {
public:
    // What a data word that completed an event reports: code 0 when the event reports nothing.
    struct Completed {
        std::uint32_t code = 0;
        std::uint64_t value = 0;
        std::uint64_t frame = ~std::uint64_t{0};
    };

    OSEventHandler() = default;
    OSEventHandler(const OSEventHandler&) = delete;
    OSEventHandler& operator=(const OSEventHandler&) = delete;

    // Forgets every event of every thread.
    virtual void Reset() = 0;
    // True when the engine keeps the sample, false when the decoder consumed it.
    virtual bool Decode(std::uint32_t thread, const MipsTraceSample& sample,
                        Completed& completed) = 0;
    // The text of the complete event the sample started; empty for any other sample.
    virtual std::string Describe(std::uint32_t thread, const MipsTraceSample& sample) const = 0;
    virtual ~OSEventHandler();
};
