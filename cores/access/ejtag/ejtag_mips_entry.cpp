// Debug-mode entry and reset acknowledgement, shared by the 32-bit and 64-bit engines: both
// reach the core here only through the engine's setup_debug_start and push_default_regs.

#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_sequence_builder.h"

#include "cores/framework/timeouts.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/os/elapsed_timer.h"
#include "probe_server/probe/settings_record.h"
#include "targets/mips_register_naming.h"

#include <array>
#include <exception>
#include <optional>
#include <utility>

namespace {

// EjtagBrk and PrAcc (the register access adds ProbEn, ProbTrap and Rocc).
constexpr std::uint32_t request_debug_mode = 0x41000u;
// PrAcc written as 1 (a pending access stays pending) and Rocc as 0 (cleared).
constexpr std::uint32_t clear_rocc = 0x40000u;

constexpr std::uint32_t imprecise_pending = 1u << 20;
constexpr std::uint32_t imprecise_ack_mask = 0x12000180u;
constexpr unsigned imprecise_ack_attempts = 5;
constexpr unsigned debug_cp0 = 23;
// Debug.SSt: the DERET runs one instruction and comes back.
constexpr std::uint32_t debug_single_step = 1u << 8;

constexpr const char* write_pending_text = "Write Access Pending on Entry to debug mode";

} // namespace

bool ejtag_mips::enter_debug(std::uint32_t thread) {
    parked_at_start_.reset();
    get_debug_context().forget_gprs();
    const int soc = static_cast<int>(soc_);
    const int core = static_cast<int>(core_);
    const int thread_number = static_cast<int>(thread);
    log_message(soc, core, server_log_level::debug, "enter_debug", "[thread %d]\n", thread_number);
    bool reset_seen = false;
    bool timeout_forgiven = false;
    std::uint32_t control = 0;
    const bool keep_capture = keeps_entry_capture();
    // The ALL capture that the scan list of the break request took after it (32-bit engines):
    // the next round looks at it instead of scanning again.
    std::optional<access_capture> after_request;
    for (;;) {
        elapsed_timer timer;
        start_timeout(timer, settings().mips.enter_debug_timeout, clock_->now_us());
        do {
            std::optional<access_capture> seen;
            if (after_request) {
                seen = after_request;
                after_request.reset();
                control = seen->control;
            } else if (keep_capture) {
                seen = capture_access(thread);
                control = seen->control;
            } else {
                control = regs_->read_ecr(thread);
            }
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
                // A core already in debug mode whose first access has yet to show is only
                // polled again: a break requested now would stay pending and take the core
                // straight back into debug mode after its DERET.
                if ((control & ejtag_control_bits::dm) == 0) {
                    log_message(soc, core, server_log_level::debug, "enter_debug",
                                "[thread %d] Setting ECR.EjtagBrk\n", thread_number);
                    if (keep_capture && !is_64bit_) {
                        // The request and the look after it in one wait.
                        log_message(soc, core, server_log_level::debug, "write_ecr", "\n");
                        access_capture look;
                        regs_->write_ecr_and_scan_all(thread, request_debug_mode, false, look);
                        after_request = look;
                    } else if (keep_capture && request_and_look_64(thread, after_request)) {
                        // The request and the look after it went in one wait.
                    } else {
                        write_ecr(thread, request_debug_mode, false);
                    }
                }
                continue;
            }
            if ((control & ejtag_control_bits::prnw) != 0) {
                log_message(soc, core, server_log_level::error, "enter_debug",
                            "Write Access Pending on Entry to debug mode\n");
                exceptions::raise_category_error(exceptions::code::command_fatal,
                                                 write_pending_text);
            }
            if ((control & ejtag_control_bits::ejtag_brk) != 0) {
                // The core came into debug mode by itself before the request reached it.
                break_left_pending_.insert(thread);
            }
            const bool started = setup_entered_debug_start(thread, seen);
            if (started) {
                entry_capture_ = seen;
                try {
                    do_on_halt(thread);
                } catch (...) {
                    entry_capture_.reset();
                    throw;
                }
                entry_capture_.reset();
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

bool ejtag_mips::take_break_left_pending(std::uint32_t thread) {
    const std::optional<std::pair<std::uint32_t, std::uint32_t>> debug = debug_at_resume_;
    debug_at_resume_.reset();
    if (break_left_pending_.erase(thread) == 0) {
        return true;
    }
    // A single step (or a resume that did not read Debug first) is left as it was: the step
    // itself runs at most one instruction before the core is back.
    if (!debug || debug->first != thread || (debug->second & debug_single_step) != 0) {
        return true;
    }
    constexpr std::uint32_t pending = ejtag_control_bits::dm | ejtag_control_bits::ejtag_brk;
    if ((read_ecr(thread) & pending) != pending) {
        return true;
    }
    const int soc = static_cast<int>(soc_);
    const int core = static_cast<int>(core_);
    const int thread_number = static_cast<int>(thread);
    log_message(soc, core, server_log_level::info, "exit_debug",
                "[thread %d] Taking the break request left pending at the halt\n", thread_number);
    if (!exit_debug(thread, true)) {
        return true;
    }
    parked_at_start_.reset();
    // The request is taken as the core leaves: it is back at the vector with no instruction run.
    elapsed_timer timer;
    start_timeout(timer, settings().mips.enter_debug_timeout, clock_->now_us());
    do {
        const std::uint32_t control = read_ecr(thread);
        constexpr std::uint32_t halted = ejtag_control_bits::pracc | ejtag_control_bits::dm;
        if ((control & halted) == halted) {
            return setup_debug_start(thread);
        }
    } while (!expired(timer, clock_->now_us()));
    log_message(soc, core, server_log_level::warning, "exit_debug",
                "[thread %d] The core ran on without taking its pending break request\n",
                thread_number);
    return false;
}

bool ejtag_mips::keeps_entry_capture() {
    if (is_64bit_) {
        return settings().ejtag.queued_scans && regs_->serves_accesses_in_one_wait();
    }
    return use_combined_scans();
}

ejtag_mips::access_capture ejtag_mips::capture_access(std::uint32_t thread) {
    access_capture seen;
    if (is_64bit_) {
        // CONTROL and ADDRESS in one wait; the 64-bit engine never starts from a capture of
        // DATA.
        ejtag_access_look look;
        regs_->look_at_access_64(thread, look);
        seen.control = look.control;
        seen.address = static_cast<std::uint32_t>(look.address);
        return seen;
    }
    regs_->scan_all(thread, seen.control, seen.data, seen.address);
    return seen;
}

bool ejtag_mips::request_and_look_64(std::uint32_t thread, std::optional<access_capture>& seen) {
    // The break request written as write_ecr writes it (PrAcc 1, Rocc kept), then CONTROL and
    // ADDRESS read, in one wait.
    parked_at_start_.reset();
    get_debug_context().forget_gprs();
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                "write_ecr", "\n");
    ejtag_access_look look;
    if (!regs_->serve_access_64(thread, nullptr, nullptr, request_debug_mode, look)) {
        return false;
    }
    access_capture capture;
    capture.control = look.control;
    capture.address = static_cast<std::uint32_t>(look.address);
    seen = capture;
    return true;
}

bool ejtag_mips::setup_entered_debug_start(std::uint32_t thread,
                                           std::optional<access_capture>& capture) {
    capture.reset();
    return setup_debug_start(thread);
}

void ejtag_mips::do_on_halt(std::uint32_t thread) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                "do_on_halt", "\n");
    push_default_regs(thread);
}

void ejtag_mips::reset_state() {
    parked_at_start_.reset();
    break_left_pending_.clear();
    debug_at_resume_.reset();
    get_debug_context().forget_gprs();
    changed_config_.reset();
    regs_->reset_cache();
    fast_monitor_state_ = 0;
    default_regs_popped_ = true;
    default_regs_pushed_ = false;
}

bool ejtag_mips::ack_reset(std::uint32_t thread, bool flag) {
    parked_at_start_.reset();
    get_debug_context().forget_gprs();
    elapsed_timer timer;
    start_timeout(timer, settings().mips.reset_ack_timeout, clock_->now_us());
    std::uint32_t control = 0;
    do {
        control = regs_->read_ecr(thread);
        if ((control & ejtag_control_bits::rocc) == 0) {
            regs_->write_data_sized(thread, 0, is_64bit_);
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

bool ejtag_mips::ack_reset_no_timeout(std::uint32_t thread) {
    parked_at_start_.reset();
    get_debug_context().forget_gprs();
    regs_->write_ecr(thread, clear_rocc, true);
    if ((regs_->read_ecr(thread) & ejtag_control_bits::rocc) != 0) {
        return false;
    }
    regs_->write_data_sized(thread, 0, is_64bit_);
    if (reset_callback_) {
        reset_callback_(thread, false);
    }
    return true;
}

void ejtag_mips::do_on_resume(std::uint32_t thread) {
    if (fast_monitor_loaded()) {
        restore_fast_stub_ram(thread);
    }
    ack_imprecise_exceptions(thread);
    pop_default_regs(thread);
}

void ejtag_mips::ack_imprecise_exceptions(std::uint32_t thread) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                "ack_imprecise_exceptions", "\n");
    const std::uint32_t debug_index = targets::mips::cp0_index(debug_cp0, 0);
    const bool was_saved = get_debug_context().use_saved(saved_copy::debug);
    get_debug_context().set_use_saved(saved_copy::debug, false);
    try {
        std::uint32_t debug = read_register(thread, debug_index).to_uint32();
        debug_at_resume_ = std::make_pair(thread, debug);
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
        get_debug_context().set_use_saved(saved_copy::debug, was_saved);
        throw;
    }
    get_debug_context().set_use_saved(saved_copy::debug, was_saved);
}

bool ejtag_mips::begin_push_default_regs() {
    const int soc = static_cast<int>(soc_);
    const int core = static_cast<int>(core_);
    log_message(soc, core, server_log_level::debug, "push_default_regs", "\n");
    if (default_regs_pushed_) {
        return false;
    }
    if (!default_regs_popped_) {
        log_message(soc, core, server_log_level::warning, "push_default_regs",
                    "Pushing default regs without popping previous state\n");
    }
    default_regs_pushed_ = true;
    default_regs_popped_ = false;
    return true;
}

bool ejtag_mips::begin_pop_default_regs() {
    const int soc = static_cast<int>(soc_);
    const int core = static_cast<int>(core_);
    log_message(soc, core, server_log_level::debug, "pop_default_regs", "\n");
    if (default_regs_popped_) {
        return false;
    }
    if (!default_regs_pushed_) {
        log_message(soc, core, server_log_level::warning, "pop_default_regs",
                    "Popping default regs without saving first\n");
    }
    default_regs_popped_ = true;
    default_regs_pushed_ = false;
    return true;
}

void ejtag_mips::push_default_regs(std::uint32_t thread) {
    if (!begin_push_default_regs()) {
        return;
    }
    pushed_thread_ = thread;
    // A change of Config that a failed transfer left behind is not this halt's to undo.
    changed_config_.reset();
    auto code = new_instruction_buffer();
    emit_save_default_regs(*code);
    {
        const data_region_stores_scope stores(*this);
        run_sequence(thread, *code);
    }
    // The general registers the save code stored (see emit_save_default_regs).
    debug_context_mips& context = get_debug_context();
    std::array<std::uint64_t, 32> gprs{};
    for (unsigned r = 1; r < 32; ++r) {
        gprs[r] = is_64bit_ ? context.data_dword(r) : context.data_word(r);
    }
    context.keep_gprs(thread, gprs);
    const std::vector<saved_beside_gprs> beside = registers_saved_beside_gprs(code->isa());
    // Each as a read by code gives it, for reads of up to 8 bytes: the word zero-extended on a
    // 32-bit core, the register as the save code's move left it on a 64-bit one.
    for (std::uint32_t k = 0; k < beside.size(); ++k) {
        context.keep_other(beside[k].index, 8,
                           is_64bit_ ? context.data_dword(32 + k) : context.data_word(32 + k));
    }
}

void ejtag_mips::hand_back_saved_registers() noexcept {
    timeout_callback_ = nullptr;
    reset_callback_ = nullptr;
    thread_value_callback_ = nullptr;
    if (!default_regs_pushed_) {
        return;
    }
    try {
        // A core that left debug mode meanwhile (a reset, say) has nothing of ours to restore.
        if (!is_running(pushed_thread_)) {
            pop_default_regs(pushed_thread_);
        }
    } catch (const std::exception& e) {
        log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::warning,
                    "hand_back_saved_registers",
                    "[thread %d] Could not restore the registers saved at the halt: %s\n",
                    static_cast<int>(pushed_thread_), e.what());
    } catch (...) {
        log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::warning,
                    "hand_back_saved_registers",
                    "[thread %d] Could not restore the registers saved at the halt\n",
                    static_cast<int>(pushed_thread_));
    }
}
