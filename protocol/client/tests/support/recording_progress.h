#pragma once

// A progress that keeps what it is told: the log lines, the last percentage, and whether the
// operation should go on (the test decides). Callers on several threads may share one: what it
// records is kept under a lock, and read by the test once they have finished.

#include "foundation/log/logger.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class recording_progress : public zel::progress {
public:
    bool should_continue() const override { return go_on; }
    int level() const override { return threshold; }
    void set_percentage(double value) override {
        const std::lock_guard<std::mutex> hold(lock_);
        percent = value;
        percentages.push_back(value);
    }
    void enable_progress(bool) override {}

    bool go_on = true;
    int threshold = zel::log_level::debug;
    double percent = -1;
    std::vector<double> percentages;
    std::vector<std::pair<int, std::string>> lines;

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        const std::lock_guard<std::mutex> hold(lock_);
        lines.emplace_back(level, text);
    }

private:
    std::mutex lock_;
};

} // namespace test_support
