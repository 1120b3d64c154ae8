#include "cores/quv/texecution_quv.h"

#include "foundation/log/server_log.h"

namespace quv {

namespace {
constexpr std::uint32_t pc_index = 32;
} // namespace

texecution_quv::texecution_quv(const treg_base& block, target_comms_korva& comms, int log_core,
                               int log_soc, tap* jtag)
    : block_(block), bus_(comms, jtag), log_core_(log_core), log_soc_(log_soc) {}

std::uint32_t texecution_quv::read_status() {
    std::uint32_t value = 0;
    return bus_.read(at(jov_register::control), value) ? value : 0u;
}

bool texecution_quv::is_halted() {
    if (state == run_state::halted_reason_0 || state == run_state::halted || state == 4) {
        return true;
    }
    return (read_status() & jov_control::running) == 0;
}

bool texecution_quv::halt_execution() {
    if ((read_status() & jov_control::running) == 0) {
        return true;
    }
    log_message(log_soc_, log_core_, server_log_level::debug, "halt_execution",
                "texecution_quv::halt_execution\n");
    return bus_.write(at(jov_register::control), 0);
}

bool texecution_quv::halt() {
    if (!halt_execution()) {
        return false;
    }
    state = run_state::halted;
    return true;
}

bool texecution_quv::start_execution(std::uint32_t count) {
    const char* source = "start_execution";
    log_message(log_soc_, log_core_, server_log_level::debug, source,
                "texecution_quv::start_execution\n");
    if (code_written) {
        std::uint32_t pc = 0;
        if (!read_pc(pc) || !write_pc(pc)) {
            return false;
        }
        code_written = false;
    }
    if (count == 0) {
        log_message(log_soc_, log_core_, server_log_level::debug, source,
                    "texecution_quv::start_execution - run\n");
        return bus_.write(at(jov_register::control), jov_control::running);
    }
    log_message(log_soc_, log_core_, server_log_level::debug, source,
                "texecution_quv::start_execution - do_single_step\n");
    if (!set_debug_access(true)) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!bus_.write(at(jov_register::single_step), 1)) {
            return false;
        }
    }
    return true;
}

bool texecution_quv::resume(std::uint32_t count) {
    if (!start_execution(count)) {
        return false;
    }
    if (count == 0) {
        state = run_state::running;
    }
    return true;
}

bool texecution_quv::read_pc(std::uint32_t& value) {
    jov_batch batch(bus_);
    batch.write(at(jov_register::index_c), pc_index);
    batch.read(at(jov_register::data_c), value);
    return batch.run();
}

bool texecution_quv::write_pc(std::uint32_t value) {
    return bus_.write_list(
        {{at(jov_register::index_c), pc_index}, {at(jov_register::data_c), value}});
}

bool texecution_quv::set_debug_access(bool on) {
    const std::uint32_t v = on ? 1u : 0u;
    if (!bus_.write_list({{at(jov_register::debug_enable), v},
                          {at(jov_register::reg_rd_enable), v},
                          {at(jov_register::reg_wr_enable), v}})) {
        return false;
    }
    debug_access = on;
    return true;
}

} // namespace quv
