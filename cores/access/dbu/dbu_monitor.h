#pragma once

// The host side of the DBU debug monitor: the program that runs in a core's DMXSEG in debug mode
// and does everything that needs the core's own instructions (memory, registers, caches, TLB,
// freeze and resume). Host and monitor talk through a command block in the DMXSEG: the host
// writes the parameters and a command word with ready set, the monitor sets busy, carries the
// command out, writes its response into the low byte and clears ready. The DBU comms own one
// dbu_monitor per core; every DMXSEG access goes through the core's dmxseg_access.

#include "cores/access/access_clock.h"
#include "cores/access/dbu/dmxseg_access.h"
#include "foundation/numbers/basic_accessor.h"
#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"
#include "probe_server/probe/settings_record.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dbu_monitor_block {
constexpr std::uint64_t dmxseg_base = 0xFFFFFFFFFF200000ull;

constexpr std::uint32_t header_offset = 0x000;
constexpr std::uint32_t save_area_offset = 0x008;
constexpr std::uint32_t save_area_doublewords = 62;
// The first doubleword of the save area doubles as the compressed-write marker.
constexpr std::uint32_t compression_marker_offset = 0x008;
constexpr std::uint64_t compression_marker = 0xCAFEBEEFDEADF00Dull;
constexpr std::uint32_t entry_level_offset = 0x018;
constexpr std::uint32_t stop_count_offset = 0x1F8;
constexpr std::uint32_t instruction_guard_offset = 0x1FC;
constexpr std::uint32_t command_offset = 0xFC0;
constexpr std::uint32_t address_offset = 0xFC4;
constexpr std::uint32_t count_offset = 0xFCC;
constexpr std::uint32_t immediate_offset = 0xFD0;
constexpr std::uint32_t immediate_bytes = 16;
constexpr std::uint32_t not_code_offset = 0xFD4;
constexpr std::uint32_t probe_result_offset = 0xFDC;
constexpr std::uint32_t data_offset = 0x2D00;
// The TLB entry in the data buffer.
constexpr std::uint32_t entry_hi_offset = 0x2D00;
constexpr std::uint32_t entry_lo0_offset = 0x2D08;
constexpr std::uint32_t entry_lo1_offset = 0x2D10;
constexpr std::uint32_t page_mask_offset = 0x2D18;
constexpr std::uint32_t guest_ctl1_offset = 0x2D20;
constexpr std::uint32_t memory_map_id_offset = 0x2D24;

constexpr std::uint32_t small_buffer_bytes = 4096;
constexpr std::uint32_t large_buffer_bytes = 16384;
constexpr std::uint32_t small_data_guard_offset = 0x3D00;
constexpr std::uint32_t large_data_guard_offset = 0x6D00;

// The command word.
constexpr std::uint32_t ready = 1u << 31;
constexpr std::uint32_t busy = 1u << 30;
constexpr unsigned size_shift = 24;
constexpr unsigned type_shift = 8;
} // namespace dbu_monitor_block

namespace dbu_monitor_command {
constexpr std::uint32_t read = 1;
constexpr std::uint32_t write = 2;
constexpr std::uint32_t read_immediate = 3;
constexpr std::uint32_t write_immediate = 4;
constexpr std::uint32_t resume = 5;
constexpr std::uint32_t cache_op = 6;
constexpr std::uint32_t tlb_probe = 7;
constexpr std::uint32_t freeze = 8;
constexpr std::uint32_t read_many = 9;
constexpr std::uint32_t write_many = 10;
} // namespace dbu_monitor_command

namespace dbu_monitor_type {
constexpr std::uint32_t gpr = 1;
constexpr std::uint32_t pc = 2;
constexpr std::uint32_t tlb = 4;
constexpr std::uint32_t cp0 = 10;
constexpr std::uint32_t cp1 = 12;
constexpr std::uint32_t cp1_control = 13;
constexpr std::uint32_t single_float = 18;
constexpr std::uint32_t double_float = 19;
constexpr std::uint32_t virtual_memory = 25;
constexpr std::uint32_t msa_w = 39;
constexpr std::uint32_t msa_control = 40;
constexpr std::uint32_t guest_tlb = 98;
constexpr std::uint32_t guest_cp0 = 99;
} // namespace dbu_monitor_type

// The names that the monitor's messages use; "unknown" for a value without one.
const char* dbu_monitor_command_name(std::uint32_t command);
const char* dbu_monitor_type_name(std::uint32_t type);
const char* dbu_monitor_response_name(std::uint32_t response);
const char* dbu_monitor_exception_name(std::uint32_t dexccode);

class dbu_monitor {
public:
    // access: the core's DMXSEG access, shared with the DBU comms, not owned. settings: the
    // core's settings, read at every call (null: the built-in defaults). clock: times the
    // command waits and the transfers that are logged.
    dbu_monitor(dmxseg_access& access, const core_part* settings, int soc, int core,
                access_clock& clock = access_clock::system());
    dbu_monitor(const dbu_monitor&) = delete;
    dbu_monitor& operator=(const dbu_monitor&) = delete;

    // Protocol steps.
    void write_command(std::uint32_t command, std::uint32_t type, std::uint32_t size, bool ready,
                       bool busy, bool check_idle);
    // The DExcCode bits of the finished command.
    std::uint32_t wait_for_command(std::uint32_t multiplier);
    void clear_command();
    void reset_command();

    // Monitor management.
    bool is_loaded();
    void load(bool verify);
    // The four version bytes (lowest first) and the ID.
    struct version_record {
        std::array<std::uint8_t, 4> version{};
        std::uint32_t id = 0;
    };
    version_record get_version();
    bool is_expected_version();
    // is_loaded, then (when it is) is_expected_version: the same reads, the write-back of the
    // control register's read sent with the version's read.
    bool is_loaded_and_expected();
    std::vector<std::uint64_t> read_save_area();
    void write_save_area(const std::vector<std::uint64_t>& doublewords);
    void clear_entry_level();
    void set_stop_count(std::uint32_t thread, bool enable);

    // Commands.
    void resume();
    void freeze();
    void read_generic(std::uint64_t address, std::uint32_t count, std::uint32_t type,
                      std::uint32_t size, bool immediate, std::uint8_t* data);
    void write_generic(std::uint64_t address, std::uint32_t count, std::uint32_t type,
                       std::uint32_t size, bool immediate, const std::uint8_t* data, bool code);
    // data receives one doubleword per index, in host order.
    void read_many(const std::vector<std::uint32_t>& indices, std::uint32_t type,
                   std::uint8_t* data);
    void write_many(const std::vector<std::uint32_t>& indices, std::uint32_t type,
                    const std::vector<std::uint64_t>& values);
    // The request's range counts register indices: start the first, length the count.
    void read_registers(memory::request& request);
    void write_registers(const memory::request& request);
    void read_memory(memory::request& request);
    void write(const memory::request& request, bool code);
    // first, second and third travel in the parameter block (the monitor takes them as line
    // size, operation and flags); count lines from the address, in runs.
    void cache_op(const TargetAddress& address, std::uint32_t first, std::uint32_t second,
                  std::uint32_t count, std::uint32_t third);
    void tlb_read(std::uint32_t index, integer_variant& entry_hi, integer_variant& entry_lo0,
                  integer_variant& entry_lo1, integer_variant& page_mask,
                  integer_variant& guest_ctl1, integer_variant& memory_map_id, bool with_guest_ctl1,
                  bool guest, bool with_memory_map_id);
    void tlb_write(std::uint32_t index, const integer_variant& entry_hi,
                   const integer_variant& entry_lo0, const integer_variant& entry_lo1,
                   const integer_variant& page_mask, const integer_variant& guest_ctl1,
                   const integer_variant& memory_map_id, bool with_guest_ctl1, bool guest,
                   bool with_memory_map_id);
    // The matching index, negative when none; the out values and memory_map_id change only
    // on a match.
    std::int32_t tlb_probe(const integer_variant& entry_hi, integer_variant& out0,
                           integer_variant& out1, integer_variant& out2,
                           const integer_variant& guest_ctl1, integer_variant& memory_map_id,
                           bool with_guest_ctl1, bool guest, bool with_memory_map_id);

    static std::uint32_t get_access_size(std::uint32_t type);
    static std::uint32_t max_elements(std::uint32_t type, std::uint32_t command,
                                      std::uint32_t buffer_size);

    // The core's byte order (little-endian until told). A compressed block is decoded into
    // memory byte for byte, where a plain write stores each element by value, so on a
    // big-endian core the elements are compressed in the order memory holds them.
    void set_big_endian(bool big_endian) noexcept { big_endian_ = big_endian; }

    // The data-buffer bytes for the DMXSEG size code learnt last.
    std::uint32_t buffer_size() const noexcept;
    std::uint32_t size_code() const noexcept { return size_code_; }

private:
    void post(std::uint32_t command, std::uint32_t type, std::uint32_t size,
              std::uint32_t multiplier = 1);
    // The end of a wait: the DExcCode of a command word the monitor has finished (clearing the
    // command and raising its failure when it reports one), or the time-out.
    std::uint32_t finished(std::uint32_t word);
    [[noreturn]] void timed_out();

    // The handshake with queued DMXSEG transfers, in the steps and with the results of the one
    // above: the parameter pieces and the idle check go in one list, the command word and its
    // first polls in the next, the result pieces with the clear of the command in a third. How many
    // polls a list carries follows how many the same command took last time.
    bool queues_handshake();
    // Writes the parameters, checks that the monitor is idle (clearing it when not, as
    // write_command does) and starts the command; returns the command word written.
    std::uint32_t start_queued(std::vector<dmxseg_piece> parameters, std::uint32_t command,
                               std::uint32_t type, std::uint32_t size);
    // As wait_for_command after the command word (written first in the first list). A read of
    // the command word made after the one that showed it done is kept in `later`.
    std::uint32_t wait_queued(std::uint32_t word, std::uint32_t multiplier, std::uint64_t key,
                              std::optional<std::uint32_t>& later);
    // Reads the result pieces, then clears the command as clear_command does: from `later`, in
    // the results' list, where the wait kept a read of the word after the one that showed it
    // done; else from a read of the word after the results.
    void finish_queued(std::vector<dmxseg_piece> results,
                       const std::optional<std::uint32_t>& later);
    void post_queued(std::vector<dmxseg_piece> parameters, std::uint32_t command,
                     std::uint32_t type, std::uint32_t size, std::uint32_t multiplier,
                     std::uint64_t key);
    // is_loaded; scan_follows: a scan of the registers follows at once, which may carry the
    // write-back of the control register's read.
    bool loaded(bool scan_follows);
    // Checks the DMXSEG size code and sets the control register's bits 18..16 to match it.
    void adopt_size_code(std::uint32_t control);
    std::uint32_t data_guard_offset() const noexcept;
    const core_part& settings() const noexcept { return *settings_; }

    dmxseg_access* access_;
    core_part default_settings_;
    const core_part* settings_;
    int soc_;
    int core_;
    access_clock* clock_;
    std::uint32_t last_command_ = 0;
    std::uint32_t last_type_ = 0;
    std::uint32_t size_code_ = 1;
    bool big_endian_ = false;
    // The command-word reads that each kind of command (command, type and element count) took
    // to show it done, the last time.
    std::map<std::uint64_t, std::uint32_t> polls_needed_;
    // Within one request of several commands, a command's clear goes first in the next
    // command's first list: set for the command about to start, taken over by it, and the
    // value that waits to be written.
    bool defer_next_clear_ = false;
    bool defer_clear_ = false;
    std::optional<std::uint32_t> pending_clear_;
    // A read of such a request whose results and clear go first in the next command's first
    // list: where its results are, the words they are read into and where they are copied.
    struct carried_results {
        bool active = false;
        std::uint32_t offset = 0;
        std::uint32_t width = 4;
        std::vector<std::uint32_t> words;
        std::uint32_t cleared = 0;
        std::uint8_t* destination = nullptr;
        std::uint64_t bytes = 0;
    };
    carried_results carried_;
};
