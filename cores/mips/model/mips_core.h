#pragma once

// The model of one MIPS core inside the server: what the MIPS32 and MIPS64r6 cores share. It
// holds the connection and start-up sequence, the reset wrapper, the periodic monitoring step,
// the translation of the core's life state into the probe's status codes, the reaction to
// setting changes and the common path of every register, memory and TLB access (halt the
// thread when needed, call the register context or memory model, freeze the thread again).
//
// The hardware is reached only through the core's target_comms and the three model objects the
// derived class makes: the register context, the execution model and the memory model.
//
// Per-thread state is kept for at most max_threads hardware threads; a thread number beyond
// them is refused (code 3) instead of reaching past the arrays.
//
// Failures are errors of the server's error model, category 2: code 9 when the core or thread
// is offline or an operation is not available, code 1 for a bad life state, code 3 for bad
// arguments. Everything runs on the serve loop's thread; the model has no locks.

#include "cores/framework/core.h"
#include "cores/mips/model/core_status.h"
#include "cores/mips/model/core_tap_description.h"
#include "cores/soc/core_creation.h"
#include "cores/soc/dcl_command_lists.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_core.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class context;
class execution_mips;
class memory_mips;
class target_comms;
class tap;
class settings_manager;
class tprofiler;
class pdtrace_capture;
namespace channels {
class channel_manager;
} // namespace channels

// Register numbers of the MIPS register table that the core models use
// (CP0 register r, select s is 72 + 32 * s + r).
namespace mips_reg {
constexpr std::uint32_t cp0(std::uint32_t r, std::uint32_t sel) {
    return 72 + 32 * sel + r;
}
constexpr std::uint32_t pc = 66;
constexpr std::uint32_t depc = 96;
constexpr std::uint32_t status = 84;
constexpr std::uint32_t prid = 87;
constexpr std::uint32_t config0 = 88;
constexpr std::uint32_t config3 = 184;
constexpr std::uint32_t config4 = 216;
constexpr std::uint32_t config5 = 248;
constexpr std::uint32_t srsctl = 148;
constexpr std::uint32_t cmgcrbase = 183;
constexpr std::uint32_t guestctl0 = 276;
constexpr std::uint32_t guestctl1 = 210;
constexpr std::uint32_t guest_config3 = 543;
constexpr std::uint32_t mvpconf0 = 136;
constexpr std::uint32_t vpeconf0 = 137;
constexpr std::uint32_t tcbind = 138;
constexpr std::uint32_t vpeconf1 = 169;
constexpr std::uint32_t tracecontrol3 = 160;
constexpr std::uint32_t ejtag_idcode = 688;
constexpr std::uint32_t ejtag_impcode = 690;
constexpr std::uint32_t ejtag_ecr = 697;
constexpr std::uint32_t ejtag_pcsample = 707;
constexpr std::uint32_t ejtag_dcr = 719;
constexpr std::uint32_t ejtag_ibs = 722;
constexpr std::uint32_t ejtag_dbs = 813;
constexpr std::uint32_t ejtag_cbtc = 927;
// The debug unit's PC-sampling registers.
constexpr std::uint32_t dbu_drseg_pcs_control = 1068;
constexpr std::uint32_t dbu_drseg_pcs_pc = 1069;
constexpr std::uint32_t dbu_drseg_pcs_extensions = 1070;
constexpr std::uint32_t dbu_drseg_pcs_contextid = 1072;
constexpr std::uint32_t ejtag_scratch = 7655;
constexpr std::uint32_t ejtag_tcbconfig = 7714;
} // namespace mips_reg

// What a MIPS core model is made from.
struct mips_core_setup {
    std::uint32_t soc_number = 0;
    std::uint32_t core_number = 0;
    std::shared_ptr<target_comms> comms;
    // The core's descriptor in the chain table: values that cost a halt to read, kept across
    // connections. Null: the core keeps a record of its own.
    tdd::mips_core* config_record = nullptr;
    std::shared_ptr<tap> jtag;
    std::int32_t construction_value = 0;
    // Read again at every trace start; null: no trace hardware on the probe.
    std::shared_ptr<const core_tap_description> tap_description;
    // Required: the session's settings store.
    settings_manager* settings = nullptr;
    // The chain table: the SoC's row gives the debug access kind, its core count and the
    // records of its other cores. May be null (access kind mips_ejtag, one core).
    tdd::chain_table* system = nullptr;
    core_creation_context values;
    std::uint32_t thread_count = 1;
};

// Texts of this model's refusals and log lines that tests and other parts look for.
namespace mips_core_text {
extern const char* const offline_endian;       // "Core is offline so cannot read target endian"
extern const char* const core_offline;         // "Core offline"
extern const char* const thread_offline;       // "Thread offline"
extern const char* const bad_system_status;    // "Bad system status in target inquiry"
extern const char* const ispram_disabled;      // isprams while the core is disabled
extern const char* const bev_overlay_disabled; // bev overlay while the core is disabled
extern const char* const monitor_disabled;     // lock monitor while the core is disabled
extern const char* const thread_out_of_range;  // a thread beyond max_threads
} // namespace mips_core_text

class mips_core : public dcl_capable_core, public settings_core {
public:
    // Per-thread arrays hold this many hardware threads.
    static constexpr std::uint32_t max_threads = 4;
    // Recovery of an offline core is tried on every (offline_retries + 1)-th monitoring step.
    static constexpr std::int32_t offline_retries = 100;
    // Bytes of the profiler ring of the core's channels.
    static constexpr std::uint32_t profiler_ring_bytes = 0x5E1000;

    ~mips_core() override;

    // ---- core operations shared by the MIPS models ----
    std::uint32_t read_core_config() override;
    std::uint32_t thread_count() override;
    bool monitor_target(std::uint32_t core_power_bit, bool idle_step_running) override;
    void reset(std::uint32_t thread, reset_type type, std::uint32_t core_number) override;
    core_state get_state(std::uint32_t thread, std::int32_t tc_id, bool full) override;
    std::uint32_t status_flags() override;
    void reset_event_history() override;
    void prepare_inquiry() override {}
    std::uint32_t read_mod_write(std::uint32_t thread, std::uint32_t guest_id,
                                 std::uint32_t operation_count, std::uint32_t memory_type,
                                 std::uint32_t asid, const rmw_operation& operation,
                                 std::uint32_t element_size, std::uint64_t address,
                                 std::uint64_t new_value, std::uint64_t modify_mask,
                                 reply_area buffer) override;
    void write_register_list(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                             const register_list_in& registers) override;
    void read_register_list(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                            const register_list_out& registers) override;
    void read_mod_write_registers(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                                  const rmw_operation& operation, std::uint64_t new_value,
                                  std::uint64_t modify_mask, const register_list_out& old_values,
                                  const register_list_out& new_values) override;
    bool access_context(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                        std::uint32_t context_id, std::uint16_t size, reply_area buffer,
                        bool read) override;
    void tlb_access(std::uint32_t thread, bool read, std::uint32_t index, bool guest,
                    tlb_entry_words& entry) override;
    void on_connect_target(std::uint32_t option) override;
    channels::channel_manager& channel() override;
    void other_core_reset(reset_type type) override;
    void trace_config_text(std::ostream& out) override;
    void prepare_other_core_reset(reset_type type) override;
    std::uint32_t configure_trace(std::uint32_t trace_cmd, std::uint32_t trace_type,
                                  std::uint32_t connection_or_size, std::uint32_t channel_or_port,
                                  std::uint64_t offset) override;
    void poll_trace(trace_poll_result& result) override;
    void imtr_count(std::uint64_t imtr_num, imtr_count_result& result) override;
    integer_variant read_register(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                                  std::uint32_t register_id) override;
    void read_var_len_register(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                               std::uint32_t register_id, std::uint32_t size, reply_area buffer,
                               std::uint32_t options) override;
    void write_register(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                        std::uint32_t register_id, const integer_variant& value) override;
    void set_event_callback(core_event_callback callback) override;
    void on_linked_core_event() override {}

    // ---- operations the MIPS models add ----
    virtual void reset_state() = 0;
    virtual void reset_per_thread_state(std::uint32_t thread) = 0;
    virtual void set_last_halted_tc(std::int32_t tc, std::uint32_t thread) = 0;
    virtual bool disable_ints_on_hw_single_step() = 0;
    virtual bool uses_generic_halt() = 0;
    // Addresses wider than 32 bits reach the core (a 64-bit core).
    virtual bool wide_addresses() const { return false; }
    // False for memory types 31 and 32.
    virtual bool access_needs_halt(std::uint32_t memory_type);
    virtual void on_registers_written(std::uint32_t thread,
                                      const std::vector<std::uint32_t>& registers) = 0;
    // The option record handed to the memory map for read_mod_write: five words.
    virtual std::array<std::uint32_t, 5> memory_access_options(std::uint32_t value) = 0;
    virtual bool registers_need_halt(const std::vector<std::uint32_t>& registers) = 0;
    virtual bool cache_mips_info(bool halt) = 0;
    virtual void poll_fdc();
    virtual bool enable_debug_support(bool halt) = 0;
    virtual void read_thread_state(core_state& record, std::uint32_t thread, std::uint32_t spare,
                                   std::int32_t tc) = 0;
    virtual void reset_target(std::uint32_t thread, std::uint32_t type) = 0;

    // Setting notifications that this model acts on.
    void on_halt_after_reset(std::uint32_t enable) override;
    void on_use_ispram(std::uint32_t enable) override;
    void on_using_bev_overlay(std::uint32_t enable) override;
    void on_lock_monitor_in_cache(std::uint32_t enable) override;
    void on_calibrate_trace(std::uint32_t value) override;
    void on_trace_plls(std::uint32_t value) override;
    void on_icache_coherency_mode(std::uint32_t value) override;

    // ---- what the register context, execution and memory models use ----
    std::uint32_t soc_number() const noexcept { return soc_; }
    std::int32_t core_number() const noexcept { return core_; }
    // The core's transport; it keeps the values read of a halted thread's registers until the
    // thread runs, is reset or a register is written (see register_keeping_comms.h).
    const std::shared_ptr<target_comms>& comms() const noexcept { return comms_; }
    // Drops the kept register values: for resets that the transport does not see.
    void forget_kept_registers() noexcept;
    class context& context();
    execution_mips& execution();
    memory_mips& memory();
    // The core's own settings, and the probe's whole record.
    core_part& settings() noexcept { return own_settings(); }
    const settings_record& probe_settings() const noexcept { return core_settings(); }
    // The SoC row's tap_type (tdd::tap_types).
    std::uint32_t access_kind() const;
    // The cores of the SoC row.
    std::uint32_t soc_core_count() const;
    // The core's descriptor words (tdd::not_given where not read yet).
    tdd::mips_core& config_record() noexcept { return *config_record_; }
    // The record of the SoC's core 0; this core's own record when there is no such core.
    tdd::mips_core& core0_config_record();
    // The core's copy of Config n (0 to 7; 0 for any other n).
    std::uint32_t config(unsigned n) const noexcept { return n < 8 ? config_[n] : 0; }
    void set_config(unsigned n, std::uint32_t value) noexcept {
        if (n < 8)
            config_[n] = value;
    }
    std::uint32_t prid() const noexcept { return prid_; }
    std::uint32_t impcode() const noexcept { return impcode_; }
    bool mt_present() const noexcept { return mt_present_; }
    std::int32_t tc_count() const noexcept { return tc_count_; }
    std::int32_t cps_core_count() const noexcept { return cps_core_count_; }
    std::int32_t team_count() const noexcept { return team_count_; }
    bool release6() const noexcept { return release6_; }
    bool is_big_endian() const noexcept { return big_endian_ != 0; }
    bool debug_enabled() const noexcept { return debug_enabled_; }
    bool debug_isa_compressed() const noexcept { return debug_isa_compressed_; }
    bool debug_isa_nanomips() const noexcept { return debug_isa_nanomips_; }
    std::uint32_t last_reset_type() const noexcept { return last_reset_type_; }
    core_status& status() noexcept { return *status_; }
    pdtrace_capture& trace_capture() noexcept { return *trace_; }

    // The TC bound to the thread, -1 for none.
    std::int32_t bound_tc(std::uint32_t thread) const;
    void set_bound_tc(std::uint32_t thread, std::int32_t tc);
    // While set, CP0 accesses reach the other core of the coherent system.
    bool core_other() const noexcept { return core_other_; }
    void set_core_other(bool on) noexcept { core_other_ = on; }
    // Cleared while the host has disabled the core.
    bool enabled() const noexcept { return enabled_; }
    void set_enabled(bool on) noexcept { enabled_ = on; }

    // Refuses (code 3) a thread number of max_threads or more.
    static void check_thread(std::uint32_t thread);

    // Queries of the core's configuration, read through the thread's context (TC -1).
    bool coprocessor_usable(std::uint32_t thread, unsigned n);
    bool has_dsp() const noexcept;
    bool dsp_enabled(std::uint32_t thread);
    bool has_msa() const noexcept;
    bool msa_enabled(std::uint32_t thread);
    bool has_vz() const noexcept;
    bool has_cm();
    bool has_shadow_register_sets(std::uint32_t thread);
    bool root_asid_dealias_off(std::uint32_t thread);
    bool in_guest_mode(std::uint32_t thread);
    std::uint32_t guest_id_bits();
    bool trace_has_sdb_config();
    // Raises code 9 "Thread offline" when the execution model reports the thread offline.
    void check_thread_online(std::uint32_t thread);
    bool refreeze_needed() const;
    void apply_boot_mode(std::uint32_t thread, std::uint32_t type);
    void cpc_probe_mode(std::uint32_t thread, std::uint32_t type);
    void print_startup_options();
    bool target_reset_and_startup(bool do_reset);

    // The Fast Debug Channel transmit state (see mips_fdc.h): per channel and thread, slot A
    // holds a word whose transmission was refused, slot B the encoded rest of a partly sent one.
    static constexpr std::uint32_t fdc_channels = 32;
    struct fdc_slot {
        bool pending = false;
        std::uint32_t word = 0;
    };
    struct fdc_pending {
        fdc_slot a;
        fdc_slot b;
    };
    fdc_pending& fdc_state(std::uint32_t thread, std::uint32_t channel);
    // One FDC pump of the thread: host data out, target data in, at most 10 scans.
    void fdc_pump(std::uint32_t thread);
    // Hands a word received on the channel to the host channel of the thread.
    void handle_fdc_rx_valid(std::uint32_t thread, std::uint32_t channel, std::uint32_t word);

protected:
    explicit mips_core(const mips_core_setup& setup);

    // For the derived constructors: the model objects they make.
    void set_models(std::unique_ptr<class context> ctx, std::unique_ptr<memory_mips> memory,
                    std::shared_ptr<execution_mips> execution);
    void set_profiler(std::unique_ptr<tprofiler> profiler);
    void set_status(std::unique_ptr<core_status> status);
    // Registers the event callback that records resets and re-applies the CPC probe mode.
    void register_reset_callback();
    // Releases the owned objects in their order (the models first, the status last) and
    // detaches the reset callback from the comms. Derived destructors call it while their
    // part of the core still exists; later calls do nothing.
    void release_owned() noexcept;

    // Reads a 32-bit register of the thread through the context (TC -1).
    std::uint32_t read_reg32(std::uint32_t thread, std::uint32_t index);
    void write_reg32(std::uint32_t thread, std::uint32_t index, std::uint32_t value);

    // Fields the derived models set while reading the core's identity.
    std::uint32_t impcode_ = 0;
    std::uint32_t prid_ = 0;
    std::array<std::uint32_t, 8> config_{};
    bool debug_isa_compressed_ = false;
    bool debug_isa_nanomips_ = false;
    std::int32_t big_endian_ = 1;
    bool mt_present_ = false;
    std::int32_t tc_count_ = 1;
    std::int32_t thread_count_ = 1;
    std::int32_t offline_retry_counter_ = 0;
    bool release6_ = false;
    std::uint32_t last_reset_type_ = 2;
    bool debug_enabled_ = false;
    std::int32_t cps_core_count_ = 1;
    std::int32_t team_count_ = 0;

    std::shared_ptr<tap> jtag_;
    tdd::chain_table* system_;
    std::int32_t construction_value_;

private:
    std::int32_t core_;
    std::uint32_t soc_;
    std::unique_ptr<core_status> status_;
    std::shared_ptr<target_comms> comms_;
    std::unique_ptr<channels::channel_manager> channels_;
    std::unique_ptr<tprofiler> profiler_;
    std::unique_ptr<memory_mips> memory_;
    std::unique_ptr<class context> context_;
    std::shared_ptr<execution_mips> execution_;
    std::unique_ptr<pdtrace_capture> trace_;
    // Used when the setup gives no record.
    std::unique_ptr<tdd::mips_core> own_record_;
    tdd::mips_core* config_record_;
    std::array<std::int32_t, max_threads> bound_tc_{-1, -1, -1, -1};
    bool core_other_ = false;
    bool enabled_ = true;
    bool callback_registered_ = false;
    std::array<std::array<fdc_pending, fdc_channels>, max_threads> fdc_{};
};

// Halts a thread for the length of a scope and freezes it again when the scope is left (when
// the core needs re-freezing). A running thread that the scope halted and that no freeze holds
// (a core without a local throttle, or one that needs no re-freezing) is resumed, so that an
// access leaves the thread as it found it. A failure of that freeze or resume while an error is
// already propagating is logged and dropped; otherwise it propagates.
class mips_scoped_halt {
public:
    mips_scoped_halt(mips_core& core, std::uint32_t thread, bool active);
    ~mips_scoped_halt() noexcept(false);
    mips_scoped_halt(const mips_scoped_halt&) = delete;
    mips_scoped_halt& operator=(const mips_scoped_halt&) = delete;

private:
    mips_core& core_;
    std::uint32_t thread_;
    bool active_;
    // The thread was running and this scope's halt stopped it.
    bool halted_here_ = false;
    int uncaught_;

    void restore();
};
