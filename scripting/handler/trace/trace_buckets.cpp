#include "scripting/handler/trace/trace_buckets.h"

#include <map>

namespace Scripting {

namespace {

using Wide = unsigned __int128;

struct OpenRun {
    std::uint64_t first;
    std::uint64_t last;
    std::uint64_t bucket;
};

} // namespace

std::uint64_t BucketBoundary(std::uint64_t start, std::uint64_t end, std::uint32_t i,
                             std::uint32_t buckets) {
    if (buckets == 0) {
        return start;
    }
    return start + static_cast<std::uint64_t>(static_cast<Wide>(end - start) * i / buckets);
}

std::uint64_t BucketOf(std::uint64_t value, std::uint64_t start, std::uint64_t end,
                       std::uint32_t buckets) {
    if (value == start || end == start) {
        return 0;
    }
    return static_cast<std::uint64_t>(static_cast<Wide>(value - start) * buckets / (end - start));
}

std::vector<TaskRun> MergeTaskRuns(const std::vector<TaskSwitch>& switches, std::uint64_t start,
                                   std::uint64_t end, std::uint32_t buckets) {
    std::vector<TaskRun> runs;
    if (end <= start) {
        return runs;
    }
    std::map<std::int32_t, OpenRun> open;
    bool seen = false;
    std::uint64_t previous = 0;
    for (const TaskSwitch& taskSwitch : switches) {
        const std::uint64_t value = taskSwitch.value;
        if (!seen) {
            seen = true;
            previous = value;
            continue;
        }
        if (previous >= end) {
            break;
        }
        if (value < start) {
            previous = value;
            continue;
        }
        const std::uint64_t bucket = BucketOf(value, start, end, buckets);
        const auto found = open.find(taskSwitch.task);
        if (found != open.end() && bucket <= found->second.bucket + 1) {
            found->second.last = value;
            found->second.bucket = bucket;
        } else if (found != open.end()) {
            runs.push_back({taskSwitch.task, found->second.first, found->second.last});
            found->second = {previous, value, bucket};
        } else {
            open.emplace(taskSwitch.task, OpenRun{previous, value, bucket});
        }
        previous = value;
    }
    for (const auto& run : open) {
        runs.push_back({run.first, run.second.first, run.second.last});
    }
    return runs;
}

} // namespace Scripting
