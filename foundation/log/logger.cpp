/*
 * Filters messages by the virtual threshold before handing them to do_log, and supplies permissive
 * defaults so that a plain sink has to implement only do_log.
 */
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

bin_progress::~bin_progress() = default;

null_progress::~null_progress() = default;

} // namespace zel
