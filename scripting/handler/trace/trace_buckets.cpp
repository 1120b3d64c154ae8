/*
 * Merges one thread's task switches into runs, with bucket numbers taken in 128-bit integer
 * arithmetic. MergeTaskRuns feeds a TaskRunMerger until Add returns false, then collects the runs
 * from Finish. Each switch ends the interval that the previous one began, so record order matters.
 */
#include "scripting/handler/trace/trace_buckets.h"

#include <utility>

namespace Scripting {

namespace {

using Wide = unsigned __int128;

} // namespace

std::uint64_t BucketBoundary(std::uint64_t start, std::uint64_t end, std::uint32_t i,
                             std::uint32_t buckets) {
    if (buckets == 0) {
        return start;
    }
    // Division rounds down: for [100, 110) in 4 buckets, boundary 1 is 100 + 10 * 1 / 4 = 102 and
    // boundary 4 is exactly 110.
    return start + static_cast<std::uint64_t>(static_cast<Wide>(end - start) * i / buckets);
}

std::uint64_t BucketOf(std::uint64_t value, std::uint64_t start, std::uint64_t end,
                       std::uint32_t buckets) {
    if (value == start || end == start) {
        return 0;
    }
    return static_cast<std::uint64_t>(static_cast<Wide>(value - start) * buckets / (end - start));
}

TaskRunMerger::TaskRunMerger(std::uint64_t start, std::uint64_t end, std::uint32_t buckets)
    : start_(start), end_(end), buckets_(buckets) {}

bool TaskRunMerger::Add(const TaskSwitch& taskSwitch) {
    // An empty range holds no value, so no run.
    if (end_ <= start_) {
        return false;
    }
    const std::uint64_t value = taskSwitch.value;
    // The first switch has no predecessor to begin a run from, so it only sets previous_.
    if (!seen_) {
        seen_ = true;
        previous_ = value;
        return true;
    }
    // Tests the previous value, not this one: the switch that crosses the end still counts, and
    // its run may reach past end_.
    if (previous_ >= end_) {
        return false;
    }
    if (value < start_) {
        previous_ = value;
        return true;
    }
    const std::uint64_t bucket = BucketOf(value, start_, end_, buckets_);
    const auto found = open_.find(taskSwitch.task);
    // With [0, 100) in 10 buckets, one task's switches at 0, 5, 15 and 35 open a run 0 to 5,
    // stretch it to 15 (bucket 1), then close it, as bucket 3 exceeds 1 + 1; the next run is 15 to
    // 35.
    if (found != open_.end() && bucket <= found->second.bucket + 1) {
        found->second.last = value;
        found->second.bucket = bucket;
    } else if (found != open_.end()) {
        runs_.push_back({taskSwitch.task, found->second.first, found->second.last});
        found->second = {previous_, value, bucket};
    } else {
        open_.emplace(taskSwitch.task, OpenRun{previous_, value, bucket});
    }
    previous_ = value;
    return true;
}

std::vector<TaskRun> TaskRunMerger::Finish() {
    std::vector<TaskRun> runs = std::move(runs_);
    for (const auto& run : open_) {
        runs.push_back({run.first, run.second.first, run.second.last});
    }
    runs_.clear();
    open_.clear();
    return runs;
}

std::vector<TaskRun> MergeTaskRuns(const std::vector<TaskSwitch>& switches, std::uint64_t start,
                                   std::uint64_t end, std::uint32_t buckets) {
    TaskRunMerger merger(start, end, buckets);
    for (const TaskSwitch& taskSwitch : switches) {
        if (!merger.Add(taskSwitch)) {
            break;
        }
    }
    return merger.Finish();
}

} // namespace Scripting
