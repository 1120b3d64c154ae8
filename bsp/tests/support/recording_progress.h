#pragma once

// A progress object for tests of the board support model: it keeps every message it is given
// and can be told to ask the work to stop.

#include "foundation/log/logger.h"

#include <string>
#include <vector>

namespace bsp_testing {

class recording_progress : public zel::progress {
public:
    struct message {
        int level;
        std::string text;
    };

    explicit recording_progress(int threshold = zel::log_level::debug) : threshold_(threshold) {}

    bool should_continue() const override { return !stop_; }
    int level() const override { return threshold_; }
    void set_percentage(double) override {}
    void enable_progress(bool) override {}

    // From now on the work is asked to stop.
    void request_stop() { stop_ = true; }

    const std::vector<message>& messages() const { return messages_; }
    // The texts of the messages at or above level.
    std::vector<std::string> texts(int level = zel::log_level::warning) const;

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        messages_.push_back(message{level, text});
    }

private:
    int threshold_;
    bool stop_ = false;
    std::vector<message> messages_;
};

} // namespace bsp_testing
