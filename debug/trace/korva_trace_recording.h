#pragma once

// A Korva real-time trace held whole as it was recorded: the event packets' counters in a
// performance counter store, and per hardware thread its samples, task records and tasks. The
// real-time trace object of a Korva target reads it through a trace event store over it when the
// target's comms hold one themselves, as the demonstration comms do.

#include "debug/trace/korva_performance_counter_store.h"

#include <cstdint>
#include <string>
#include <vector>

struct KorvaRecordedSample {
    // The event packet the sample lies in and the packet's index in the whole trace.
    std::uint32_t packet = 0;
    std::uint64_t packetIndex = 0;
    // The sample's kind code (1 to 24).
    std::uint32_t kind = 0;
    bool hasProgramCounter = false;
    std::uint32_t programCounter = 0;
    std::string description;
};

// A record of the samples [firstSample, endSample): its kind word, the task it names and the
// packet it starts in.
struct KorvaRecordedTaskRecord {
    std::uint32_t firstSample = 0;
    std::uint32_t endSample = 0;
    std::int32_t task = 0;
    std::uint32_t kindWord = 0;
    std::uint32_t packet = 0;
};

struct KorvaRecordedTask {
    std::string name;
    bool nameKnown = false;
    std::int32_t identifier = 0;
};

struct KorvaRecordedThread {
    std::uint32_t number = 0;
    // 1: identifiers with 0 the idle task; 2: tasks are processes.
    int operatingSystemKind = 1;
    std::uint32_t traceControlWord = 0;
    std::int32_t lowestLevel = 0;
    std::int32_t highestLevel = 0;
    std::vector<KorvaRecordedSample> samples;
    std::vector<KorvaRecordedTaskRecord> records;
    std::vector<KorvaRecordedTask> tasks;
};

struct KorvaTraceRecording {
    // The message of a load, with the file's name in place of its %s: a recording is not
    // replaced by a file.
    std::string loadMessageFormat;
    // The counters of event packet p are those of the store's sample p.
    KorvaPerformanceCounterStore counters;
    // In ascending thread number.
    std::vector<KorvaRecordedThread> threads;
};
