#include "protocol/client/command_logger.h"

#include "foundation/text/strings.h"

#include <utility>

namespace Nail {

namespace {
constexpr int info_level = 20;
constexpr int error_level = 40;
} // namespace

template <class Timer>
std::string RealCommandLogger<Timer>::RequestText(const CommandBase& command, int data_limit) {
    return command.Name() + "(" + command.FormatRequest(data_limit) + ")";
}

template <class Timer>
void RealCommandLogger<Timer>::FlushRepeats() {
    if (repeat_count_ != 0) {
        logger_->log(info_level, std::string(),
                     zel::format_text("%08.6f [%s %s] %s -> repeated %d times [%d retries, "
                                      "%08.6fs in all]",
                                      last_reply_time_, identifier_.c_str(), target_.c_str(),
                                      repeat_name_.c_str(), static_cast<int>(repeat_count_),
                                      static_cast<int>(repeat_retries_), repeat_time_));
    }
    repeat_count_ = 0;
    last_reply_time_ = 0;
    repeat_name_.clear();
    repeat_time_ = 0;
}

template <class Timer>
void RealCommandLogger<Timer>::LogRequest(const CommandBase& command, int data_limit) {
    request_time_ = now();
    if (!passes(info_level)) {
        // Only a failure writes the request then, and makes its text from the failing command:
        // no text is made for an exchange that succeeds.
        return;
    }
    std::string request = RequestText(command, data_limit);
    const std::string target = command.TargetText();
    if (request == last_request_ && target == target_) {
        return;
    }
    FlushRepeats();
    last_request_ = std::move(request);
    repeat_name_ = command.Name();
    repeat_count_ = 0;
    last_reply_time_ = 0;
    repeat_time_ = 0;
    last_reply_.clear();
    target_ = target;
    logger_->log(info_level, std::string(),
                 zel::format_text("%08.6f [%s %s] %s", request_time_, identifier_.c_str(),
                                  target_.c_str(), last_request_.c_str()));
}

template <class Timer>
void RealCommandLogger<Timer>::LogReply(const CommandBase& command, unsigned retries,
                                        int data_limit) {
    if (!passes(info_level)) {
        return;
    }
    const double time = now();
    common(time, info_level, retries, command.Name(), "(" + command.FormatReply(data_limit) + ")");
}

template <class Timer>
void RealCommandLogger<Timer>::LogFailure(const CommandBase& command, unsigned retries,
                                          const std::string& message, std::uint32_t error_number,
                                          int data_limit) {
    const std::pair<std::uint16_t, std::uint16_t> key(
        static_cast<std::uint16_t>(error_number & 0xFFFF),
        static_cast<std::uint16_t>(error_number >> 16));
    int level = info_level;
    if (expected_.count(key) == 0) {
        level = error_level;
        if (!passes(info_level)) {
            logger_->log(error_level, std::string(),
                         zel::format_text("%08.6f %s", request_time_,
                                          RequestText(command, data_limit).c_str()));
        }
    }
    const double time = now();
    common(time, level, retries, command.Name(), message);
}

template <class Timer>
void RealCommandLogger<Timer>::common(double time, int level, unsigned retries,
                                      const std::string& name, const std::string& text) {
    const double delta = time - request_time_;
    if (text == last_reply_ && level == info_level) {
        ++repeat_count_;
        repeat_retries_ += retries;
        repeat_time_ += delta;
        last_reply_time_ = time;
        return;
    }
    FlushRepeats();
    logger_->log(level, std::string(),
                 zel::format_text("%08.6f [%s %s] %s -> %s [%d retries, %08.6fs]", time,
                                  identifier_.c_str(), target_.c_str(), name.c_str(), text.c_str(),
                                  static_cast<int>(retries), delta));
    last_reply_ = text;
    repeat_count_ = 0;
    repeat_retries_ = 0;
    repeat_time_ = 0;
    repeat_name_ = name;
    last_reply_time_ = time;
}

template <class Timer>
void RealCommandLogger<Timer>::ExpectError(std::uint32_t error_number) {
    expected_.emplace(static_cast<std::uint16_t>(error_number & 0xFFFF),
                      static_cast<std::uint16_t>(error_number >> 16));
}

template class RealCommandLogger<zel::timer>;
template class RealCommandLogger<fake_timer>;

} // namespace Nail
