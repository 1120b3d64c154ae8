#pragma once

// The common base of the Korva-family processors of simulator targets: up to four hardware
// threads whose control registers, register-transfer port (TXUXX) and stop status word
// (HWSTATKORVA) sit in the core's memory, reached through the target's view. Registers are read
// as memory words when the register table or a direct-access unit of the simulator maps them,
// through the simulator's own register calls when the link offers them, or else through the
// TXUXX request registers. The variants decide the thread count and the description record.
//
// The command thread and a profiler's sampling thread may both call into the processor; one
// processor-wide mutex serialises everything that touches the per-thread state (register logs,
// the stop status cache, run flags), so the two never use it at once.

#include "cores/framework/mcm_port.h"
#include "cores/framework/processor_base.h"
#include "targets/korva_constants.h"
#include "targets/register_table.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace memory {
struct request;
} // namespace memory

namespace simulator {
class target_view;
} // namespace simulator

namespace cache {
class policy;
} // namespace cache

namespace korva_sim {

class cache_target;
class korva_cache_model;
class ruv_indirection;

// The cache model a variant's core has.
enum class cache_kind { none, korva_ip, korva2, zib, pyrn };

// Korva register indices the processors use.
namespace reg {
constexpr std::uint32_t txenable = 0;
constexpr std::uint32_t txstatus = 2;
constexpr std::uint32_t txdivtime = 28;
constexpr std::uint32_t txprivext = 29;
constexpr std::uint32_t txtactcyc = 30;
constexpr std::uint32_t txidlecyc = 31;
constexpr std::uint32_t pc = 40;
constexpr std::uint32_t stack_pointer = 48;
constexpr std::uint32_t fx_first = 291;
constexpr std::uint32_t fx_last = 306;
} // namespace reg

// What a read through TXUXX answers when the port never signals its data ready.
constexpr std::uint32_t txuxx_timeout_value = 0xdead0005u;
// What a read answers on a link without a TXUXX path.
constexpr std::uint32_t no_txuxx_value = 0xdead1414u;
// The target kind word of a link without a TXUXX path.
constexpr std::uint32_t kind_without_txuxx = 5;
// Polls of TXUXXRXRQ before the transfer is given up.
constexpr int txuxx_polls = 20;

class simkorva : public simulator::processor_base {
public:
    static constexpr std::uint32_t max_threads = 4;

    // Reads thread 0's TXENABLE to pick the constant set. Neither argument is owned; both
    // outlive the processor.
    simkorva(simulator::virtual_vrell_utilities& utilities, simulator::target_view& view);
    ~simkorva() override;

    integer_variant read_register(std::uint32_t thread, std::uint32_t index) override;
    void write_register(std::uint32_t thread, std::uint32_t index,
                        const integer_variant& value) override;
    const registers::simple_table& register_table(std::uint32_t thread) override;
    void resume(std::uint32_t thread, bool single_step) override;
    // Clears TXENABLE.
    void halt(std::uint32_t thread) override;
    memory::accessor& memory() override;
    bool held() override { return false; }
    bool is_stopped(std::uint32_t thread) override;
    void acknowledge_event(std::uint32_t, thread_status_record&) override {}
    bool is_big_endian() override { return false; }
    std::uint32_t pc_register_index() override { return reg::pc; }
    std::uint32_t stop_reason(std::uint32_t thread, const integer_variant& pc,
                              std::uint32_t option) override;
    // Logs the breakpoint's instruction word. A host call of the program (Ruv log, BIOS) is
    // served and the thread runs on past it; every other stop is reported.
    std::uint32_t handle_break(std::uint32_t thread, std::uint32_t kind,
                               const integer_variant& pc) override;
    // The thread status word: TXSTATUS bits 16-22, the thread's HWSTATKORVA field from bit 12.
    std::uint16_t halt_code(std::uint32_t thread, std::uint32_t kind,
                            const integer_variant& pc) override;

    boost::shared_ptr<registers::context> context_registers(std::uint32_t type,
                                                            std::uint32_t variant) override;
    void reset(bool soft) override;
    // TXENABLE of thread 0 without its low 16 bits.
    std::uint32_t core_config() override;
    // The default memory over the view, the direct-access units of each thread, and the
    // Vantle views (types 1 and 2) served as plain memory.
    void register_memory(memory::registrar& registrar) override;
    std::uint32_t dcl_event_support() override { return 0; }
    // Korva memory and registers can be reached while a thread runs.
    std::uint32_t needs_halt_mask() override { return 0; }
    void wait_for_stop(std::uint32_t thread, std::uint32_t retries) override;
    // A statistical profiler for periods of 1 to 1000 ms (none above), the trace profiler for
    // period 0xFFFFFFFF; their samples go to the sink the session's maker gives, and without a
    // maker the profiler is refused.
    std::shared_ptr<simulator::profiler> create_profiler(std::uint32_t thread,
                                                         std::uint32_t period) override;
    // Reads the cache configuration while the threads are still stopped.
    void connect() override;
    // Makes the memory written since the last run coherent with the caches of every thread
    // (the cache policy's notes), and asks the core to write back the thread's caches.
    void prepare_run(std::uint32_t thread) override;

    // The variant's cache model, chosen once by the maker before the processor connects; the
    // model and its policy are made on first use.
    void set_cache_kind(cache_kind kind) { cache_kind_ = kind; }
    // The MCM port the core memories, DSP RAM and cache RAMs are reached through; set once by
    // the maker, not owned. Without one those memories are not registered.
    void set_mcm_port(simulator::mcm_port* port) { mcm_port_ = port; }
    // The cache model, or null for a core without one.
    korva_cache_model* cache_model();

    // Bits 12-15 of each thread's TXENABLE, thread 0 lowest; 0 for threads beyond the count.
    std::uint32_t thread_capabilities();
    bool all_stopped();
    virtual bool mmu_config(std::uint32_t thread, std::uint32_t& word);
    virtual std::uint32_t read_privext(std::uint32_t thread);
    virtual void write_privext(std::uint32_t thread, std::uint32_t value);
    virtual std::uint32_t read_code_word(std::uint32_t thread, std::uint32_t address);
    virtual bool is_switch(std::uint32_t thread, std::uint32_t address);
    virtual std::uint32_t instruction_length(std::uint32_t thread);
    virtual bool has_hwstat() { return true; }
    // A stop at the Ruv trap's SWITCH (instruction): installs the thread's view of the
    // interrupted program and answers break_result::evaluate_again, or answers 3 (report the
    // stop as it is) when the trap is not one the view covers.
    std::uint32_t handle_ruv_trap(std::uint32_t thread, std::uint32_t instruction);
    // Whether the thread shows the program a Ruv trap interrupted.
    bool ruv_indirected(std::uint32_t thread);
    // The trap hooks of the variants: the trapping instruction as the context address explains
    // it, the trigger the trap is judged by, and the layout of the saved context.
    virtual void fix_ruv_instruction(std::uint32_t thread, std::uint32_t& instruction,
                                     std::uint32_t context_address);
    virtual std::uint32_t map_ruv_trigger(std::uint32_t thread, std::uint32_t trigger,
                                          std::uint32_t signal, std::uint32_t instruction);
    virtual bool fast_ruv_context(std::uint32_t thread);
    // The Vantle instruction at a code-view address, read through the target's memory map.
    struct vantle_switch_at {
        bool recognised;
        std::uint32_t word;
        // Code-view bytes of the instruction: 4 or 8; 0 when not recognised.
        std::uint32_t length;
    };
    vantle_switch_at read_vantle_switch(std::uint32_t thread, std::uint32_t address);
    virtual std::uint32_t hwstat_cached();
    std::uint32_t hwstat_read();
    virtual void hwstat_write(std::uint32_t value);
    void hwstat_invalidate() { hwstat_time_ = 0; }

    const targets::korva_constants& constants() const noexcept { return constants_; }

protected:
    // The CT_TR context (type 8) also lists the last two trigger registers (38, 39).
    virtual bool full_trigger_context() { return false; }
    // The thread's register table, to be pruned or extended by the variants.
    registers::table& table(std::uint32_t thread);
    // Registers the simulator's direct-access units of the thread and maps their registers.
    virtual void add_direct_register_access(std::uint32_t thread, memory::registrar& registrar);
    simulator::target_view& view() noexcept { return view_; }
    std::uint32_t read_word(std::uint32_t thread, std::uint32_t address, std::uint8_t type);
    void write_word(std::uint32_t thread, std::uint32_t address, std::uint32_t value,
                    std::uint8_t type);
    // The lock every public entry that touches per-thread state takes.
    std::unique_lock<std::recursive_mutex> lock_state() {
        return std::unique_lock<std::recursive_mutex>(state_mutex_);
    }

    // Adds the views of the locked cache lines over the default memory, and the cache RAMs in
    // their memory types.
    void register_cache_memory(memory::registrar& registrar);

    // Forgets the word read_code_word read last.
    void invalidate_code_word() {
        auto guard = lock_state();
        code_word_thread_ = -1;
    }
    // A word of the target's memory map (its translations apply) for the thread.
    std::uint32_t read_mapped_word(std::uint32_t thread, std::uint32_t address, std::uint8_t type);

    // The MCM port, or null; the port's registers of this core and the wait setting.
    simulator::mcm_port* mcm_port() const noexcept { return mcm_port_; }
    simulator::mcm_registers mcm_registers() const;
    bool wait_for_mcm_idle();
    // A region of one MCM unit over [0, end) (the whole space for 0) of its memory type, with
    // element size write_access; nothing without a port.
    void register_mcm_region(memory::registrar& registrar, std::uint8_t type,
                             const std::string& name, std::uint32_t write_access,
                             std::uint64_t end);
    // Words of an MCM unit (the request's memory type) through the port, or through the view
    // without one.
    memory::basic_accessor& mcm_words();
    // Each write through the default memory, noted by the cache policy.
    void note_memory_write(const memory::request& written);

private:
    class cache_access;

    std::uint32_t access_register(std::uint32_t thread, std::uint32_t index, std::uint32_t value,
                                  bool read);
    std::uint32_t access_by_txuxx(std::uint32_t thread, const registers::descriptor& d,
                                  std::uint32_t value, bool read);
    void acknowledge_stop(std::uint32_t thread);
    // Writes the thread's interrupted context back and moves it past the trap's SWITCH.
    void release_ruv_indirection(std::uint32_t thread);

    simulator::target_view& view_;
    const targets::korva_constants& constants_;
    std::array<boost::shared_ptr<registers::table>, max_threads> tables_;
    std::array<bool, max_threads> running_{};
    std::array<bool, max_threads> stepping_{};
    std::array<std::set<std::uint32_t>, max_threads> logged_reads_;
    std::array<std::set<std::uint32_t>, max_threads> logged_writes_;
    std::array<std::unique_ptr<ruv_indirection>, max_threads> indirections_;
    std::uint32_t hwstat_ = 0;
    std::clock_t hwstat_time_ = 0;
    std::recursive_mutex state_mutex_;
    cache_kind cache_kind_ = cache_kind::none;
    std::unique_ptr<cache_target> cache_access_;
    std::unique_ptr<korva_cache_model> cache_model_;
    std::unique_ptr<cache::policy> cache_policy_;
    simulator::mcm_port* mcm_port_ = nullptr;
    std::shared_ptr<memory::basic_accessor> mcm_words_;
    // The last word read_code_word read; thread -1 when there is none.
    std::int64_t code_word_thread_ = -1;
    std::uint32_t code_word_address_ = 0;
    std::uint32_t code_word_ = 0;
};

} // namespace korva_sim
