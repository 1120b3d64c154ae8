#include "foundation/log/logger.h"

namespace zel {

void logger::log(int level, const std::string& tag, const std::string& text) {
    if (level >= this->level()) {
        do_log(level, tag, text);
    }
}

bool logger::should_continue() const {
    return true;
}

int logger::level() const {
    return log_level::info;
}

logger& logger::channel(const std::string&) {
    return *this;
}

void logger::flush() {}

logger::~logger() = default;

progress::~progress() = default;

bool null_progress::should_continue() const {
    return true;
}

int null_progress::level() const {
    return log_level::info;
}

logger& null_progress::channel(const std::string&) {
    return *this;
}

void null_progress::flush() {}

null_progress::~null_progress() = default;

void null_progress::set_percentage(double) {}

void null_progress::enable_progress(bool) {}

void null_progress::do_log(int, const std::string&, const std::string&) {}

} // namespace zel
