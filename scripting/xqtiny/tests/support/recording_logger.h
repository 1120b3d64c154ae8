#pragma once

// A logger for the XQtiny tests that keeps every line that reaches it, with its level.

#include "foundation/log/logger.h"

#include <string>
#include <utility>
#include <vector>

namespace xqtiny_test {

class RecordingLogger : public zel::logger {
public:
    std::vector<std::pair<int, std::string>> lines;

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        lines.emplace_back(level, text);
    }
};

} // namespace xqtiny_test
