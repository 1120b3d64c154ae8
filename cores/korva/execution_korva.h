#pragma once

// Run control of one Korva core on JTAG hardware: starts, stops and single-steps its hardware
// threads, follows each thread's state as the hardware reports it (TXENABLE, TXSTATUS and the
// latched halt bits of HWSTATKORVA), routes the halt triggers to the debug port and maps each
// thread's state to the run state of the probe protocol. Main thread only.

#include <cstdint>

namespace korva {

class context_korva;
class korva_debug_port;

// The owning core's part in run control.
class execution_hooks {
public:
    virtual ~execution_hooks() = default;
    // Called when a thread stopped (by request or by itself).
    virtual void thread_setup_hook(std::uint16_t thread);
    // 4 for the Pyrn variant (its own step-control register).
    virtual int core_variant();
};

// What the core raises when a thread does not start on resume.
extern const char* const resume_failed_text;

namespace thread_state {
constexpr std::uint32_t unknown = 0;
constexpr std::uint32_t stopped_before = 1;
constexpr std::uint32_t running = 2;
constexpr std::uint32_t halt_requested = 3;
constexpr std::uint32_t halted = 4;
constexpr std::uint32_t halt_seen = 5;
constexpr std::uint32_t stepped = 6;
constexpr std::uint32_t stopped_other = 7;
constexpr std::uint32_t stopped_reported = 8;
constexpr std::uint32_t reason_3 = 9;
constexpr std::uint32_t reason_2 = 10;
constexpr std::uint32_t reason_1 = 11;
constexpr std::uint32_t read_failed = 12;
constexpr std::uint32_t restarted = 13;
constexpr std::uint32_t breakpoint = 14;
} // namespace thread_state

// The run state and flags of one thread in an inquiry.
struct run_report {
    std::uint8_t state = 0;
    std::uint32_t flags = 0;
};

class execution_korva {
public:
    // How long a single step may take to stop the thread.
    static constexpr std::uint64_t step_wait_ms = 500;

    execution_korva(execution_hooks& core, context_korva& context, korva_debug_port& port,
                    std::uint16_t thread_count, int log_soc, int log_core);
    virtual ~execution_korva();
    execution_korva(const execution_korva&) = delete;
    execution_korva& operator=(const execution_korva&) = delete;

    virtual bool halt(std::uint16_t thread);
    // steps 0 resumes; false when the thread could not be started or a step failed.
    virtual bool run(std::uint16_t thread, std::uint32_t steps);
    virtual bool set_step_mode(std::uint16_t thread, bool on);
    virtual bool is_running(std::uint16_t thread);
    virtual bool resume_at(std::uint32_t pc, std::uint16_t thread);
    virtual bool acknowledge_stop(std::uint16_t thread);
    virtual bool all_stopped();
    virtual bool is_halted(std::uint16_t thread);
    virtual void reset_states();
    virtual void report_state(run_report& record, std::uint16_t thread);
    virtual std::uint32_t update_state(std::uint16_t thread, bool force);
    virtual void set_halt_triggers(std::uint16_t count);
    virtual bool set_vector_halt_triggers(std::uint16_t thread);
    virtual bool bellydown_read();
    virtual bool fix_bellydown();
    virtual void clear_halt_mask(std::uint32_t bits);
    virtual std::uint32_t halted_mask(std::uint16_t thread);

    std::uint32_t state(std::uint16_t thread) const;
    std::uint32_t saved_pc(std::uint16_t thread) const;
    bool triggers_routed(std::uint16_t thread) const;
    // Sets a thread's state as a service that stopped it sees it (threads the core does not
    // have are left alone).
    void set_state(std::uint16_t thread, std::uint32_t state) {
        if (valid(thread)) {
            state_[thread] = state;
        }
    }

protected:
    bool initial_state(std::uint16_t thread);
    void refresh_from_txenable(std::uint16_t thread);
    void check_if_PC_moved(std::uint16_t thread);
    std::uint32_t determine_unexpected_halt_reason(std::uint16_t thread);
    bool start_thread(std::uint16_t thread);
    bool stop_thread(std::uint16_t thread);
    bool valid(std::uint16_t thread) const;
    std::uint32_t read_pc(std::uint16_t thread);

    execution_hooks& core_;
    context_korva& context_;
    korva_debug_port& port_;
    std::uint16_t thread_count_;
    std::uint32_t state_[4] = {};
    bool step_mode_[4] = {};
    bool triggers_routed_[4] = {};
    std::uint32_t saved_pc_[4] = {};
    int log_soc_;
    int log_core_;
};

} // namespace korva
