#pragma once

// The EJTAG debug engine of one 64-bit MIPS core. It shares ejtag_mips with the 32-bit engine
// (entry into debug mode, reset acknowledgement, the register code) and differs where the
// width shows:
//   - between sequences the core is parked on a pending fetch of 0xFF200210, where the code
//     block of its debug context starts; every sequence ends with a branch back to its entry 0
//     or a jump (JR.HB) to 0xFF200210;
//   - every value moves through the 64-bit Data register, in the byte lanes the access size,
//     the address and the core's byte order give;
//   - no combined scans; a sequence is stopped by address rather than by counting fetches;
//   - with queued scans on, where the registers offer it, each access costs one wait: its DATA,
//     its completion and a look at the next access (CONTROL, ADDRESS) go as one list of scans.
//     Only the access already seen is completed; where the look finds the next one not there
//     yet, the core is polled for it as on the stepwise path;
//   - runs of harmless code (see queued_window.h) go as one queue of scans whose captures are
//     checked afterwards; after a late access the rest of the sequence is served as above, from
//     a point of the run where nothing it may have overwritten is needed;
//   - a sequence that ran to its end leaves the core on the fetch of 0xFF200210: until anything
//     is written to the EJTAG registers, the next setup_debug_start needs no look, and the next
//     sequence that opens with such a run starts it without one (its first capture checks it);
//   - the NOPs that walk a core from the debug vector to 0xFF200210 go as one queue of scans;
//   - the debug code is always in the MIPS32 encoding;
//   - the byte order is read from the core's DCR (ENM) once, on the first setup_debug_start;
//   - the last 32 processor accesses are kept and logged when an exception is taken in debug
//     mode;
//   - the save area holds doublewords, pushed and popped with SD and LD.
//
// Addresses outside the 32-bit compatibility space are loaded as 64-bit constants and stepped
// with DADDU, so loops over lines reach the lines asked for wherever they lie.

#include "cores/access/ejtag/debug_context.h"
#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_fast_monitor.h"
#include "cores/access/ejtag/ejtag_memory_code.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ejtag_mips64 : public ejtag_mips {
public:
    // One processor access as the service loop saw it: the address (aligned by the access
    // size) and the value served to a load or fetch (0 for a store).
    struct access_record {
        std::uint32_t address = 0;
        std::uint64_t data = 0;
    };
    static constexpr std::size_t history_length = 32;

    explicit ejtag_mips64(const ejtag_engine_setup& setup);
    ~ejtag_mips64() override;

    // Entry and exit.
    bool exit_debug(std::uint32_t thread, bool wait) override;
    void pop_default_regs(std::uint32_t thread) override;
    // Parks the core at 0xFF200210; reads the byte order on the first call. Always true
    // (failures are thrown).
    bool setup_debug_start(std::uint32_t thread) override;
    // Starts from the entry's capture where there is one, instead of reading CONTROL and
    // ADDRESS again.
    bool setup_entered_debug_start(std::uint32_t thread,
                                   std::optional<access_capture>& capture) override;
    bool probe_micromips_halfword_order(std::uint32_t) override { return true; }
    // Brings a core stalled on a fetch of address (aligned) to a pending fetch of 0xFF200210.
    // control: the CONTROL value that showed that fetch pending, where it was seen (0 where
    // not).
    std::uint32_t fix_up_start_address(std::uint32_t thread, std::uint32_t address,
                                       std::uint32_t control = 0);
    void restore_depc(std::uint32_t thread) override;
    // Answers the pending fetch with value (a word, or the low word of a doubleword) and lets
    // the core go on; false when no access is pending or it is of another kind.
    bool answer_pending_read(std::uint32_t thread, std::uint32_t value);

    void write_data_64(std::uint32_t thread, std::uint32_t low, std::uint32_t high) override;
    void write_address_64(std::uint32_t thread, std::uint32_t low, std::uint32_t high) override;
    std::uint64_t read_trace_word(std::uint32_t thread, bool flag) override;

    // Memory. The 32-bit addresses of read32 and write32 are sign-extended by the core.
    std::uint32_t read32(std::uint32_t thread, std::uint32_t address) override;
    void write32(std::uint32_t thread, std::uint32_t address, std::uint32_t value,
                 bool sync_icache) override;
    std::uint64_t read64(std::uint32_t thread, std::uint64_t address) override;
    void write64(std::uint32_t thread, std::uint64_t address, std::uint64_t value) override;
    void write64(std::uint32_t thread, std::uint64_t address, std::uint64_t value,
                 bool sync_icache);
    // One chunk of each block transfer.
    void block_read32_(std::uint32_t thread, const address_record& address,
                       std::uint32_t* destination, std::uint32_t count) override;
    void block_write32_(std::uint32_t thread, const address_record& address,
                        const std::uint32_t* source, std::uint32_t count,
                        bool sync_icache) override;
    void block_read32_eva_user_(std::uint32_t thread, const address_record& address,
                                std::uint32_t* destination, std::uint32_t count) override;
    void block_write32_eva_user_(std::uint32_t thread, const address_record& address,
                                 const std::uint32_t* source, std::uint32_t count) override;
    // Fast transfers through the monitor at "fast monitor address" (see
    // ejtag_mips64_fast_monitor.cpp): false when the monitor cannot be loaded or the range lies
    // outside the 32-bit compatibility space, and the caller then uses the block transfers.
    bool fast_mode_read(std::uint32_t thread, const address_record& start,
                        const address_record& end, std::uint32_t* destination) override;
    bool fast_mode_write(std::uint32_t thread, const address_record& start,
                         const address_record& end, const std::uint32_t* source) override;
    void restore_fast_stub_ram(std::uint32_t thread) override;
    std::uint32_t* get_fast_monitor_buff() override { return fast_monitor_buffer_.data(); }

    // Cache lines by index. A line's values are its tag-only registers' values, then its data as
    // doublewords in address order (the word at the lower address in the low half), in either
    // byte order. The data cache's registers (those of DTagLo) move a word per index position,
    // the other caches' a doubleword (DataLo read whole, or DataLo and DataHi as its halves).
    // A line read that skips invalid lines (tag bit 9 clear) gives filler in place of its data.
    bool read_cache_line(std::uint32_t thread, std::uint64_t address, std::uint32_t line_size,
                         std::uint32_t cache, std::vector<std::uint64_t>& results,
                         std::uint32_t flags, const std::vector<std::uint32_t>& tag_registers,
                         const std::vector<std::uint32_t>& data_registers,
                         std::uint32_t kind) override;
    bool write_cache_line(std::uint32_t thread, std::uint64_t address, std::uint32_t line_size,
                          std::uint32_t cache, const std::vector<std::uint32_t>& tag_registers,
                          const std::vector<std::uint64_t>& tag_values, std::uint32_t flags,
                          const std::vector<std::uint32_t>& data_registers,
                          const std::vector<std::uint64_t>& data_values, std::uint32_t kind,
                          std::uint32_t index_kind) override;

    // The bytes one index position of a line covers through these registers: for the data
    // cache's tag register alone 4, else 8 per register.
    std::uint32_t register_list_size(const std::vector<std::uint32_t>& registers) const override;
    bool wide_cache_data(std::uint32_t index) const override;
    static constexpr std::uint32_t data_cache_tag_register = 164; // DTagLo, CP0 28.2
    static constexpr std::uint64_t line_valid = 1u << 9;

    // Sequences.
    std::unique_ptr<Mips32InstructionBuffer> new_instruction_buffer() const override;
    debug_context_mips64& get_debug_context() noexcept override { return *context_; }
    void run_sequence(std::uint32_t thread, const Mips32InstructionBuffer& code) override;
    ejtag_memory_code::chunk_frame memory_frame() const override;
    // Runs the code block already set.
    void run_code(std::uint32_t thread);
    // Serves the context's code block. Returns when the core accesses stop_address (not 0;
    // the access stays pending), fetches 0xFF200210 again after other accesses (pending), leaves
    // debug mode with deret_pending, or makes the access that covers end_address (not 0; it is
    // acknowledged only with complete_last).
    void execute(std::uint32_t thread, std::uint32_t stop_address, std::uint32_t start,
                 bool deret_pending, std::uint32_t end_address, bool complete_last);
    // Newest first.
    const std::deque<access_record>& access_history() const noexcept { return history_; }
    // The history as the last exception taken in debug mode found it (empty before one).
    const std::deque<access_record>& exception_history() const noexcept {
        return exception_history_;
    }

protected:
    // The closing branch and its delay slot are fed in one wait (see execute).
    bool writes_debug_in_closing_slot() const noexcept override { return true; }

private:
    // A run of fetches of known code served in one wait.
    enum class window_outcome { not_queued, served, fell_back };
    // Serves the pending fetch from first (seen in control) and the instructions that follow it
    // in the code, with their stores, as one queue of scans, then checks every capture in order.
    // The run holds only instructions that are harmless wherever a late access makes the core
    // take one in place of another (see queued_window.h). served: every capture showed the
    // access planned for it; fell_back: one did not, and the stepwise path must run the code
    // again from rewind_to (the stores seen before the failed access were kept). Either way
    // after holds the look that ended the queue and confirmed the instructions confirmed.
    // not_queued: nothing was scanned. first_seen: the fetch of first was seen pending (not
    // taken as there without a look), so the run's first word is the core's next.
    window_outcome serve_window(std::uint32_t thread, std::uint32_t start, std::uint32_t first,
                                std::uint32_t control, ejtag_access_look& after,
                                std::uint32_t& confirmed, std::uint32_t& rewind_to,
                                queued_window::ram_window* ram, bool first_seen);
    // Serves the fetch of word at target (seen in control, raw) and the fetch of next_word after
    // it in one queue of two scans (see execute); after gets the look that followed. The second
    // fetch, where its scan showed it, is remembered as served. False where nothing was scanned.
    bool serve_fetch_pair(std::uint32_t thread, std::uint32_t control, std::uint32_t raw,
                          std::uint32_t target, std::uint32_t word, std::uint32_t next_word,
                          ejtag_access_look& after);
    // Serves the fetch of word at target (seen in control, raw), a load from the save area at
    // load_at, and the load after it in one queue of two scans; after gets the look that
    // followed. The load, where its scan showed it, is remembered as served. False where nothing
    // was scanned.
    bool serve_load_pair(std::uint32_t thread, std::uint32_t control, std::uint32_t raw,
                         std::uint32_t target, std::uint32_t word, std::uint32_t load_at,
                         ejtag_access_look& after);
    // Notes whether control, seen after a DERET, shows the core out of debug mode as
    // has_left_debug would find it.
    void note_left_debug(std::uint32_t control) noexcept;
    // Whether word may start or continue such a run, given the state of the data region.
    bool fits_window(std::uint32_t word) const noexcept;
    // Whether word may start a run: it fits one, or it is a step within ram (when set).
    bool starts_window(std::uint32_t word, const queued_window::ram_window* ram) const noexcept;
    // Builds one chunk's sequence with emit and runs it, the data pointer at destination when
    // that is set.
    void run_chunk(std::uint32_t thread, const char* name, std::uint32_t* destination,
                   std::uint32_t count, const std::function<void(Mips32InstructionBuffer&)>& emit);
    // Completes the access control shows (PrAcc cleared) and reads CONTROL in the scan right
    // after, one call to the register access; the value read.
    std::uint32_t acknowledge_and_look(std::uint32_t thread, std::uint32_t control);
    // The CONTROL value that completes the access control shows.
    static std::uint32_t acknowledgement(std::uint32_t control);
    // Whether an access is served in one wait (its DATA, completion and the look at the next
    // access in one list of scans): with queued scans on, where the registers offer it.
    bool serves_in_one_wait();
    // Polls until an access is pending (false on the time-out); with lists each poll reads
    // ADDRESS as well, into raw.
    bool wait_for_access(std::uint32_t thread, bool lists, std::uint32_t& control,
                         std::uint32_t& raw);
    // Serves one access; the bytes it covers. The value a load or fetch is to be given goes to
    // reply; a store's value is taken by take_store once DATA has been read.
    unsigned serve_access(std::uint32_t thread, std::uint32_t control, std::uint32_t raw,
                          std::uint32_t aligned, std::uint32_t start, bool first_access,
                          std::uint32_t& previous, std::optional<std::uint64_t>& reply);
    // The bytes a store covers and, into value, what it stores out of DATA.
    unsigned stored_value(std::uint32_t control, std::uint32_t raw, std::uint64_t data,
                          std::uint64_t& value) const;
    void take_store(std::uint32_t control, std::uint32_t raw, std::uint32_t target,
                    std::uint64_t data);
    // The access the core waits on: seen where that shows one pending (seen is emptied), else
    // polled for (came false on the time-out).
    ejtag_access_look pending_access(std::uint32_t thread, std::optional<ejtag_access_look>& seen,
                                     bool& came);
    // Answers the pending fetch (seen, or polled for) with value; with lists seen then holds
    // the look that followed the completion.
    bool answer_access(std::uint32_t thread, std::uint32_t value,
                       std::optional<ejtag_access_look>& seen);
    // setup_debug_start from the core's CONTROL and ADDRESS.
    bool start_from(std::uint32_t thread, std::uint32_t control, std::uint32_t address);
    std::uint32_t fetch_word(std::uint32_t thread, std::uint32_t address, std::uint32_t start,
                             bool first_access);
    void remember(std::uint32_t address);
    void log_access_history(const std::deque<access_record>& history) const;
    void run_cached(std::uint32_t thread, std::unique_ptr<Mips32InstructionBuffer>& cached,
                    void (*build)(Mips32InstructionBuffer&, debug_context_mips64&));

    // The fast monitor's internals.
    bool load_fast_stub(std::uint32_t thread);
    void lock_monitor_in_cache(std::uint32_t thread);
    void unlock_monitor_in_cache(std::uint32_t thread);
    std::vector<std::uint32_t> fast_monitor_image();
    // The loaded monitor's place as the block transfers take it.
    address_record monitor_record() const;
    // Both fast transfers: destination set for a read, source for a write.
    bool fast_transfer(std::uint32_t thread, const ejtag_fast_monitor::direction& direction,
                       const address_record& start, const address_record& end,
                       std::uint32_t* destination, const std::uint32_t* source);

    std::unique_ptr<debug_context_mips64> context_;
    std::vector<std::uint32_t> fast_monitor_buffer_;
    // Where the loaded monitor lies (sign-extended): the setting may name another place by the
    // time it goes.
    std::uint64_t fast_monitor_at_ = 0;
    std::unique_ptr<Mips32InstructionBuffer> fast_monitor_code_;
    bool endianness_read_ = false;
    // Set by the service loop of a way out when its last look showed the core out of debug mode,
    // or back at the debug vector.
    bool left_debug_seen_ = false;
    // Set by the last start_from that ran the byte-order probe's sequences.
    bool probed_byte_order_ = false;
    // The look with which the last fix_up_start_address found the core's fetch of the start
    // pending (empty where it found the core there without a look of its own).
    std::optional<ejtag_access_look> fix_up_look_;
    std::unique_ptr<Mips32InstructionBuffer> pop_default_regs_code_;
    std::unique_ptr<Mips32InstructionBuffer> restore_depc_code_;
    std::unique_ptr<Mips32InstructionBuffer> exit_debug_code_;
    std::deque<access_record> history_;
    std::deque<access_record> exception_history_;
};
