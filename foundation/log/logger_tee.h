#pragma once

// Hands each message to several loggers, each applying its own threshold, and keeps one child
// tee per named channel that reaches the members' channels of that name. The tee does not own
// its members. It has no lock: change its members only while nobody logs through it.

#include "foundation/log/logger.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace zel {

class logger_tee : public logger {
public:
    logger_tee();
    logger_tee(const logger_tee&) = delete;
    logger_tee& operator=(const logger_tee&) = delete;
    ~logger_tee() override;

    // The lowest threshold of the members, never above 40; 40 when there are none.
    int level() const override;
    // The child tee of that name, created on first request and the same object afterwards.
    logger& channel(const std::string& name) override;

    // Makes l a member (once, however often it is added) and adds l's channels to the
    // existing channels of the same names.
    void add(logger& l);
    // The reverse of add; removing a logger that is not a member changes nothing.
    void remove(logger& l);

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override;

private:
    std::set<logger*> members_;
    std::map<std::string, std::shared_ptr<logger_tee>> channels_;
};

} // namespace zel
