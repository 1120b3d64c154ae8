#include "cores/framework/dcl/context.h"

#include "cores/framework/dcl/exception.h"
#include "foundation/settings/time_spec.h"

#include <utility>

namespace dcl {

const char* const channel_out_of_range_text = "channel out of range\n";

namespace {

const char* const too_many_locals_text =
    "No more than 0xffff local variables allowed in this implementation";
const char* const time_limit_text = "Command list ran for longer than ";

void check_local_index(std::uint32_t index) {
    if (index > context::max_local_index) {
        fail<exception_codes::too_many_locals>(too_many_locals_text);
    }
}

std::shared_ptr<channel> checked(std::shared_ptr<channel> ch) {
    if (!ch) {
        fail<exception_codes::channel_out_of_range>(channel_out_of_range_text);
    }
    return ch;
}

} // namespace

context::context(std::unique_ptr<dcl::target> target, std::unique_ptr<channel_creator> channels,
                 std::int32_t thread, attach_map& attachments, clock now)
    : target_(std::move(target)), channels_(std::move(channels)), attachments_(attachments),
      now_(now ? std::move(now) : clock(&zel::monotonic_microseconds)), current_thread_(thread),
      initial_thread_(thread), created_us_(now_()) {}

void context::set_flags(std::uint64_t result, std::uint32_t width) {
    flags_.z = result == 0;
    flags_.n = (result >> 63) != 0;
    const auto as_signed = static_cast<std::int64_t>(result);
    switch (width) {
    case 1:
        flags_.c = result > 0xFFu;
        flags_.v = as_signed < -128 || as_signed > 127;
        break;
    case 2:
        flags_.c = result > 0xFFFFu;
        flags_.v = as_signed < -32768 || as_signed > 32767;
        break;
    case 4:
        flags_.c = result > 0xFFFFFFFFu;
        flags_.v = as_signed < -2147483648LL || as_signed > 2147483647LL;
        break;
    default:
        flags_.c = false;
        flags_.v = false;
        break;
    }
}

integer_variant context::read_local(std::uint32_t index) const {
    check_local_index(index);
    if (index >= locals_.size() || !locals_[index].valid()) {
        return integer_variant(std::uint32_t{0});
    }
    return locals_[index];
}

void context::write_local(std::uint32_t index, const integer_variant& value) {
    check_local_index(index);
    if (index >= locals_.size()) {
        locals_.resize(std::size_t{index} + 1);
    }
    locals_[index] = value;
}

void context::attach(std::uint32_t event, std::uint32_t list) {
    attachments_[event].insert(list);
}

void context::detach(std::uint32_t event, std::uint32_t list) {
    attachments_[event].erase(list);
}

std::shared_ptr<channel> context::get_host_channel(std::int32_t number) {
    return checked(channels_->create_host_channel(number));
}

std::shared_ptr<channel> context::get_target_channel(std::int32_t number) {
    return checked(channels_->create_target_channel(number));
}

std::uint64_t context::elapsed_us() const {
    return now_() - created_us_;
}

void context::begin_run(std::uint32_t list_id, std::uint32_t event_id,
                        std::uint64_t time_limit_us) {
    program_counter_ = 0;
    current_thread_ = initial_thread_;
    list_id_ = list_id;
    event_id_ = event_id;
    run_limit_us_ = time_limit_us;
    if (time_limit_us != no_time_limit) {
        run_start_us_ = now_();
    }
}

void context::check_time_limit() const {
    if (run_limit_us_ == no_time_limit) {
        return;
    }
    if (now_() - run_start_us_ >= run_limit_us_) {
        fail<exception_codes::time_limit>(time_limit_text +
                                          zel::format_time(zel::time(run_limit_us_)));
    }
}

} // namespace dcl
