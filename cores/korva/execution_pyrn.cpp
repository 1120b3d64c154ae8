#include "cores/korva/execution_pyrn.h"

#include "cores/access/target_comms_korva.h"
#include "cores/korva/context_korva.h"
#include "cores/korva/korva_debug_port.h"
#include "foundation/log/server_log.h"

#include <exception>

namespace korva {

namespace {

constexpr std::uint32_t vector_routing = 0x0E000085u;
constexpr std::uint32_t fault0 = 0x0D000024u;
constexpr std::uint32_t fault1 = 0x0D000025u;
constexpr std::uint32_t soft_reset = 0x0E000080u;
constexpr std::uint32_t kick_fault_first = 0x0D000020u;
constexpr std::uint32_t sysc_first = 0x0E000081u;
constexpr std::uint32_t group_words = 6;
constexpr std::uint32_t ct_words = 8;
constexpr std::uint32_t trigger_words = 8;
constexpr std::uint32_t register_base = 0x04800000u;
constexpr std::uint32_t transfer_read = 1u << 16;
constexpr std::uint32_t pc_index = 40;
constexpr std::uint32_t tr_index = 32;
constexpr std::uint32_t memory_fault_bits = 0xC00u;
constexpr std::uint32_t memory_fault_seen = 0x400u;
constexpr std::uint32_t diag_force = 0x8004u;
constexpr std::uint32_t diag_write = 0x8000u;

// Critical-state layout: CT.0-7, PC.0-1, TR.0-7, KICK and FAULT, SYSC.
constexpr unsigned ct_at = 0;
constexpr unsigned pc_at = ct_at + ct_words;
constexpr unsigned tr_at = pc_at + 2;
constexpr unsigned kick_at = tr_at + trigger_words;
constexpr unsigned sysc_at = kick_at + group_words;

// The save and reload address the unit registers by their low byte, the way the core's own
// register file lays them out, whatever unit the specifier names.
std::uint32_t critical_address(std::uint32_t specifier) {
    return register_base + 4 * (specifier & 0xFFu);
}

const char* const force_source = "force_prepare_DBGport";
const char* const unforce_source = "unforce_prepare_DBGport";
const char* const bellydown_source = "pyrn_bellydown";
const char* const fix_source = "fix_PYRN_bellydown";
const char* const critical_source = "critical_PYRN_state";

} // namespace

bool execution_pyrn::set_vector_halt_triggers(std::uint16_t thread) {
    if (!valid(thread)) {
        return false;
    }
    return context_.write_register(0, vector_routing, 3);
}

void execution_pyrn::clear_halt_mask(std::uint32_t bits) {
    halted_mask_ &= ~bits;
}

std::uint32_t execution_pyrn::halted_mask(std::uint16_t thread) {
    // The mask has four bits per thread: a thread the core does not have has none.
    if (!valid(thread)) {
        return halted_mask_;
    }
    if (state_[0] == thread_state::unknown) {
        initial_state(thread);
    }
    std::uint32_t enable = 0;
    if (context_.read_register(0, register_number::txenable, enable) &&
        (state_[0] == thread_state::running || state_[0] == thread_state::halt_requested) &&
        (enable & 1u) == 0) {
        halted_mask_ |= 1u << (4 * thread);
    }
    return halted_mask_;
}

bool execution_pyrn::force_port() {
    try {
        if (port_.set_thread(0, false)) {
            return true;
        }
    } catch (const std::exception&) {
        // A port that cannot select the thread is what forcing is for.
    }
    log_message(log_soc_, log_core_, server_log_level::debug, force_source,
                "forcing KDBUG port...");
    std::uint16_t ignored = 0;
    if (!port_.write_kdbg_diag(0, saved_diag_) ||
        !port_.write_kdbg_diag(saved_diag_ | diag_force, ignored)) {
        log_message(log_soc_, log_core_, server_log_level::error, force_source,
                    "failed setting KDBG_DIAG\n");
        return false;
    }
    forced_ = true;
    port_.comms().assert_reset(4, true);
    bool selected = false;
    try {
        selected = port_.set_thread(0, false);
    } catch (const std::exception&) {
        selected = false;
    }
    if (selected) {
        log_message(log_soc_, log_core_, server_log_level::debug, force_source, "done\n");
    } else {
        log_message(log_soc_, log_core_, server_log_level::error, force_source,
                    "failed to set thread post force");
    }
    return selected;
}

void execution_pyrn::release_port() {
    if (!forced_) {
        return;
    }
    std::uint16_t ignored = 0;
    if (port_.write_kdbg_diag(saved_diag_ | diag_write, ignored)) {
        forced_ = false;
        log_message(log_soc_, log_core_, server_log_level::debug, unforce_source,
                    "KDBUG port none forced\n");
    } else {
        log_message(log_soc_, log_core_, server_log_level::error, unforce_source,
                    "failed removing KDBG_DIAG\n");
    }
}

bool execution_pyrn::direct_read(std::uint32_t address, std::uint32_t wait_bits,
                                 std::uint32_t& out) {
    try {
        return port_.transfer(wait_bits, port_command::write + debug_register::address,
                              address + 1) &&
               port_.transfer(wait_bits, port_command::read + debug_register::read_data, 0, &out);
    } catch (const std::exception&) {
        return false;
    }
}

bool execution_pyrn::direct_write(std::uint32_t address, std::uint32_t value,
                                  std::uint32_t wait_bits) {
    try {
        return port_.transfer(wait_bits, port_command::write + debug_register::address, address) &&
               port_.transfer(wait_bits, port_command::write + debug_register::write_data, value);
    } catch (const std::exception&) {
        return false;
    }
}

bool execution_pyrn::read_fault0(const char* source, int level, std::uint32_t& fault) {
    const std::uint32_t address = context_.register_address(fault0, 0);
    if (address == context_korva::no_address || !direct_read(address, 1, fault)) {
        return false;
    }
    log_message(log_soc_, log_core_, level, source, "Fault0 = 0x%08x\n", fault);
    return true;
}

bool execution_pyrn::bellydown_read() {
    if (!force_port()) {
        return false;
    }
    log_message(log_soc_, log_core_, server_log_level::info, bellydown_source,
                "PYRN_Bellydown::read PYRNFAULT0...\n");
    std::uint32_t fault = 0;
    if (!read_fault0(bellydown_source, server_log_level::info, fault)) {
        return false;
    }
    release_port();
    if ((fault & memory_fault_bits) != memory_fault_seen) {
        return false;
    }
    log_message(log_soc_, log_core_, server_log_level::warning, bellydown_source,
                "Memory fault PYRN_fault0 = 0x%08x\n", fault);
    return true;
}

bool execution_pyrn::fix_bellydown() {
    const int level = server_log_level::warning;
    if (!force_port()) {
        return false;
    }
    log_message(log_soc_, log_core_, level, fix_source, "Fix_PYRN_Bellydown::read PYRNFAULT0...\n");
    std::uint32_t fault = 0;
    if (!read_fault0(fix_source, level, fault)) {
        return false;
    }
    if ((fault & memory_fault_bits) != memory_fault_seen) {
        log_message(log_soc_, log_core_, server_log_level::debug, fix_source,
                    "Ignore request to fix_PYRN_Bellydown as not dead\n");
        release_port();
        return false;
    }
    log_message(log_soc_, log_core_, level, fix_source, "read PYRNFAULT1...\n");
    std::uint32_t second = 0;
    const std::uint32_t address = context_.register_address(fault1, 0);
    if (address == context_korva::no_address || !direct_read(address, 1, second)) {
        return false;
    }
    log_message(log_soc_, log_core_, level, fix_source, "Fault1 = 0x%08x\n", second);
    log_message(log_soc_, log_core_, level, fix_source, "Save critical state\n");
    if (!critical_state(true)) {
        return false;
    }
    log_message(log_soc_, log_core_, level, fix_source, "Soft reset\n");
    if (!direct_write(critical_address(soft_reset), 1, 1)) {
        return false;
    }
    log_message(log_soc_, log_core_, level, fix_source, "Reload critical state\n");
    if (!critical_state(false)) {
        return false;
    }
    state_[0] = thread_state::restarted;
    release_port();
    return true;
}

bool execution_pyrn::transfer_register(std::uint32_t index, std::uint32_t& value, bool save) {
    const std::uint32_t request = context_.transfer_request_address();
    const std::uint32_t data = context_.transfer_data_address();
    if (request == context_korva::no_address || data == context_korva::no_address) {
        return false;
    }
    if (save) {
        return direct_write(request, index | transfer_read, 0) && direct_read(data, 0, value);
    }
    return direct_write(data, value, 0) && direct_write(request, index, 0);
}

bool execution_pyrn::critical_state(bool save) {
    auto word = [&](std::uint32_t address, std::uint32_t& value) {
        return save ? direct_read(address, 0, value) : direct_write(address, value, 0);
    };
    for (std::uint32_t n = 0; n < ct_words; ++n) {
        if (!word(register_base + 4 * n, critical_[ct_at + n])) {
            return false;
        }
    }
    for (std::uint32_t n = 0; n < 2; ++n) {
        if (!transfer_register(pc_index + n, critical_[pc_at + n], save)) {
            return false;
        }
    }
    for (std::uint32_t n = 0; n < trigger_words; ++n) {
        if (!transfer_register(tr_index + n, critical_[tr_at + n], save)) {
            return false;
        }
    }
    for (std::uint32_t n = 0; n < group_words; ++n) {
        if (!word(critical_address(kick_fault_first + n), critical_[kick_at + n])) {
            return false;
        }
    }
    for (std::uint32_t n = 0; n < group_words; ++n) {
        if (!word(critical_address(sysc_first + n), critical_[sysc_at + n])) {
            return false;
        }
    }
    if (!save) {
        return true;
    }
    struct group {
        const char* line;
        unsigned first;
        unsigned count;
    };
    const group groups[] = {{"\tPC.%d=0x%08x\n", pc_at, 2},
                            {"\tCT.%d=0x%08x\n", ct_at, ct_words},
                            {"\tTR.%d=0x%08x\n", tr_at, trigger_words},
                            {"\tKICK + FAULT.%d=0x%08x\n", kick_at, group_words},
                            {"\tSYSC.%d=0x%08x\n", sysc_at, group_words}};
    for (const group& g : groups) {
        for (unsigned n = 0; n < g.count; ++n) {
            log_message(log_soc_, log_core_, server_log_level::warning, critical_source, g.line, n,
                        critical_[g.first + n]);
        }
    }
    return true;
}

} // namespace korva
