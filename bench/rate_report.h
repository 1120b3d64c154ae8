#pragma once

// What every benchmark's summary uses: a console reporter that keeps each figure's rate
// (items per second) for the summary printed after the runs, the median and best of those rates,
// and the benchmarks' own path flags, taken off the command line before Google Benchmark sees it.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace xq_bench {

// The items-per-second figure of every reported run (each repetition), and the median that
// Google Benchmark reports over repetitions, by benchmark name.
inline std::map<std::string, std::vector<double>> rates;
inline std::map<std::string, double> median_rates;

// The console report, keeping each run's rate for the summary.
class rate_keeper : public benchmark::ConsoleReporter {
public:
    rate_keeper() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto rate = run.counters.find("items_per_second");
            if (run.error_occurred || rate == run.counters.end()) {
                continue;
            }
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration) {
                rates[name].push_back(rate->second.value);
            } else if (run.aggregate_name == "median") {
                median_rates[name] = rate->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// A figure's rate: the reported median, or the median of its runs.
inline std::optional<double> measured_rate(const std::string& figure) {
    if (const auto median = median_rates.find(figure); median != median_rates.end()) {
        return median->second;
    }
    const auto found = rates.find(figure);
    if (found == rates.end() || found->second.empty()) {
        return std::nullopt;
    }
    std::vector<double> kept = found->second;
    std::sort(kept.begin(), kept.end());
    return kept[kept.size() / 2];
}

// A figure's best run (the highest rate): on a busy machine the closest to the cost of the
// operation itself.
inline std::optional<double> best_rate(const std::string& figure) {
    const auto found = rates.find(figure);
    if (found == rates.end() || found->second.empty()) {
        return std::nullopt;
    }
    return *std::max_element(found->second.begin(), found->second.end());
}

// "--flag=value": true with the value in path when the argument is that flag.
inline bool take_path_argument(const char* argument, const char* flag, std::string& path) {
    const std::size_t length = std::strlen(flag);
    if (std::strncmp(argument, flag, length) != 0) {
        return false;
    }
    path = argument + length;
    return true;
}

} // namespace xq_bench
