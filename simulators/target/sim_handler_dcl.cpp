#include "simulators/target/sim_handler.h"

#include "probe_server/server_exception.h"

namespace simulator {

namespace {

[[noreturn]] void not_available() {
    exceptions::raise_category_error(exceptions::code::not_available, "Command not available");
}

} // namespace

void sim_handler::dcl_setup_command_list(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::dcl_run_now(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::dcl_remove_command_list(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::dcl_attach_command_list(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::dcl_detach_command_list(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::dcl_setup_timed_event(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::dcl_remove_event(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::dcl_flush_all(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::on_execute_instruction(const std::string&) {}

void sim_handler::run_list(std::uint32_t, std::uint32_t, std::uint32_t) {
    not_available();
}

void sim_handler::run_timed_event(std::uint32_t) {}

} // namespace simulator
