#pragma once

// A Korva real-time trace held whole as it was recorded: the event packets' counters in a
// performance counter store, and per hardware thread its samples, task records and tasks. The
// real-time trace object of a Korva target reads it through a trace event store over it when the
// target's comms hold one themselves, as the demonstration comms do.

#include "debug/trace/korva_performance_counter_store.h"
#include "debug/trace/korva_trace_records.h"

#include <cstdint>
#include <string>
#include <vector>

struct KorvaRecordedSample {
    KorvaTraceSample sample;
    std::string description;
};

struct KorvaRecordedThread {
    std::uint32_t number = 0;
    // 1: identifiers with 0 the idle task; 2: tasks are processes.
    int operatingSystemKind = 1;
    std::uint32_t traceControlWord = 0;
    std::int32_t lowestLevel = 0;
    std::int32_t highestLevel = 0;
    std::vector<KorvaRecordedSample> samples;
    std::vector<KorvaTraceTaskRecord> records;
    std::vector<KorvaTraceTask> tasks;
};

struct KorvaTraceRecording {
    // The message of a load, with the file's name in place of its %s: a recording is not
    // replaced by a file.
    std::string loadMessageFormat;
    // The counters of event packet p are those of the store's sample p.
    CKorvaPerformanceCounterCache counters;
    // In ascending thread number.
    std::vector<KorvaRecordedThread> threads;
};
