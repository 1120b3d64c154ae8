#pragma once

// What the core framework asks of a simulated processor: the command-list binding runs lists on
// its threads, and the thread state report turns its answers into the records the host reads.
// The simulator connections implement it, one object per simulated target; test stand-ins do
// too. Failures are thrown as the server's errors and pass through the callers unchanged.

#include "foundation/numbers/integer_variant.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

struct thread_status_record;

class canceller;

namespace memory {
class accessor;
class registrar;
} // namespace memory

namespace xq_settings {
class registrar;
} // namespace xq_settings

namespace registers {
class simple_table;
struct context;
} // namespace registers

namespace simulator {

// One data channel of a simulated target, as the channel store hands it out.
class channel {
public:
    virtual ~channel() = default;

    // Sends the low width bytes of data (host order).
    virtual void write(std::uint64_t data, std::uint32_t width) = 0;
    // Takes width bytes into the low bytes of data (host order); the rest of data is untouched.
    virtual void read(std::uint64_t& data, std::uint32_t width) = 0;
    // Bytes that can be written now.
    virtual std::uint32_t free_space() = 0;
    // Bytes waiting to be read.
    virtual std::uint32_t data_available() = 0;
};

// The channels of one simulated target by number, in both directions.
class channel_store {
public:
    virtual ~channel_store() = default;

    virtual std::shared_ptr<channel> target_channel(std::uint32_t number) = 0;
    virtual std::shared_ptr<channel> host_channel(std::uint32_t number) = 0;
};

// Why a stopped thread stopped, as stop_reason answers it; the processor may use other codes.
namespace stop_kind {
constexpr std::uint32_t none = 0;
constexpr std::uint32_t breakpoint_1 = 1;
constexpr std::uint32_t breakpoint_2 = 2;
constexpr std::uint32_t breakpoint_3 = 3;
constexpr std::uint32_t by_probe = 4;
constexpr std::uint32_t second_halt = 5;
constexpr std::uint32_t debug_break = 6;
constexpr std::uint32_t single_step = 7;
constexpr std::uint32_t other = 8;
} // namespace stop_kind

// What handle_break answers.
namespace break_result {
constexpr std::uint32_t runs_on = 0;
constexpr std::uint32_t evaluate_again = 1;
constexpr std::uint32_t pc_moved = 2;
} // namespace break_result

// A profiler of one simulated thread. Its owner, the target handler, polls it on each idle step
// and stops it before letting it go; stop delivers what the profiler still holds.
class profiler {
public:
    virtual ~profiler();
    virtual void poll() {}
    virtual void stop() {}
};

// One TLB entry as the host reads and writes it: EntryLo0, EntryLo1 and EntryHi, the page mask
// in its 32-bit form at byte 24 and its 64-bit form at byte 32, GuestCtl1 at byte 28.
struct tlb_entry {
    std::uint64_t entry_lo0 = 0;
    std::uint64_t entry_lo1 = 0;
    std::uint64_t entry_hi = 0;
    std::uint32_t page_mask_32 = 0;
    std::uint32_t guest_ctl1 = 0;
    std::uint64_t page_mask = 0;
    std::uint8_t flag = 0;
};

// The description of a simulated core that the SoC layout reads: 32-bit words, the first
// holding the record's length in bytes (its two low bits aside).
struct core_description {
    std::vector<std::uint32_t> words;
};

class virtual_vrell_utilities;

class processor : private boost::noncopyable {
public:
    virtual ~processor() = default;

    // The session utilities the processor was made with.
    virtual virtual_vrell_utilities& utilities() = 0;

    virtual integer_variant read_register(std::uint32_t thread, std::uint32_t register_index) = 0;
    virtual void write_register(std::uint32_t thread, std::uint32_t register_index,
                                const integer_variant& value) = 0;
    // The registers the thread has, with their names; lives as long as the processor.
    virtual const registers::simple_table& register_table(std::uint32_t thread) = 0;

    // Starts the thread (single_step false) or steps it once.
    virtual void resume(std::uint32_t thread, bool single_step) = 0;
    virtual void halt(std::uint32_t thread) = 0;

    // The processor's memory, for every thread and memory type.
    virtual memory::accessor& memory() = 0;

    // True while the processor cannot be asked about its threads at all.
    virtual bool held() = 0;
    virtual bool is_stopped(std::uint32_t thread) = 0;
    // Takes note of the events recorded for the thread since it last ran.
    virtual void acknowledge_event(std::uint32_t thread, thread_status_record& entry) = 0;
    // Register values of a big-endian processor arrive in target byte order.
    virtual bool is_big_endian() = 0;
    virtual std::uint32_t pc_register_index() = 0;
    // A stop_kind value for the stopped thread at that program counter; option is 0.
    virtual std::uint32_t stop_reason(std::uint32_t thread, const integer_variant& pc,
                                      std::uint32_t option) = 0;
    // Deals with a breakpoint-like stop: a break_result value.
    virtual std::uint32_t handle_break(std::uint32_t thread, std::uint32_t kind,
                                       const integer_variant& pc) = 0;
    // The processor's own code for the stop, reported to the host.
    virtual std::uint16_t halt_code(std::uint32_t thread, std::uint32_t kind,
                                    const integer_variant& pc) = 0;

    // What a simulator target handler asks beyond the above. The defaults are those of a
    // single-threaded 32-bit processor without caches, TLB, thread contexts or profiler: the
    // operations it lacks refuse with category 2, code 9.

    // Idle step for one thread, with the stop records the target keeps of its threads; does
    // nothing by default.
    virtual void poll_thread(std::vector<thread_status_record>& records, std::uint32_t thread);
    // 1 for 32-bit addresses, 2 for 64-bit ones.
    virtual std::uint32_t address_size_kind();
    virtual std::uint32_t thread_count();
    // The registers of one context type (general, floating point ...), or null.
    virtual boost::shared_ptr<registers::context> context_registers(std::uint32_t type,
                                                                    std::uint32_t variant);
    // Resets the core; soft leaves the rest of the simulator alone. Refused by default.
    virtual void reset(bool soft);
    // The processor's identity word.
    virtual std::uint32_t core_config();
    virtual std::uint16_t processor_revision();
    // Two queries without a meaning of their own; both answer 0.
    virtual std::uint32_t reserved_query_a();
    virtual std::uint32_t reserved_query_b();
    // Called once the target is set up.
    virtual void connect();
    // Before the thread runs: makes memory written by the host visible to its fetches.
    virtual void prepare_run(std::uint32_t thread);
    // Adds the processor's memories to the target's memory map.
    virtual void register_memory(memory::registrar& registrar);
    virtual void register_settings();
    virtual void unregister_settings();
    // The settings the processor publishes to the host, added to and removed from the target's
    // settings registry; by default the forms above.
    virtual void register_settings(xq_settings::registrar& registrar);
    virtual void unregister_settings(xq_settings::registrar& registrar);
    // Refused with exceptions::profiler_not_supported by default.
    virtual std::shared_ptr<profiler> create_profiler(std::uint32_t thread, std::uint32_t period);
    // The command-list trigger event kinds the processor reports, one bit each.
    virtual std::uint32_t dcl_event_support();
    // Which host accesses need the thread halted first, one bit each: memory reads (bit 0),
    // memory writes (bit 1), register and context reads (bit 2), register and context writes
    // (bit 3).
    virtual std::uint32_t needs_halt_mask() = 0;
    virtual void cache_operation(std::uint32_t thread, std::uint32_t address,
                                 std::uint32_t line_size, std::uint32_t operation,
                                 std::uint32_t count, std::uint32_t flags);
    // Does nothing by default.
    virtual void cache_operation64(std::uint32_t thread, std::uint64_t address,
                                   std::uint32_t line_size, std::uint32_t operation,
                                   std::uint32_t count, std::uint32_t flags);
    virtual std::vector<std::uint8_t> get_tcs(std::uint32_t thread);
    virtual void set_active_tc(std::uint32_t thread, std::uint32_t tc);
    virtual tlb_entry read_tlb(std::uint32_t thread, std::uint32_t index);
    virtual void write_tlb(std::uint32_t thread, std::uint32_t index, const tlb_entry& entry);
    virtual std::vector<std::uint8_t> read_cache(std::uint32_t thread, std::uint32_t type,
                                                 std::uint32_t start, std::uint32_t count,
                                                 std::uint32_t ways, std::uint32_t flags);
    virtual void write_cache(std::uint32_t thread, std::uint32_t type, std::uint32_t start,
                             std::uint32_t count, std::uint32_t ways, std::uint32_t tag_count,
                             std::uint32_t data_count, std::uint32_t word_size,
                             std::uint32_t tag_write);
    // Returns once is_stopped is true, asking at most retries + 2 times and checking the
    // utilities' canceller after each of the first retries questions; a thread still running
    // then throws a category-255 error, code 9 "Thread did not stop on request".
    virtual void wait_for_stop(std::uint32_t thread, std::uint32_t retries);
    // A breakpoint that the simulator keeps itself.
    virtual void remote_breakpoint(std::uint32_t thread, bool insert, std::uint32_t type,
                                   std::uint64_t address);
    // The description the SoC layout reads; null when the processor has none.
    virtual std::shared_ptr<const core_description> cpu_info();

protected:
    processor() = default;
};

} // namespace simulator
