#include "cores/mips/model/pdtrace_capture.h"

#include "foundation/base/exceptions.h"

#include <utility>

namespace {

[[noreturn]] void refuse() {
    exceptions::raise_category_error(exceptions::code::not_available, core_text::not_supported);
}

} // namespace

pdtrace_capture::pdtrace_capture(std::uint32_t soc, std::uint32_t core_number, core& owner,
                                 std::shared_ptr<target_comms> comms, std::uint8_t tap_description)
    : soc_(soc), core_number_(core_number), owner_(owner), comms_(std::move(comms)),
      tap_description_(tap_description) {
    static_cast<void>(soc_);
    static_cast<void>(core_number_);
    static_cast<void>(owner_);
    static_cast<void>(tap_description_);
}

std::uint32_t pdtrace_capture::configure_trace(std::uint32_t, std::uint32_t, std::uint32_t,
                                               std::uint32_t, std::uint64_t) {
    refuse();
}

void pdtrace_capture::poll_trace(trace_poll_result&) {
    refuse();
}

void pdtrace_capture::imtr_count(std::uint64_t, imtr_count_result&) {
    refuse();
}

void pdtrace_capture::monitor_trace_data() {}
