#pragma once

// The transaction log: one timestamped line per request and per reply or failure of every
// command a device exchanges, with runs of identical exchanges folded into one "repeated" line.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "foundation/log/logger.h"
#include "foundation/os/timer.h"
#include "protocol/client/probe_identifier.h"
#include "protocol/messages/command_base.h"

namespace Nail {

// A clock for reproducible logs: every reading is one microsecond later than the last.
class fake_timer {
public:
    std::uint64_t elapsed() { return ++count_; }

private:
    std::uint64_t count_ = 0;
};

class CommandLogger {
public:
    virtual ~CommandLogger() = default;
    virtual void FlushRepeats() = 0;
    virtual void LogRequest(const CommandBase& command, int data_limit) = 0;
    virtual void LogReply(const CommandBase& command, unsigned retries, int data_limit) = 0;
    virtual void LogFailure(const CommandBase& command, unsigned retries,
                            const std::string& message, std::uint32_t error_number,
                            int data_limit) = 0;
    // The next failure with this error number is expected and logged as information.
    virtual void ExpectError(std::uint32_t error_number) = 0;
    virtual void ClearExpectedErrors() = 0;
};

template <class Timer>
class RealCommandLogger final : public CommandLogger {
public:
    RealCommandLogger(zel::logger& logger, const VrellSerialNum& identifier)
        : logger_(&logger), identifier_(identifier.ToString()) {}

    void FlushRepeats() override;
    void LogRequest(const CommandBase& command, int data_limit) override;
    void LogReply(const CommandBase& command, unsigned retries, int data_limit) override;
    void LogFailure(const CommandBase& command, unsigned retries, const std::string& message,
                    std::uint32_t error_number, int data_limit) override;
    void ExpectError(std::uint32_t error_number) override;
    void ClearExpectedErrors() override { expected_.clear(); }

private:
    double now() { return static_cast<double>(timer_.elapsed()) / 1000000.0; }
    static std::string RequestText(const CommandBase& command, int data_limit);
    bool passes(int level) const { return level >= logger_->level(); }
    void common(double time, int level, unsigned retries, const std::string& name,
                const std::string& text);

    zel::logger* logger_;
    std::string identifier_;
    Timer timer_;
    std::string target_;
    std::string last_request_;
    std::string last_reply_;
    double last_reply_time_ = 0;
    std::string repeat_name_;
    unsigned repeat_count_ = 0;
    double request_time_ = 0;
    double repeat_time_ = 0;
    unsigned repeat_retries_ = 0;
    std::set<std::pair<std::uint16_t, std::uint16_t>> expected_;
};

extern template class RealCommandLogger<zel::timer>;
extern template class RealCommandLogger<fake_timer>;

} // namespace Nail
