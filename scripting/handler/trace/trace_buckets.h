#pragma once

// How a range of metric values is cut into buckets, and how the task switches of one hardware
// thread merge into runs of a task over those buckets. Products of a value span and a bucket
// number are taken at 128 bits, so that wide spans keep their order.

#include <cstdint>
#include <map>
#include <vector>

namespace Scripting {

// Boundary i (0 to buckets) of the range [start, end) cut into that many buckets.
std::uint64_t BucketBoundary(std::uint64_t start, std::uint64_t end, std::uint32_t i,
                             std::uint32_t buckets);
// The bucket of a value at or above start: 0 for start itself, else its share of the range.
std::uint64_t BucketOf(std::uint64_t value, std::uint64_t start, std::uint64_t end,
                       std::uint32_t buckets);

// One task switch of a thread, in record order.
struct TaskSwitch {
    std::int32_t task;
    std::uint64_t value;
};

// The span of a task: from the value of the switch before its first switch to the value of its
// last one.
struct TaskRun {
    std::int32_t task;
    std::uint64_t first;
    std::uint64_t last;

    friend bool operator==(const TaskRun& a, const TaskRun& b) {
        return a.task == b.task && a.first == b.first && a.last == b.last;
    }
};

// Merges the switches of one thread, given in record order, into runs within [start, end).
class TaskRunMerger {
public:
    TaskRunMerger(std::uint64_t start, std::uint64_t end, std::uint32_t buckets);
    // False once the switches are past the range: the rest change nothing.
    bool Add(const TaskSwitch& taskSwitch);
    // The closed runs in the order they closed, then the open ones in ascending task order.
    std::vector<TaskRun> Finish();

private:
    struct OpenRun {
        std::uint64_t first;
        std::uint64_t last;
        std::uint64_t bucket;
    };

    std::uint64_t start_;
    std::uint64_t end_;
    std::uint32_t buckets_;
    bool seen_ = false;
    std::uint64_t previous_ = 0;
    std::map<std::int32_t, OpenRun> open_;
    std::vector<TaskRun> runs_;
};

// The runs of the thread's switches within [start, end): a task's switches merge while they fall
// into the same or the next bucket. Runs that a later switch ends come in that order; the runs
// still open at the end follow in ascending task order. An empty range has no runs.
std::vector<TaskRun> MergeTaskRuns(const std::vector<TaskSwitch>& switches, std::uint64_t start,
                                   std::uint64_t end, std::uint32_t buckets);

} // namespace Scripting
