#pragma once

// A logger presented where a progress object is wanted: its messages, threshold and channels are
// the wrapped logger's, and the progress side does nothing (the work always goes on).

#include "foundation/log/logger.h"

#include <string>

namespace zel {

class logger_to_progress : public null_progress {
public:
    explicit logger_to_progress(logger& wrapped) : wrapped_(wrapped) {}

    int level() const override { return wrapped_.level(); }
    logger& channel(const std::string& name) override { return wrapped_.channel(name); }

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        wrapped_.log(level, tag, text);
    }

private:
    logger& wrapped_;
};

} // namespace zel
