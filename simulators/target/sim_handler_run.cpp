#include "simulators/target/sim_handler.h"

#include "probe_server/server_exception.h"

namespace simulator {

namespace {

[[noreturn]] void not_available() {
    exceptions::raise_category_error(exceptions::code::not_available, "Command not available");
}

} // namespace

void sim_handler::stop_thread(target_selector selector) {
    halt_thread(selector.thread, selector.thread_context, true);
}

void sim_handler::idle() {}

void sim_handler::halt_thread(std::uint32_t thread, std::uint16_t thread_context, bool) {
    processor& core = select_processor(thread, thread_context);
    if (!core.is_stopped(thread)) {
        core.halt(thread);
        core.wait_for_stop(thread, 2000);
    }
}

void sim_handler::suspend(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::resume(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::inquiry(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::read_channel(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::write_channel(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::channel_status(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::get_tcs(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

void sim_handler::remote_breakpoint(target_selector, const command_view&, reply_buffer&) {
    not_available();
}

} // namespace simulator
