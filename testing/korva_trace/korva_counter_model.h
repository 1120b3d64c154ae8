#pragma once

// What the performance-counter samples of an event history must be for an encoded stream,
// worked out from the counters' rules apart from the code that keeps them: the eight counters
// summed over the tag records in stream order (the timer widened by six control-word bits when
// GTEXEC bits 25-24 are 2), a new sample whenever a data record the walk reaches finds them
// moved since the newest one, sample 0 all zero. Beside it a scenario whose counters run past
// 2^32 more than once, over four threads.

#include "testing/korva_trace/korva_trace_encoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korva_trace_stand_in {

using CounterValues = std::array<std::uint64_t, 8>;

class CounterModel {
public:
    explicit CounterModel(const Encoder& encoder);

    const std::vector<CounterValues>& Samples() const { return samples_; }
    // The sample current at each record (that of the records before it for a tag record).
    std::size_t SampleOfRecord(std::size_t record) const { return ofRecord_.at(record); }

private:
    std::vector<CounterValues> samples_;
    std::vector<std::size_t> ofRecord_;
};

// GTEXEC selects the wide timer; rounds of tag records of every width between the four
// threads' calls, returns, moves and interrupts, with runs of data records under unchanged
// counters and a timer that passes 2^32 twice.
Encoder CounterRuns(unsigned rounds);

} // namespace korva_trace_stand_in
