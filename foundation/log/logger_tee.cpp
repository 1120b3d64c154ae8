/*
 * Fans each message out to a set of borrowed loggers and mirrors the membership in child tees, one
 * per channel name, built from the current members on first request and updated by add and remove.
 */
#include "foundation/log/logger_tee.h"

#include <algorithm>

namespace zel {

logger_tee::logger_tee() = default;

logger_tee::~logger_tee() = default;

void logger_tee::do_log(int level, const std::string& tag, const std::string& text) {
    for (logger* member : members_) {
        member->log(level, tag, text);
    }
}

int logger_tee::level() const {
    // Starting at 40 lets errors through log() even when each member's threshold is 100; the
    // member then refuses them itself.
    int lowest = log_level::error;
    for (const logger* member : members_) {
        lowest = std::min(lowest, member->level());
    }
    return lowest;
}

logger& logger_tee::channel(const std::string& name) {
    auto it = channels_.find(name);
    if (it == channels_.end()) {
        auto child = std::make_shared<logger_tee>();
        for (logger* member : members_) {
            child->add(member->channel(name));
        }
        it = channels_.emplace(name, std::move(child)).first;
    }
    return *it->second;
}

void logger_tee::add(logger& l) {
    members_.insert(&l);
    for (auto& [name, child] : channels_) {
        child->add(l.channel(name));
    }
}

void logger_tee::remove(logger& l) {
    // A stranger's channels may be shared with members; leave them alone.
    if (members_.count(&l) == 0) {
        return;
    }
    // This asks l for its channels, so l must still be alive when it is removed.
    for (auto& [name, child] : channels_) {
        child->remove(l.channel(name));
    }
    members_.erase(&l);
}

} // namespace zel
