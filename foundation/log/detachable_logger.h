#pragma once

// A logger that passes every message on to another until it is detached, and drops every message
// afterwards: for code that may still report after the logger it was handed has gone, such as a
// call into a library that returns long after its caller gave up on it. Its channels are loggers
// of the same kind over the target's channels, detached with it. Safe to use from several threads
// at once; detaching waits for a message being passed on.

#include "foundation/log/logger.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zel {

class detachable_logger : public logger {
public:
    explicit detachable_logger(logger& target);
    detachable_logger(const detachable_logger&) = delete;
    detachable_logger& operator=(const detachable_logger&) = delete;
    ~detachable_logger() override;

    // From now on nothing reaches the target, through this logger or its channels.
    void detach();
    bool attached() const;

    // The target's answers while attached; once detached, no message passes and an operation
    // reporting here is told to stop.
    int level() const override;
    bool should_continue() const override;
    logger& channel(const std::string& name) override;
    void flush() override;

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override;

private:
    struct link;
    detachable_logger(std::shared_ptr<link> shared, logger& target);

    std::shared_ptr<link> link_;
    logger& target_;
    std::map<std::string, std::unique_ptr<detachable_logger>> channels_;
};

} // namespace zel
