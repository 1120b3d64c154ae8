#pragma once

// The MIPS core model for MIPS32 cores reached through EJTAG (over a TAP, or over APB behind a
// MIPS Debug Hub): the reset sequence, enabling debug and reading the core's identity and
// configuration, run control of the hardware threads, memory access through the memory model,
// the state of a halted thread with a per-thread program-counter cache, the MT ASE operations
// (thread contexts, TC binding, teams) and the cache operations.

#include "cores/mips/model/mips_core.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class execution_mips32;

// Texts of this model's refusals.
namespace mips32_core_text {
extern const char* const address_64bit;     // "Trying to write a 64 bit address on a 32bit target"
extern const char* const tc_out_of_range;   // "TC number out of range"
extern const char* const vpe_core_offline;  // "VPE status reporting as Core-Offline doing nothing"
extern const char* const all_vpes_disabled; // "VPE status invalid (all VPEs disabled)"
extern const char* const unknown_cache;     // "Unknown cache type %d"
extern const char* const write_cache_kind;  // "Only ICache/DCache is supported for WriteCache."
extern const char* const no_mt_ase;         // "No MT ASE on this core"
} // namespace mips32_core_text

class mips32_core : public mips_core {
public:
    // A cached TC of none.
    static constexpr std::int32_t no_cached_tc = 257;

    explicit mips32_core(const mips_core_setup& setup, void* extra = nullptr);
    ~mips32_core() override;

    std::uint32_t register_abi() override { return 6; }
    std::uint32_t thread_count() override;
    std::uint32_t tap_count() override { return thread_count(); }
    void suspend(std::uint32_t thread, std::int32_t option) override;
    std::uint32_t resume(const std::vector<thread_selector>& targets, bool step,
                         bool prepare_only) override;
    bool read_memory(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t operation_count,
                     std::uint32_t memory_type, std::uint32_t asid, std::uint32_t element_count,
                     std::uint32_t element_size, std::uint64_t address, reply_area buffer) override;
    bool write_memory(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t operation_count,
                      std::uint32_t memory_type, std::uint32_t asid, std::uint32_t element_count,
                      std::uint32_t element_size, std::uint64_t address,
                      request_bytes data) override;
    std::uint16_t read_memory_list(std::uint32_t thread, request_bytes list,
                                   reply_area results) override;
    void write_memory_list(std::uint32_t thread, request_bytes list) override;

    // Caches.
    void cache_op(std::uint32_t thread, std::uint64_t address, std::uint32_t line_size,
                  std::uint32_t operation, std::uint32_t count, std::uint32_t flags) override;
    cache_counts read_cache(std::uint32_t core_number, std::uint32_t thread, std::uint32_t type,
                            std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                            const cache_flags& flags, reply_area buffer,
                            std::uint16_t& byte_count) override;
    void write_cache(std::uint32_t core_number, std::uint32_t thread, std::uint32_t type,
                     std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                     std::uint32_t tag_count, std::uint32_t data_count, std::uint32_t word_size,
                     std::uint8_t tag_only, request_bytes data) override;

    // Thread contexts and teams.
    std::uint32_t get_tc_list(std::uint32_t thread, reply_area buffer) override;
    tc_status_result get_tc_status(std::uint32_t thread) override;
    void bind_tc(std::uint32_t thread, std::uint32_t thread_context, std::uint32_t mode) override;
    void create_team(std::uint32_t thread, const std::vector<thread_selector>& members,
                     std::int32_t mode) override;
    void delete_team(std::uint32_t thread, std::int32_t mode, std::uint32_t core_number) override;

    // Flash devices: forwarded to the memory model.
    void flash_device_configure(std::uint32_t thread, const std::string& name,
                                std::uint64_t address, std::uint64_t size,
                                const std::string& options) override;
    std::uint32_t flash_device_list(std::uint32_t thread, reply_area buffer) override;
    std::uint16_t flash_device_settings(std::uint32_t thread, const std::string& name,
                                        reply_area buffer) override;
    void flash_device_remove(std::uint32_t thread, const std::string& name) override;
    void flash_device_command(std::uint32_t thread, const std::string& name, std::uint32_t command,
                              std::uint64_t address, std::uint64_t size) override;

    // mips_core operations.
    void reset_state() override;
    void reset_per_thread_state(std::uint32_t thread) override;
    void set_last_halted_tc(std::int32_t tc, std::uint32_t thread) override;
    bool disable_ints_on_hw_single_step() override;
    bool uses_generic_halt() override { return true; }
    void on_registers_written(std::uint32_t thread,
                              const std::vector<std::uint32_t>& registers) override;
    std::array<std::uint32_t, 5> memory_access_options(std::uint32_t value) override;
    bool registers_need_halt(const std::vector<std::uint32_t>& registers) override;
    bool cache_mips_info(bool halt) override;
    bool enable_debug_support(bool halt) override;
    void read_thread_state(core_state& record, std::uint32_t thread, std::uint32_t spare,
                           std::int32_t tc) override;
    void reset_target(std::uint32_t thread, std::uint32_t type) override;

    // Reads Config0-Config7 into the configuration record and the core's copies; halted tells
    // (and receives) whether the caller has the thread halted already. False when the thread
    // could not be halted (the core is then marked offline).
    bool cache_config(std::uint32_t thread, bool& halted);
    // Normalises Config0-Config7 words as read: the chain of Config M bits ends the valid ones,
    // the words after it become 0; Config6 and Config7 of -1 become 0.
    static void init_config_regs(int soc, int core, std::array<std::uint32_t, 8>& words, bool log);

    // The TC last halted on the thread, -1 for none.
    std::int32_t last_halted_tc(std::uint32_t thread) const;
    bool pc_cache_valid(std::uint32_t thread) const;
    void invalidate_pc_cache(std::uint32_t thread);
    execution_mips32& execution32() noexcept { return *execution32_; }

protected:
    // For models that share this one's operations over their own register context, memory and
    // execution models: the models are left to the derived constructor.
    struct derived_models {};
    mips32_core(const mips_core_setup& setup, derived_models);

    // After an access that halted the thread: freeze it again, with the MT ASE only.
    virtual void refreeze_after_access(std::uint32_t thread);
    // Halts the thread; a failure marks the core offline (logged) and answers false.
    bool halt_or_offline(std::uint32_t thread, const char* source);
    // The thread state's PC, and its ISA flag.
    static void report_pc(core_state& record, std::uint64_t pc);
    // The identity lines of debug enabling: IMPCODE (unit: "EJTAG" or "DBU") and PRId.
    void log_impcode(const char* unit, const char* source);
    void log_prid(const char* source);
    // Reads 32-bit registers of the thread straight through the comms.
    std::vector<std::uint32_t> read_direct(std::uint32_t thread,
                                           const std::vector<std::uint32_t>& indexes);
    void log_reset_per_thread_state();
    // create_team, halting a running thread first only when asked, and handing the execution
    // model the thread's frozen state only when asked (false otherwise).
    void create_team_as(std::uint32_t thread, const std::vector<thread_selector>& members,
                        std::int32_t mode, bool halt_running, bool pass_frozen);
    // The performance counter and watch register counts of the record, where not known yet,
    // read on the (halted) thread.
    void count_counters(std::uint32_t thread);

private:
    // Memory type 0 refined to the type the core's configuration gives it; a 64-bit core
    // refines it only for guest mode.
    std::uint32_t refine_memory_type(std::uint32_t thread, std::uint32_t memory_type);
    // Counts the performance counters or watch registers over the list (see the cpp).
    std::uint32_t count_chained(std::uint32_t thread, const std::vector<std::uint32_t>& regs);
    // Checks the memory type and address, halts the thread where the type needs it and hands
    // `access` the refined type and the address; the thread is refrozen however it ends.
    template <typename Access>
    void access_memory(std::uint32_t thread, std::uint32_t memory_type, std::uint64_t address,
                       Access&& access);

    bool info_cached_ = false;
    void* extra_;
    std::array<bool, max_threads> pc_cache_invalid_{true, true, true, true};
    std::array<std::uint32_t, max_threads> cached_pc_{};
    std::array<std::int32_t, max_threads> cached_tc_{no_cached_tc, no_cached_tc, no_cached_tc,
                                                     no_cached_tc};
    std::array<std::int32_t, max_threads> third_word_{-1, -1, -1, -1};
    std::array<std::int32_t, max_threads> last_halted_tc_{-1, -1, -1, -1};
    std::array<bool, max_threads> thread_byte_{};
    execution_mips32* execution32_ = nullptr;
};
