#pragma once

// The execution model of a MIPS core: what XQ-sim knows of the run state of each hardware
// thread (VPE), and run control over it — halt, resume, single step, freeze (park a halted
// thread so that it can be left alone while another is debugged) and noticing threads that
// entered debug mode by themselves or were reset.
//
// execution_mips holds the per-thread state and the run-control steps shared by every MIPS
// core; execution_mips32 fills in the hardware side for MIPS32 cores over EJTAG or DBU comms,
// including the MT ASE side (thread contexts, teams and break groups); execution_mips64r6
// (execution_mips64r6.h) does so for MIPS64 release 6 cores.
//
// Everything runs on the probe server's main thread. The comms call back into the model
// (background_monitor, set_thread_state) from inside their own operations.
//
// Per-thread arrays hold four threads; a thread number of four or more is refused with
// category 2, code 3.

#include "cores/framework/core.h"
#include "foundation/numbers/integer_variant.h"

#include <boost/noncopyable.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class context;
class mips_core;
class mips32_core;
class target_comms;
struct core_part;

// Execution states of one hardware thread.
namespace mips_thread_state {
constexpr std::uint32_t unknown = 0; // taken as running
constexpr std::uint32_t running = 1;
constexpr std::uint32_t stopped = 2; // in debug mode
constexpr std::uint32_t halted_by_probe = 3;
constexpr std::uint32_t hw_break = 4;
constexpr std::uint32_t sw_break = 5;
constexpr std::uint32_t single_stepped = 6;
constexpr std::uint32_t not_used = 7;
constexpr std::uint32_t vpe_inactive = 8;   // VPEConf0.VPA clear
constexpr std::uint32_t vpe_has_no_tcs = 9; // no TC bound, or ECR.VPED set
constexpr std::uint32_t core_offline = 10;  // five monitor failures in a row
constexpr std::uint32_t in_reset = 11;
constexpr std::uint32_t expected_reset = 12;
constexpr std::uint32_t thread_offline = 13;
} // namespace mips_thread_state

// Log lines that the MIPS32 and MIPS64 execution models share.
namespace mips_execution_text {
extern const char* const reset_history;
extern const char* const debug_entered;
extern const char* const bus_error;
extern const char* const other_exception;
extern const char* const freeze_running;
extern const char* const brk_group_cached;
extern const char* const brk_group;
extern const char* const brk_group_other_thread;
extern const char* const team_too_wide;
} // namespace mips_execution_text

// The SoC's cores are reached through a debug unit (access kinds 8, 14 and 16, tdd::tap_types),
// which reaches their GCR, CPC and GIC registers itself; such cores stop together through the
// GIC team registers instead of EJTAG break groups.
bool uses_gic_team_ids(std::uint32_t access_kind) noexcept;

// freeze_state values.
namespace mips_freeze_state {
constexpr std::uint32_t none = 0;
constexpr std::uint32_t deferred = 1; // lazy freeze: freeze when another thread is halted
constexpr std::uint32_t frozen = 2;   // frozen, marker written
} // namespace mips_freeze_state

// One thread context as the TC status reports it: eight words.
struct tc_status_entry {
    static constexpr std::size_t tc_bind = 0;     // CurTC bits 28..21, CurVPE bits 3..0
    static constexpr std::size_t tc_status = 1;   // RNST bits 24..23, A bit 13
    static constexpr std::size_t tc_halt = 2;     // bit 0 halted
    static constexpr std::size_t vpe_conf0 = 3;   // of the TC's VPE; bit 0 VPA
    static constexpr std::size_t pc = 4;          //
    static constexpr std::size_t last_halted = 5; // 1 for the last halted TC of its VPE
    std::array<std::uint32_t, 8> words{};
};

// MVPControl of the thread and one entry per TC of the core, in TC-number order.
struct tc_status_record {
    std::uint32_t mvp_control = 0;
    std::vector<tc_status_entry> entries;
};

// A (thread, guest, TC) address of a per-TC register access. A TC of 0xFFFF is logged as a
// likely sign-extension slip; it is kept as given.
struct thread_guest_tc_id {
    thread_guest_tc_id(std::uint32_t thread, std::uint32_t guest, std::uint32_t tc);
    std::uint32_t thread;
    std::uint32_t guest;
    std::uint32_t tc;
};

class execution_mips : private boost::noncopyable {
public:
    static constexpr std::uint32_t max_threads = 4;
    // Written to ejtag_scratch of a thread that this model froze.
    static constexpr std::uint32_t frozen_marker = 0xF802C;

    // What the model needs of its core, so that it can be driven by a small fake in tests; the
    // constructor over a real mips32_core wraps it in a view.
    class core_view {
    public:
        virtual ~core_view() = default;
        virtual std::uint32_t soc_number() const = 0;
        virtual std::uint32_t core_number() const = 0;
        // Hardware threads of the core, and cores of its SoC row.
        virtual std::uint32_t thread_count() = 0;
        virtual std::uint32_t soc_core_count() const = 0;
        // The SoC row's debug access kind (tdd::tap_types).
        virtual std::uint32_t access_kind() const = 0;
        virtual bool mt_present() const = 0;
        virtual std::int32_t tc_count() const = 0;
        virtual std::int32_t team_count() const = 0;
        // Cores of the coherent processing system.
        virtual std::int32_t cps_core_count() const = 0;
        virtual bool uses_generic_halt() = 0;
        virtual bool disable_ints_on_hw_single_step() = 0;
        virtual std::int32_t last_halted_tc(std::uint32_t thread) const = 0;
        virtual void set_last_halted_tc(std::int32_t tc, std::uint32_t thread) = 0;
        virtual void reset_per_thread_state(std::uint32_t thread) = 0;
        // Forgets what is kept of every thread the per-thread tables hold.
        virtual void reset_state() {
            for (std::uint32_t t = 0; t < max_threads; ++t) {
                reset_per_thread_state(t);
            }
        }
        // The core's own settings ("lazy freeze", "stop count in dm", "disable trace on halt").
        virtual const core_part& settings() = 0;
        // Core-other addressing of kind 2 (another core's or VPE's GIC local block) on the
        // thread; close undoes it.
        virtual void open_core_other(std::uint32_t thread, std::uint32_t core_number,
                                     std::uint32_t vpe) = 0;
        virtual void close_core_other() = 0;
    };

    virtual ~execution_mips();

    // One monitoring pass over the threads; false when a thread has just been declared core
    // offline.
    virtual bool background_monitor() = 0;
    virtual void freeze(std::uint32_t thread, bool force) = 0;
    // True when a VPE came back (regained an active TC).
    virtual bool check_mt_status_all(std::uint32_t thread, tc_status_record& record) = 0;
    virtual void read_tc_status(std::uint32_t thread, tc_status_record& record) = 0;
    virtual void print_tc_status(std::uint32_t thread, const tc_status_record& record) = 0;
    // Binds TC tc to thread target (accesses through thread used); returns target.
    virtual int bind_tc(std::uint32_t used, std::uint32_t tc, std::uint32_t restart,
                        std::uint32_t target) = 0;
    virtual bool hw_is_running(std::uint32_t thread);
    virtual bool reset_occurred(std::uint32_t thread);
    virtual void set_cross_trigger(std::uint32_t thread,
                                   const std::vector<thread_selector>& members,
                                   std::uint32_t core_count, std::uint32_t threads_per_core,
                                   std::uint32_t ignored, bool cached_only) = 0;
    virtual void disable_cross_trigger(std::uint32_t thread) = 0;
    virtual void restore_cross_trigger(std::uint32_t thread, std::uint32_t other, bool force) = 0;
    // Retries a failed halt once; true when the thread was halted after all.
    virtual bool handle_halt_fail(std::uint32_t thread);

    // Run control.
    bool halt_thread(std::uint32_t thread, bool force);
    // halt_thread of a thread whose state a monitoring pass has just brought up to date, with
    // nothing sent to the core since: over EJTAG that pass stands for the one the halt would make
    // first, which would read the same reset flag again. A DBU core's halt makes its own.
    bool halt_after_pass(std::uint32_t thread, bool force);
    // The host's halt.
    bool user_halt(std::uint32_t thread);
    void run(const std::vector<thread_selector>& selectors, std::uint32_t thread,
             std::uint32_t zero, std::int32_t tc, std::uint32_t steps, bool delayed);
    void resume_thread(std::uint32_t thread, std::uint32_t zero, std::int32_t tc,
                       std::uint32_t steps);
    void set_single_step(std::uint32_t thread, std::uint32_t zero, std::int32_t tc, bool enable);
    // State 0 or 1.
    bool is_running(std::uint32_t thread) const;
    // Sets record.state to the thread's status code and ORs its flag bits into record.detail_1.
    void fill_thread_status(std::uint32_t thread, core_state& record) const;
    void clear_thread(std::uint32_t thread);
    void mark_frozen(std::uint32_t thread);
    // After a reset: every thread expects a reset, none is frozen.
    void forget_thread_states();
    void set_thread_state(std::uint32_t thread, std::uint32_t value);
    void clear_offlines(const std::vector<thread_selector>& selectors, std::uint32_t thread);
    void clear_offlines(std::uint32_t thread);
    void stop_trace_on_halt();
    // One register of one TC, written through the context with a value of the register's size.
    void write_tc_register(const thread_guest_tc_id& id, std::uint32_t index, std::uint32_t value);

    // The per-thread state, read-only.
    std::uint32_t thread_state(std::uint32_t thread) const;
    bool frozen(std::uint32_t thread) const;
    bool halt_requested(std::uint32_t thread) const;
    std::uint32_t freeze_state(std::uint32_t thread) const;
    std::uint32_t error_count(std::uint32_t thread) const;
    bool count_stopped(std::uint32_t thread) const;
    const integer_variant& break_group_cached(std::uint32_t thread) const;
    const integer_variant& break_group_written(std::uint32_t thread) const;
    // Another core's model writes the break group of one of this core's threads for it.
    void set_break_group_written(std::uint32_t thread, const integer_variant& mask);
    std::uint32_t team_members_here() const noexcept { return team_members_here_; }
    // The team members given to set_cross_trigger, sorted by core then thread.
    const std::vector<thread_selector>& team_members() const noexcept { return members_; }

    // Swaps callback into the event callback (called by stop_trace_on_halt on clusters).
    void swap_event_callback(core_event_callback& callback);

    // The model of core `core` of SoC `soc`, or null: the break groups of a team spanning
    // cores are written through the other core's model.
    static execution_mips* find(std::uint32_t soc, std::uint32_t core);

protected:
    // A monitoring pass restarts when a thread comes back; hardware that keeps flapping must not
    // hold the server in one pass for ever.
    static constexpr int max_monitor_restarts = 16;

    // Why a thread entered debug mode, by its Debug register.
    struct debug_entry {
        std::uint32_t debug = 0;
        // The cause's log line (with a thread number), null when no cause bit is set.
        const char* line = nullptr;
        std::uint32_t state = 0;
        bool debug_interrupt = false;
    };

    // Closes a core-other addressing when left, also while an error passes; a failure to close
    // then is dropped so that the first error is the one reported.
    class core_other_guard {
    public:
        core_other_guard(core_view& core, std::uint32_t thread, std::uint32_t core_number,
                         std::uint32_t vpe);
        ~core_other_guard() noexcept(false);
        core_other_guard(const core_other_guard&) = delete;
        core_other_guard& operator=(const core_other_guard&) = delete;

    private:
        core_view& core_;
        int uncaught_;
    };

    // How a thread stopped for a rewrite of its cross-trigger registers is left afterwards.
    enum class trigger_write_exit { leave, resume, refreeze };

    execution_mips(std::unique_ptr<core_view> core, target_comms& comms, context& ctx);
    // The view of a real core without MT thread contexts.
    static std::unique_ptr<core_view> view_of(mips_core& core);

    core_view& core() const noexcept { return *core_; }
    target_comms& comms() const noexcept { return comms_; }
    context& ctx() const noexcept { return context_; }
    int log_soc() const;
    int log_core() const;
    // Refuses a thread of four or more (category 2, code 3).
    static void check_thread(std::uint32_t thread);
    // Resumes each member of a team on this core that is not running yet.
    void resume_team_members(const std::vector<thread_selector>& selectors);
    // The SoC is reached through a debug unit (access kinds 8, 14, 16).
    bool dbu_core() const;
    // Freezes the other threads whose freeze was deferred (halt steps shared by both halts).
    void freeze_deferred_others(std::uint32_t thread, const char* source);
    // The per-thread register reads and writes of this model (guest 0).
    integer_variant read_reg(std::uint32_t thread, std::int32_t tc, std::uint32_t index);
    void write_reg(std::uint32_t thread, std::int32_t tc, std::uint32_t index,
                   const integer_variant& value);
    // A member of the current team lies on this core with that thread.
    bool team_member_here(std::uint32_t thread) const;
    // Reads the Debug register of a thread that has just entered debug mode, logs a bus error
    // and classifies the entry, first match wins: single step, SDBBP, debug interrupt (halted
    // by the probe when it asked for the halt; the request is consumed), hardware breakpoint.
    debug_entry read_debug_entry(std::uint32_t thread);
    // Clears the thread's freeze and the frozen marker in its scratch register.
    void lift_freeze(std::uint32_t thread);
    // A monitoring pass just after the comms put the thread into debug mode (no_entered_thread:
    // a pass that asks the core about every thread).
    void monitor_entry(std::uint32_t thread);
    // Halts a thread that the last single step of run left in debug mode, as halt_thread with
    // force does after a monitoring pass.
    void halt_after_step(std::uint32_t thread);
    // After a monitoring pass, halts a running thread or lifts the freeze of a frozen one, so
    // that its cross-trigger registers can be rewritten; end_trigger_write leaves it as it was.
    trigger_write_exit begin_trigger_write(std::uint32_t thread);
    void end_trigger_write(std::uint32_t thread, trigger_write_exit exit);

    std::array<std::uint32_t, max_threads> state_{};
    std::array<std::uint8_t, max_threads> frozen_{};
    std::array<std::uint32_t, max_threads> saved_count_disable_{};
    std::array<std::uint8_t, max_threads> count_stopped_{};
    std::array<std::uint8_t, max_threads> step_ints_disabled_{};
    std::array<std::uint8_t, max_threads> halt_requested_{};
    core_event_callback event_callback_;
    std::array<std::uint32_t, max_threads> error_count_{};
    std::array<std::uint32_t, max_threads> freeze_state_{};
    std::array<integer_variant, max_threads> break_group_cached_;
    std::array<integer_variant, max_threads> break_group_written_;
    std::uint32_t team_members_here_ = 0;
    std::vector<thread_selector> members_;
    // During the monitoring pass that follows the host's halt: the thread the comms has just put
    // into debug mode. Its entry captured the core parked at the debug start with no reset
    // flagged and the default registers saved, so the pass takes those answers from it instead
    // of asking the core again. no_entered_thread at every other time.
    static constexpr std::uint32_t no_entered_thread = max_threads;
    std::uint32_t entered_thread_ = no_entered_thread;
    // Set only within halt_after_pass, until the halt would make its first pass.
    bool pass_stands_ = false;

private:
    std::unique_ptr<core_view> core_;
    target_comms& comms_;
    context& context_;
};

class execution_mips32 : public execution_mips {
public:
    // Registers the monitor (kind 1) and thread-value (kind 2) callbacks with comms; the
    // destructor replaces them with ones that do nothing.
    execution_mips32(mips32_core& core, target_comms& comms, context& ctx);
    // Over any view of a core (tests).
    execution_mips32(std::unique_ptr<core_view> core, target_comms& comms, context& ctx);
    ~execution_mips32() override;

    bool background_monitor() override;
    void freeze(std::uint32_t thread, bool force) override;
    bool check_mt_status_all(std::uint32_t thread, tc_status_record& record) override;
    void read_tc_status(std::uint32_t thread, tc_status_record& record) override;
    void print_tc_status(std::uint32_t thread, const tc_status_record& record) override;
    int bind_tc(std::uint32_t used, std::uint32_t tc, std::uint32_t restart,
                std::uint32_t target) override;
    void set_cross_trigger(std::uint32_t thread, const std::vector<thread_selector>& members,
                           std::uint32_t core_count, std::uint32_t threads_per_core,
                           std::uint32_t ignored, bool cached_only) override;
    void disable_cross_trigger(std::uint32_t thread) override;
    void restore_cross_trigger(std::uint32_t thread, std::uint32_t other, bool force) override;

    void refresh_tc_status(std::uint32_t thread);
    // ECR.VPED of the thread.
    bool is_vpe_disabled(std::uint32_t thread);

private:
    // The thread stride of break-group bits, as last given to set_cross_trigger.
    std::uint32_t threads_per_core_ = 0;
};
