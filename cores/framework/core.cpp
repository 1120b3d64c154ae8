#include "cores/framework/core.h"

#include "foundation/base/exceptions.h"

namespace core_text {
const char* const not_supported = "command not supported";
const char* const no_channel = "No Channel on Dummy Cores";
} // namespace core_text

namespace {

[[noreturn]] void refuse() {
    exceptions::raise_category_error(exceptions::code::not_available, core_text::not_supported);
}

} // namespace

core::~core() = default;

bool dcl_incapable_core::dcl_setup_command_list(std::uint32_t, std::uint32_t,
                                                const std::vector<std::uint32_t>&, std::uint32_t&) {
    refuse();
}

bool dcl_incapable_core::dcl_remove_command_list(std::uint32_t, std::uint32_t, std::uint32_t) {
    refuse();
}

bool dcl_incapable_core::dcl_attach_command_list(std::uint32_t, std::uint32_t, std::uint32_t,
                                                 std::int32_t) {
    refuse();
}

bool dcl_incapable_core::dcl_detach_command_list(std::uint32_t, std::uint32_t, std::uint32_t,
                                                 std::int32_t) {
    refuse();
}

std::uint32_t dcl_incapable_core::dcl_flush_all(std::uint32_t, std::uint32_t dcl_version,
                                                timer_event_list&) {
    return dcl_version;
}

bool dcl_incapable_core::dcl_remove_event(std::uint32_t, std::uint32_t, std::int32_t) {
    refuse();
}

bool dcl_incapable_core::dcl_setup_timed_event(std::uint32_t, std::uint32_t, std::uint32_t,
                                               std::uint32_t, std::int32_t&, timer_event_list&) {
    refuse();
}

bool dcl_incapable_core::dcl_run_periodic(std::int32_t) {
    return true;
}

integer_variant dcl_incapable_core::dcl_run(std::uint32_t, std::uint32_t, std::int32_t) {
    refuse();
}
