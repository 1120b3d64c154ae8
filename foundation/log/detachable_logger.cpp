#include "foundation/log/detachable_logger.h"

#include <limits>

namespace zel {

// What a logger and its channels share: whether they still reach their targets. The lock is held
// while a message or question is passed on, so that detaching waits for it; it also guards the
// channel lists.
struct detachable_logger::link {
    std::recursive_mutex mutex;
    bool attached = true;
};

detachable_logger::detachable_logger(logger& target)
    : detachable_logger(std::make_shared<link>(), target) {}

detachable_logger::detachable_logger(std::shared_ptr<link> shared, logger& target)
    : link_(std::move(shared)), target_(target) {}

detachable_logger::~detachable_logger() = default;

void detachable_logger::detach() {
    std::lock_guard<std::recursive_mutex> lock(link_->mutex);
    link_->attached = false;
}

bool detachable_logger::attached() const {
    std::lock_guard<std::recursive_mutex> lock(link_->mutex);
    return link_->attached;
}

int detachable_logger::level() const {
    std::lock_guard<std::recursive_mutex> lock(link_->mutex);
    return link_->attached ? target_.level() : std::numeric_limits<int>::max();
}

bool detachable_logger::should_continue() const {
    std::lock_guard<std::recursive_mutex> lock(link_->mutex);
    return link_->attached && target_.should_continue();
}

logger& detachable_logger::channel(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(link_->mutex);
    auto found = channels_.find(name);
    if (found == channels_.end()) {
        // A channel asked for once detached reaches nothing, so it stands on this logger's target
        // without asking it for anything.
        logger& target = link_->attached ? target_.channel(name) : target_;
        found =
            channels_
                .emplace(name,
                         std::unique_ptr<detachable_logger>(new detachable_logger(link_, target)))
                .first;
    }
    return *found->second;
}

void detachable_logger::flush() {
    std::lock_guard<std::recursive_mutex> lock(link_->mutex);
    if (link_->attached) {
        target_.flush();
    }
}

void detachable_logger::do_log(int level, const std::string& tag, const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(link_->mutex);
    if (link_->attached) {
        // The target applies its own threshold.
        target_.log(level, tag, text);
    }
}

} // namespace zel
