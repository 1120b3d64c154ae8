#include "debug/profilers/trace_profile/profiler_counters.h"

void CounterSummary::Record(std::uint64_t value) {
    total += value;
    if (value > max)
        max = value;
    if (value < min)
        min = value;
}

void CounterSummary::Set(std::uint64_t value) {
    total = max = min = value;
}

void CounterSummary::Set(std::uint64_t newTotal, std::uint64_t newMin, std::uint64_t newMax) {
    total = newTotal;
    min = newMin;
    max = newMax;
}

void CounterAccumulator::Close(std::uint64_t instance) {
    if (instance > max)
        max = instance;
    if (instance < min)
        min = instance;
    pending = 0;
}

std::uint64_t CounterAccumulator::Add(std::uint64_t value, bool partial) {
    total += value;
    if (partial) {
        pending += value;
        return value;
    }
    const std::uint64_t instance = pending + value;
    Close(instance);
    return instance;
}

void CounterAccumulator::Flush() {
    // Nothing pending is no instance at all: a flush never records a call of size 0.
    if (pending != 0)
        Close(pending);
}

void CounterAccumulator::Set(std::uint64_t value) {
    pending = 0;
    total = max = min = value;
}

void CounterAccumulator::Set(std::uint64_t newTotal, std::uint64_t newMin, std::uint64_t newMax) {
    pending = 0;
    total = newTotal;
    min = newMin;
    max = newMax;
}

std::uint64_t ExclusiveCounterTotal(const CounterAccumulatorMap& inclusive,
                                    const CounterTotalMap& callees, CounterId c) {
    const std::uint64_t own = inclusive.CounterTotal(c);
    const std::uint64_t spent = callees.CounterTotal(c);
    return own >= spent ? own - spent : ~std::uint64_t{0};
}

std::uint64_t AverageExclusiveCounterTotal(const CounterAccumulatorMap& inclusive,
                                           const CounterTotalMap& callees, CounterId c) {
    const std::uint64_t exclusive = ExclusiveCounterTotal(inclusive, callees, c);
    const std::uint64_t calls = inclusive.CounterTotal(0);
    return calls != 0 ? exclusive / calls : exclusive;
}
