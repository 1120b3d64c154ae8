#include "bsp/model/progress_with_counters.h"

namespace bsp {

ProgressWithCountersAndFilename::ProgressWithCountersAndFilename(zel::progress& inner,
                                                                 const std::string& fileName)
    : inner_(inner), fileName_(fileName) {}

ProgressWithCountersAndFilename::~ProgressWithCountersAndFilename() = default;

bool ProgressWithCountersAndFilename::should_continue() const {
    return inner_.should_continue();
}

int ProgressWithCountersAndFilename::level() const {
    return inner_.level();
}

void ProgressWithCountersAndFilename::set_percentage(double percent) {
    inner_.set_percentage(percent);
}

void ProgressWithCountersAndFilename::enable_progress(bool) {}

void ProgressWithCountersAndFilename::do_log(int level, const std::string& tag,
                                             const std::string& text) {
    if (level < zel::log_level::warning) {
        inner_.log(level, tag, text);
        return;
    }
    if (level >= zel::log_level::error) {
        ++errors_;
    } else {
        ++warnings_;
    }
    inner_.log(level, tag, fileName_ + " " + text);
}

} // namespace bsp
