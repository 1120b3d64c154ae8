#pragma once

// The records of a decoded Korva real-time trace, per hardware thread: its samples, the task
// records over runs of them, and its tasks.

#include <cstdint>
#include <string>

struct KorvaTraceSample {
    // The event packet the sample lies in and the packet's index in the whole trace.
    std::uint32_t packet = 0;
    std::uint64_t packetIndex = 0;
    // The sample's kind code (1 to 24).
    std::uint32_t kind = 0;
    bool hasProgramCounter = false;
    std::uint32_t programCounter = 0;
};

// A record of the samples [firstSample, endSample): the task it names, its kind word and the
// packet it starts in.
struct KorvaTraceTaskRecord {
    std::uint32_t firstSample = 0;
    std::uint32_t endSample = 0;
    std::int32_t task = 0;
    std::uint32_t kindWord = 0;
    std::uint32_t packet = 0;
};

struct KorvaTraceTask {
    std::string name;
    bool nameKnown = false;
    std::int32_t identifier = 0;
};
