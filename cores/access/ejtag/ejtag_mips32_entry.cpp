// Debug-mode entry and exit of the 32-bit engine, the register save area the sequences rely on,
// and the acknowledgement of resets and imprecise exceptions.

#include "cores/access/ejtag/ejtag_engine.h"

#include "cores/framework/elapsed_timer.h"
#include "cores/framework/timeouts.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/settings_record.h"
#include "targets/mips_register_naming.h"

#include <vector>

namespace {

// EjtagBrk and PrAcc (the register access adds ProbEn, ProbTrap and Rocc).
constexpr std::uint32_t request_debug_mode = 0x41000u;
// PrAcc written as 1 (a pending access stays pending) and Rocc as 0 (cleared).
constexpr std::uint32_t clear_rocc = 0x40000u;
constexpr std::uint32_t nanomips_pad = 0x90089008u;
constexpr std::uint32_t mips32_jump_to_vector = 0x0BC80080u;
constexpr std::uint32_t micromips_jump_to_vector = 0xD7900100u;
constexpr std::uint32_t nanomips_bc = 0x28000000u;
constexpr unsigned fix_up_rounds = 10;
constexpr std::uint32_t first_extra_nop = 5;
constexpr std::uint32_t last_extra_nop = 15;
constexpr std::uint32_t imprecise_pending = 1u << 20;
constexpr std::uint32_t imprecise_ack_mask = 0x12000180u;
constexpr unsigned imprecise_ack_attempts = 5;
constexpr std::uint32_t run_to_end = 999999;
constexpr std::uint32_t dcr_index = 719;
constexpr std::uint32_t dcr_enm = 1u << 29;

constexpr const char* write_pending_text = "Write Access Pending on Entry to debug mode";
constexpr const char* stuck_fix_up_text = "Stuck fixing startup address, core not taking jump\n";

// CP0 register numbers the save area keeps.
namespace cp0 {
constexpr unsigned entryhi = 10;
constexpr unsigned tcbind = 2;
constexpr unsigned config = 16;
constexpr unsigned debug = 23;
constexpr unsigned depc = 24;
constexpr unsigned desave = 31;
} // namespace cp0

std::uint32_t word_address(std::uint32_t address) {
    return address & ~3u;
}

} // namespace

bool ejtag_mips32::enter_debug(std::uint32_t thread) {
    const int soc = static_cast<int>(soc_);
    const int core = static_cast<int>(core_);
    const int thread_number = static_cast<int>(thread);
    log_message(soc, core, server_log_level::debug, "enter_debug", "[thread %d]\n", thread_number);
    bool reset_seen = false;
    bool timeout_forgiven = false;
    std::uint32_t control = 0;
    for (;;) {
        elapsed_timer timer;
        start_timeout(timer, settings().mips.enter_debug_timeout, clock_->now_us());
        do {
            control = regs_->read_ecr(thread);
            if ((control & ejtag_control_bits::rocc) != 0) {
                log_message(soc, core, server_log_level::warning, "enter_debug",
                            "Pending Reset or reset occurred clearing Rocc\n");
                if (!ack_reset(thread, false)) {
                    return false;
                }
                if (!reset_seen) {
                    reset_seen = true;
                    start_timeout(timer, settings().mips.enter_debug_timeout, clock_->now_us());
                }
                continue;
            }
            const std::uint32_t halted = ejtag_control_bits::pracc | ejtag_control_bits::dm;
            if ((control & halted) != halted) {
                log_message(soc, core, server_log_level::debug, "enter_debug",
                            "[thread %d] Setting ECR.EjtagBrk\n", thread_number);
                write_ecr(thread, request_debug_mode, false);
                continue;
            }
            if ((control & ejtag_control_bits::prnw) != 0) {
                log_message(soc, core, server_log_level::error, "enter_debug",
                            "Write Access Pending on Entry to debug mode\n");
                exceptions::raise_category_error(exceptions::code::command_fatal,
                                                 write_pending_text);
            }
            const bool started = setup_debug_start(thread);
            if (started) {
                do_on_halt(thread);
            }
            return started;
        } while (!expired(timer, clock_->now_us()));

        if (mt_core_ && !timeout_forgiven) {
            timeout_forgiven = true;
            if (timeout_callback_) {
                timeout_callback_(thread, false);
            }
            continue;
        }
        break;
    }
    if ((control & ejtag_control_bits::vped) != 0) {
        log_message(soc, core, server_log_level::warning, "enter_debug",
                    "VPED Disabled when trying to enter  debug mode\n");
    }
    log_message(soc, core, server_log_level::error, "enter_debug",
                "Timeout waiting to enter debug mode [thread %d]\n", thread_number);
    log_message(soc, core, server_log_level::error, "enter_debug", "ECR = 0x%08x [thread %d] \n",
                control, thread_number);
    print_all_ecrs();
    return false;
}

bool ejtag_mips32::setup_debug_start(std::uint32_t thread) {
    const int soc = static_cast<int>(soc_);
    const int core = static_cast<int>(core_);
    log_message(soc, core, server_log_level::debug, "setup_debug_start", "\n");
    const std::uint32_t control = regs_->read_ecr(thread);
    const std::uint32_t address = regs_->read_address(thread);
    if (!isa_recorded_) {
        compressed_isa_ = (control & ejtag_control_bits::isa_on_debug) != 0;
        if (compressed_isa_) {
            nanomips_field_ = (control >> 11) & 1u;
        }
        isa_recorded_ = true;
    }
    const std::uint32_t entry = word_address(address);
    if (entry == debug_segment::code_start) {
        log_message(soc, core, server_log_level::info, "setup_debug_start",
                    "Debug entry address already 0xFF200204\n");
        return true;
    }
    if (entry != debug_segment::debug_vector) {
        log_message(soc, core, server_log_level::error, "setup_debug_start",
                    "First Fetch Address not 0xFF200200 (0x%08x)\n", address);
        return fix_up_start_address(thread) == debug_segment::code_start;
    }
    const std::uint32_t pad = isa() == debug_isa::nanomips ? nanomips_pad : 0u;
    const auto feed_pad = [&]() {
        regs_->write_data(thread, pad);
        if (!is_apb_attached()) {
            regs_->write_ecr(thread, control & ~ejtag_control_bits::pracc, false);
        }
        clock_->sleep_us(1000);
        return regs_->read_address(thread);
    };
    std::uint32_t next = feed_pad();
    if (word_address(next) == debug_segment::code_start) {
        return true;
    }
    if (word_address(next) == debug_segment::debug_vector) {
        log_message(soc, core, server_log_level::error, "setup_debug_start",
                    "Address not 0xFF200204 after feeding NOP! (0x%08x) - trying once more\n",
                    next);
        next = feed_pad();
        if (word_address(next) == debug_segment::code_start) {
            return true;
        }
    }
    log_message(soc, core, server_log_level::error, "setup_debug_start",
                "Address not 0xFF200204 after feeding NOP! (0x%08x)\n", next);
    return false;
}

std::uint32_t ejtag_mips32::fix_up_start_address(std::uint32_t thread) {
    const std::uint32_t stalled = word_address(regs_->read_address(thread));
    if (stalled == debug_segment::debug_vector) {
        if (setup_debug_start(thread)) {
            return debug_segment::code_start;
        }
        return word_address(regs_->read_address(thread));
    }
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::warning,
                "fix_up_start_address", "[thread %d] Fixing up unexpected ejtag address\n",
                static_cast<int>(thread));

    std::uint32_t jump = mips32_jump_to_vector;
    std::uint32_t pad = 0;
    switch (isa()) {
    case debug_isa::micromips:
        jump = micromips_jump_to_vector;
        break;
    case debug_isa::nanomips: {
        const std::uint32_t offset = (debug_segment::debug_vector - 4u) - stalled;
        jump = nanomips_bc | (offset & 0x01FFFFFEu) | ((offset >> 25) & 1u);
        pad = nanomips_pad;
        break;
    }
    case debug_isa::mips32:
        break;
    }
    if (exchange_halfwords()) {
        jump = (jump << 16) | (jump >> 16);
    }

    // Lets the core take the word in the Data register until it asks for another address.
    const auto complete_until_moved = [&](std::uint32_t from) {
        for (unsigned round = 0; round < fix_up_rounds; ++round) {
            complete_pracc(thread);
            const std::uint32_t now = word_address(regs_->read_address(thread));
            if (now != from) {
                return now;
            }
        }
        exceptions::raise_category_error(exceptions::code::command_fatal, stuck_fix_up_text);
    };

    regs_->write_data(thread, jump);
    std::uint32_t now = complete_until_moved(stalled);
    if (now == stalled + 4) {
        regs_->write_data(thread, pad);
        now = complete_until_moved(now);
    }
    if (now == debug_segment::debug_vector) {
        regs_->write_data(thread, pad);
        now = complete_until_moved(now);
    }
    return word_address(regs_->read_address(thread));
}

bool ejtag_mips32::probe_micromips_halfword_order(std::uint32_t thread) {
    std::vector<std::uint32_t> code(9856, 0);
    code[0] = 0x0C000C00u;
    code[1] = 0x94004C00u;
    code[2] = 0x0C000C00u;
    code[1600] = 0x00000C00u;
    code[1601] = 0xD7900102u;
    code[9792] = 0xD7900102u;
    context_->set_code(code);
    const std::uint32_t before = regs_->read_address(thread);
    execute(thread, 13, 0, false, false, true);
    const std::uint32_t after = regs_->read_address(thread);
    halfword_order_ = after >= before + 0x9000u;
    isa_recorded_ = true;
    run_code(thread);
    return true;
}

bool ejtag_mips32::probe_nanomips_halfword_order(std::uint32_t thread) {
    if (!is_apb_attached()) {
        return false;
    }
    const std::uint32_t dcr = regs_->read_drseg_reg(thread, dcr_index);
    halfword_order_ = (dcr & dcr_enm) != 0;
    isa_recorded_ = true;
    return true;
}

bool ejtag_mips32::exit_debug(std::uint32_t thread, bool wait) {
    const int soc = static_cast<int>(soc_);
    const int core = static_cast<int>(core_);
    log_message(soc, core, server_log_level::debug, "exit_debug", "\n");
    if (!exit_debug_code_) {
        auto code = new_instruction_buffer();
        code->sync();
        code->nop();
        code->ehb();
        code->nop();
        code->deret();
        exit_debug_code_ = std::move(code);
    }
    if (!extra_nop_code_) {
        auto code = new_instruction_buffer();
        code->nop();
        code->nop();
        extra_nop_code_ = std::move(code);
    }
    context_->set_code(exit_debug_code_->words());
    execute(thread, 5, 0, true, false, wait);
    if (!wait) {
        // The DERET waits in the Data register; the caller lets the core go by clearing PrAcc.
        return true;
    }
    // A core that prefetches past the DERET needs a few more words before it leaves.
    for (std::uint32_t start = first_extra_nop; !has_left_debug(thread); ++start) {
        if (start > last_extra_nop) {
            return false;
        }
        context_->set_code(extra_nop_code_->words());
        log_message(soc, core, server_log_level::info, "exit_debug",
                    "[%d] Running extra nop after deret \n", static_cast<int>(start));
        try {
            execute(thread, 1, start, false, true, true);
        } catch (const exceptions::base_exception& error) {
            if (has_left_debug(thread)) {
                return true;
            }
            log_message(soc, core, server_log_level::exception, "exit_debug",
                        "[thread %d] Exception when running extra nops: %s\n",
                        static_cast<int>(thread), error.what());
        }
    }
    return true;
}

void ejtag_mips32::do_on_halt(std::uint32_t thread) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                "do_on_halt", "\n");
    push_default_regs(thread);
}

void ejtag_mips32::do_on_resume(std::uint32_t thread) {
    if (fast_monitor_loaded()) {
        restore_fast_stub_ram(thread);
    }
    ack_imprecise_exceptions(thread);
    pop_default_regs(thread);
}

void ejtag_mips32::reset_state() {
    regs_->reset_cache();
    fast_monitor_state_ = 0;
    default_regs_popped_ = true;
    default_regs_pushed_ = false;
}

void ejtag_mips32::push_default_regs(std::uint32_t thread) {
    const int soc = static_cast<int>(soc_);
    const int core = static_cast<int>(core_);
    log_message(soc, core, server_log_level::debug, "push_default_regs", "\n");
    if (default_regs_pushed_) {
        return;
    }
    if (!default_regs_popped_) {
        log_message(soc, core, server_log_level::warning, "push_default_regs",
                    "Pushing default regs without popping previous state\n");
    }
    default_regs_pushed_ = true;
    default_regs_popped_ = false;

    auto code = new_instruction_buffer();
    debug_context_mips32& context = *context_;
    code->mtc0(1, cp0::desave, 0);
    code->load_immediate(1, debug_segment::data_region);
    code->sw(8, context.save_offset(0), 1);
    code->sw(9, context.save_offset(1), 1);
    code->mfc0(8, cp0::depc, 0);
    code->sw(8, context.save_offset(2), 1);
    code->mfc0(8, cp0::tcbind, 2);
    code->sw(8, context.save_offset(3), 1);
    code->mfc0(8, cp0::debug, 0);
    if (settings().mips.stop_count_in_dm) {
        code->ins(8, 0, 25, 1);
        code->mtc0(8, cp0::debug, 0);
    }
    code->sw(8, context.save_offset(4), 1);
    code->mfc0(8, cp0::config, 0);
    code->sw(8, context.save_offset(5), 1);
    code->mfc0(8, cp0::entryhi, 0);
    code->sw(8, context.save_offset(6), 1);
    code->sync();
    close_sequence(*code);
    context.set_code(code->words());
    execute(thread, run_to_end, 0, false, false, true);
}

void ejtag_mips32::pop_default_regs(std::uint32_t thread) {
    const int soc = static_cast<int>(soc_);
    const int core = static_cast<int>(core_);
    log_message(soc, core, server_log_level::debug, "pop_default_regs", "\n");
    if (default_regs_popped_) {
        return;
    }
    if (!default_regs_pushed_) {
        log_message(soc, core, server_log_level::warning, "pop_default_regs",
                    "Popping default regs without saving first\n");
    }
    default_regs_popped_ = true;
    default_regs_pushed_ = false;
    if (!pop_default_regs_code_) {
        auto code = new_instruction_buffer();
        code->lw(8, context_->save_offset(0), 1);
        code->lw(9, context_->save_offset(1), 1);
        code->mfc0(1, cp0::desave, 0);
        code->sync();
        close_sequence(*code);
        pop_default_regs_code_ = std::move(code);
    }
    run_sequence(thread, *pop_default_regs_code_);
}

bool ejtag_mips32::ack_reset(std::uint32_t thread, bool flag) {
    elapsed_timer timer;
    start_timeout(timer, settings().mips.reset_ack_timeout, clock_->now_us());
    std::uint32_t control = 0;
    do {
        control = regs_->read_ecr(thread);
        if ((control & ejtag_control_bits::rocc) == 0) {
            regs_->write_data_sized(thread, 0, false);
            if (reset_callback_) {
                reset_callback_(thread, flag);
            }
            return true;
        }
        regs_->write_ecr(thread, clear_rocc, true);
    } while (!expired(timer, clock_->now_us()));
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::error,
                "ack_reset", "Timeout waiting to ACK Reset [thread %d]\n",
                static_cast<int>(thread));
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::error,
                "ack_reset", "ECR = 0x%08x [thread %d] \n", control, static_cast<int>(thread));
    return false;
}

bool ejtag_mips32::ack_reset_no_timeout(std::uint32_t thread) {
    regs_->write_ecr(thread, clear_rocc, true);
    if ((regs_->read_ecr(thread) & ejtag_control_bits::rocc) != 0) {
        return false;
    }
    regs_->write_data_sized(thread, 0, false);
    if (reset_callback_) {
        reset_callback_(thread, false);
    }
    return true;
}

void ejtag_mips32::ack_imprecise_exceptions(std::uint32_t thread) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                "ack_imprecise_exceptions", "\n");
    const std::uint32_t debug_index = targets::mips::cp0_index(cp0::debug, 0);
    const bool was_saved = context_->use_saved(saved_copy::debug);
    context_->set_use_saved(saved_copy::debug, false);
    try {
        std::uint32_t debug = read_register(thread, debug_index).to_uint32();
        for (unsigned attempt = 0;
             (debug & imprecise_pending) != 0 && attempt < imprecise_ack_attempts; ++attempt) {
            log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                        "ack_imprecise_exceptions", "Acking Pending Imprecise Exception\n");
            try {
                write_register(thread, debug_index,
                               integer_variant((debug & ~imprecise_pending) & imprecise_ack_mask));
            } catch (const exceptions::base_exception&) {
                // The next read shows whether it took.
            }
            debug = read_register(thread, debug_index).to_uint32();
        }
    } catch (...) {
        context_->set_use_saved(saved_copy::debug, was_saved);
        throw;
    }
    context_->set_use_saved(saved_copy::debug, was_saved);
}
