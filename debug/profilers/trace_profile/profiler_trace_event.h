#pragma once

// One decoded program-flow event of a traced hardware thread as the profiling engine takes it:
// what happened, at which addresses, in which task and with which counter values.

#include "debug/threads/profiler_call_records.h"

#include <cstdint>

class CProfilerTraceEvent {
public:
    static constexpr std::uint64_t kAbsent = ~std::uint64_t{0};
    static constexpr std::uint32_t kNoTask = 0xFFFFFFFFu;
    static constexpr std::uint32_t kInitialTask = 0xFFFFFFFDu;
    static constexpr std::uint32_t kInterruptTask = 0xFFFFFFFEu;

    enum Kind : std::uint32_t {
        kCall = 0,
        kReturn = 1,
        kInterruptReturn = 2,
        kInterruptEntry = 6,
        kUnknownEntry = 7,
        kSample = 100,
        kTaskUnwind = 126,
        kFinish = 127,
    };

    // As a new event: every field back to its initial value, no counters.
    void Reset() {
        ResetFields();
        counters.clear();
    }
    // The same but for the counters, which stay.
    void ResetFields() {
        source = 0;
        kind = kFinish;
        recordAddress = kAbsent;
        address = kAbsent;
        framePointer = 0;
        returnAddress = kAbsent;
        endMark = 0;
        spare = 0;
        replay = 0;
        valid = 0;
        task = kNoTask;
    }
    void CopyFrom(const CProfilerTraceEvent& other) { *this = other; }
    bool HasAddress() const { return Present(address); }
    bool HasReturnAddress() const { return Present(returnAddress); }
    bool HasRecordAddress() const { return Present(recordAddress); }
    void MakeTerminator();
    std::uint64_t CounterValue(CounterId id) const;
    bool GetCounter(CounterId id, std::uint64_t& out) const;
    bool HasCounter(CounterId id) const { return counters.count(id) != 0; }
    const char* KindName() const;

    std::uint32_t source = 0;
    std::uint32_t kind = kFinish;
    std::uint64_t recordAddress = kAbsent;
    std::uint64_t address = kAbsent;
    std::uint64_t framePointer = 0;
    std::uint64_t returnAddress = kAbsent;
    std::uint32_t endMark = 0;
    ProfilerCounterValues counters;
    std::uint8_t spare = 0;
    std::uint8_t replay = 0;
    std::uint8_t valid = 0;
    std::uint32_t task = kNoTask;

private:
    // Absent only when both halves are all ones.
    static bool Present(std::uint64_t value) {
        return ((value >> 32) & value & 0xFFFFFFFFu) != 0xFFFFFFFFu;
    }
};
