#pragma once

// The debug transport of one core. A core model on a JTAG chain reaches its hardware only
// through this interface: run control, registers, memory, caches and TLB entries, the Fast
// Debug Channel and the probe's trace hardware. The transports (classic EJTAG, the MIPS debug
// unit, the Korva register port) implement it; the core model, its register accessors and its
// memory accessors share one object by shared pointer.
//
// Nothing here starts a thread or takes a lock: every call comes on the main thread under the
// TAP lock of the target handler. Failures of the hardware path are raised as category-2
// errors (exceptions::raise_category_error) and pass through unchanged.

#include "foundation/numbers/address_range.h"
#include "foundation/numbers/basic_accessor.h"
#include "foundation/numbers/integer_variant.h"

#include <boost/noncopyable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class tap;

// The action codes of simple_action, simple_action_enable and simple_action_value.
namespace comms_action {
constexpr std::uint32_t is_powered = 0;
constexpr std::uint32_t halt = 1;
constexpr std::uint32_t resume = 2;
constexpr std::uint32_t resume_delayed = 3;
constexpr std::uint32_t do_on_halt = 4;
constexpr std::uint32_t do_on_resume = 5;
constexpr std::uint32_t reset_state = 6;
constexpr std::uint32_t set_halt_after_reset = 7;
constexpr std::uint32_t set_halt_after_reset_all = 8;
constexpr std::uint32_t ack_reset = 9;
constexpr std::uint32_t ack_reset_no_timeout = 10;
constexpr std::uint32_t setup_debug_start = 11;
constexpr std::uint32_t assert_dint = 12;
constexpr std::uint32_t fast_monitor_loaded = 13;
constexpr std::uint32_t remove_fast_monitor = 14;
constexpr std::uint32_t cache_target_info = 15;
constexpr std::uint32_t is_big_endian = 16;
constexpr std::uint32_t is_running = 17;
constexpr std::uint32_t did_reset_occur = 18;
constexpr std::uint32_t load_monitor = 19;
constexpr std::uint32_t set_global_throttle = 20;
constexpr std::uint32_t local_throttle = 21;
constexpr std::uint32_t reset_command = 22;
constexpr std::uint32_t reset_entry_level = 23;
constexpr std::uint32_t resume_no_run_check = 24;
constexpr std::uint32_t core_is_powered = 25;
constexpr std::uint32_t thread_is_online = 26;
constexpr std::uint32_t has_zeljtag_v12_min = 27;
constexpr std::uint32_t force_availability = 28;
constexpr std::uint32_t is_korva_slow = 29;
constexpr std::uint32_t is_korva_fast = 30;
constexpr std::uint32_t zelslow_poll_bits = 31;
// Codes from here on have no name.
constexpr std::uint32_t count = 32;

// The name used in log lines: the code's own name below 32, else "<unknown action: N>".
std::string name(std::uint32_t action);
} // namespace comms_action

// The kinds of assert_reset.
namespace comms_reset {
// The probe's system reset line; the flag is the line's level (false asserts it).
constexpr std::uint32_t system = 0;
constexpr std::uint32_t soft = 1;
// TAP resets: through TMS, through nTRST, both.
constexpr std::uint32_t tap_state_machine = 2;
constexpr std::uint32_t tap_trst = 3;
constexpr std::uint32_t tap_both = 4;

// Carries out a reset of these kinds on the probe's TAP: the system reset line to the level
// given, or a TAP reset. A soft reset, which the probe has none of, and an unknown kind only log
// a warning, under the log ids given.
void apply(tap& jtag, std::uint32_t kind, bool assert, int log_soc, int log_core);
} // namespace comms_reset

namespace comms {

// One register of a register list.
struct register_entry {
    std::uint32_t index = 0; // index in the MIPS register table
    std::uint32_t size = 0;  // bytes: 1, 2, 4, 8 or 16
};

// Words of the value buffer that a register of that size takes: one for 1, 2 and 4 bytes
// (zero-extended), two for 8 (low word first), four for 16; 0 for any other size.
std::uint32_t value_words(std::uint32_t size) noexcept;

// Registers and their values: the entries, and a buffer of 32-bit words holding the values in
// entry order. Neither is owned; both must outlive the list. Construction checks that every
// size is one of the five and that the buffer holds every value, and raises code 3 otherwise,
// so that no transport ever reads or writes past the buffer.
class register_list {
public:
    register_list(const register_entry* entries, std::size_t count, std::uint32_t* values,
                  std::size_t value_count);
    register_list(const std::vector<register_entry>& entries, std::vector<std::uint32_t>& values);

    std::size_t size() const noexcept { return offsets_.size(); }
    const register_entry& entry(std::size_t i) const { return entries_[i]; }
    // The first value word of entry i, and how many words it takes.
    std::uint32_t* value_words(std::size_t i) { return values_ + offsets_[i]; }
    const std::uint32_t* value_words(std::size_t i) const { return values_ + offsets_[i]; }
    // Words taken by all values.
    std::size_t value_word_count() const noexcept { return used_words_; }
    // Words the value buffer holds (at least value_word_count()): a list read for several
    // thread contexts needs one set of values per context.
    std::size_t value_capacity() const noexcept { return capacity_; }

    // Entry i's value, unsigned of the entry's size.
    integer_variant value(std::size_t i) const;
    // Stores the low bytes of v (the entry's size) into entry i's words, zero-extended.
    void set_value(std::size_t i, const integer_variant& v);

private:
    const register_entry* entries_;
    std::uint32_t* values_;
    std::vector<std::size_t> offsets_;
    std::size_t used_words_ = 0;
    std::size_t capacity_ = 0;
};

// The flags of the cache-line operations: byte 0 EVA access, byte 1 skip invalid lines, byte 2
// tags only, byte 3 unused.
struct cache_access_flags {
    std::uint32_t bits = 0;

    bool eva() const noexcept { return (bits & 0xFFu) != 0; }
    bool skip_invalid() const noexcept { return ((bits >> 8) & 0xFFu) != 0; }
    bool tag_only() const noexcept { return ((bits >> 16) & 0xFFu) != 0; }
    std::uint32_t unused_bits() const noexcept { return bits >> 24; }
    // "eva:1 skip_invalid:0 tag_only:0 unused_bits:00".
    std::string text() const;
};

// What the transports on one TAP remember of the selector registers they wrote, so that
// consecutive accesses to the same target do not write them again. -1 means unknown.
struct scan_chain_state {
    std::int64_t slave_address = -1;
    std::int64_t cluster_address = -1;
};

} // namespace comms

class target_comms : private boost::noncopyable {
public:
    // (thread, flag): the reset and time-out callbacks of the debug engine.
    using basic_callback = std::function<void(std::uint32_t, bool)>;
    // (thread, value): the thread value callback.
    using thread_value_callback = std::function<void(std::uint32_t, std::uint32_t)>;

    virtual ~target_comms();

    virtual int assert_reset(std::uint32_t kind, bool assert) = 0;

    virtual bool simple_action(std::uint32_t thread, std::uint32_t action) = 0;
    virtual bool simple_action_enable(std::uint32_t thread, std::uint32_t action, bool enable) = 0;
    virtual std::uint64_t simple_action_value(std::uint32_t thread, std::uint32_t action,
                                              std::uint32_t value) = 0;

    // The register naming ABI: 3 Korva, 6 "o32", 9 "n64".
    virtual std::uint32_t default_abi() = 0;

    // Writes value | (keep_mask & old value).
    virtual bool read_mod_wr_reg(std::uint32_t thread, std::uint32_t index,
                                 const integer_variant& value,
                                 const integer_variant& keep_mask) = 0;
    // A register of variable length (the PC sample): bits per item, buffer, item count.
    virtual void read_var_len_reg(std::uint32_t thread, std::uint32_t index, std::uint32_t bits,
                                  std::uint32_t* buffer, std::uint32_t count) = 0;
    virtual void read_register_list(std::uint32_t thread, comms::register_list& registers) = 0;
    virtual void write_register_list(std::uint32_t thread,
                                     const comms::register_list& registers) = 0;
    // The list is read for tc_count thread contexts from first_tc on; the value buffer holds
    // the values of each context after the previous one.
    virtual void read_tc_register_list(std::uint32_t thread, std::uint32_t first_tc,
                                       comms::register_list& registers, std::uint32_t tc_count) = 0;
    virtual void write_tc_register_list(std::uint32_t thread, std::uint32_t tc,
                                        const comms::register_list& registers) = 0;
    virtual bool read_mod_wr_tc_reg(std::uint32_t thread, std::uint32_t tc, std::uint32_t index,
                                    const integer_variant& value,
                                    const integer_variant& keep_mask) = 0;

    virtual bool read(memory::request& request, bool fast) = 0;
    // code: the data are code, so the instruction cache is kept coherent with them.
    virtual bool write(const memory::request& request, bool code, bool fast) = 0;
    virtual bool read_list(std::vector<memory::request>& requests, bool fast) = 0;
    virtual bool write_list(const std::vector<memory::request>& requests, bool fast) = 0;

    virtual bool read_cache_line(std::uint32_t thread, const zel::address_range& range,
                                 std::uint32_t line_size, std::uint32_t cache_kind,
                                 std::vector<std::uint64_t>& out, comms::cache_access_flags flags,
                                 const std::vector<std::uint32_t>& tag_registers,
                                 const std::vector<std::uint32_t>& data_registers,
                                 std::uint32_t core_value) = 0;
    virtual bool write_cache_line(std::uint32_t thread, const zel::address_range& range,
                                  std::uint32_t line_size, std::uint32_t cache_kind,
                                  const std::vector<std::uint64_t>& words,
                                  comms::cache_access_flags flags,
                                  const std::vector<std::uint32_t>& tag_registers,
                                  const std::vector<std::uint32_t>& data_registers,
                                  std::uint32_t core_value) = 0;
    // flags bit 0 selects the index form.
    virtual void cache_op(std::uint32_t thread, const zel::address_range& range,
                          std::uint32_t line_size, std::uint32_t operation,
                          std::uint32_t line_count, std::uint32_t flags) = 0;

    virtual bool tlb_read(std::uint32_t thread, std::uint32_t index, integer_variant& entry_hi,
                          integer_variant& entry_lo0, integer_variant& entry_lo1,
                          integer_variant& page_mask, integer_variant& guest_ctl1,
                          integer_variant& memory_map_id, bool with_guest_ctl1, bool guest_tlb,
                          bool with_memory_map_id) = 0;
    virtual bool tlb_write(std::uint32_t thread, std::uint32_t index,
                           const integer_variant& entry_hi, const integer_variant& entry_lo0,
                           const integer_variant& entry_lo1, const integer_variant& page_mask,
                           const integer_variant& guest_ctl1, const integer_variant& memory_map_id,
                           bool with_guest_ctl1, bool guest_tlb, bool with_memory_map_id) = 0;

    // One Fast Debug Channel register scan.
    virtual void scan_fdc(std::uint32_t thread, std::uint32_t channel, std::uint32_t& tx_word,
                          std::uint32_t& rx_word, bool no_tx, bool& rx_valid, bool rx_wanted,
                          bool& tx_blocked, std::uint32_t& rx_channel) = 0;

    // The Index register after the probe (bit 31 set: no match). GuestCtl1 and MemoryMapID go
    // in and come back as the engine leaves them.
    virtual std::uint32_t tlb_probe(std::uint32_t thread, const integer_variant& entry_hi,
                                    integer_variant& entry_lo0, integer_variant& entry_lo1,
                                    integer_variant& page_mask, integer_variant& guest_ctl1,
                                    integer_variant& memory_map_id, bool with_guest_ctl1,
                                    bool guest_tlb, bool with_memory_map_id) = 0;

    virtual void sync_code_writes(std::uint32_t thread, std::uint64_t start, std::uint64_t end,
                                  std::uint32_t address_kind, std::uint32_t unused, bool flag) = 0;
    // The fast monitor's data buffer, or null.
    virtual std::uint32_t* get_fast_monitor_buff(std::uint32_t thread) = 0;
    // The register index of the implementation-code register.
    virtual std::uint32_t impcode_register() = 0;

    // The same as trace_action(action, 0). A transport that overrides the two-argument form
    // brings this one back into its scope with a using-declaration.
    virtual int trace_action(std::uint32_t action);
    virtual int trace_action(std::uint32_t action, std::uint32_t value) = 0;
    // Empty when the query is not supported.
    virtual std::optional<std::uint64_t> trace_status(std::uint32_t query) = 0;
    virtual int trace_command(std::uint32_t command, std::uint32_t* argument) = 0;

    // The 4-bit core status read from the chain, and the 64-bit plug-and-play identification.
    virtual std::uint32_t get_status() = 0;
    virtual std::uint64_t get_zeljtag_pnp_64() = 0;

    virtual void register_basic_callback(std::uint32_t kind, const basic_callback& callback) = 0;
    virtual void register_thread_val_callback(std::uint32_t kind,
                                              const thread_value_callback& callback) = 0;

    int soc_index() const noexcept { return soc_index_; }
    int core_index() const noexcept { return core_index_; }

protected:
    // The chain state may be null for transports that keep no selector cache.
    target_comms(int soc_index, int core_index, comms::scan_chain_state* chain_state);

    comms::scan_chain_state* chain_state() const noexcept { return chain_state_; }

private:
    // For log lines only, never to address hardware.
    int soc_index_;
    int core_index_;
    // Not owned; shared by every transport on the TAP.
    comms::scan_chain_state* chain_state_;
};
