#pragma once

// The registers of the hardware threads of one Korva core on JTAG hardware. Control and unit
// registers are memory-mapped and go through the register memory; core registers (data,
// address, PC, floating-point registers) go through the core's register-transfer port, a
// request and a data register driven over the debug port, under LOCK2 or the core-register
// interlock when the core asks for them. Whole register groups move as blocks; the last block
// read per thread is kept, so that a block write touches only the registers that changed.
//
// Thread numbers of 4 or more, or at or beyond the core's threads, are refused (false) before
// anything is indexed by them. Main thread only.

#include "cores/korva/core_register_interlock.h"
#include "cores/korva/saved_context.h"

#include <cstdint>
#include <exception>
#include <vector>

namespace korva {

class execution_korva;
class korva_debug_port;
class register_memory;
struct description;

namespace register_number {
constexpr std::uint32_t txenable = 0;
constexpr std::uint32_t txstatus = 2;
constexpr std::uint32_t txdivtime = 28;
constexpr std::uint32_t step_control = 29;
constexpr std::uint32_t pc = 40;
constexpr std::uint32_t pcx = 41;
constexpr std::uint32_t pc_alias = 43;
constexpr std::uint32_t pcx_alias = 45;
constexpr std::uint32_t a0 = 48;
constexpr std::uint32_t a1 = 64;
constexpr std::uint32_t d0 = 80;
constexpr std::uint32_t d1 = 112;
constexpr std::uint32_t fx = 291;
constexpr std::uint32_t tr = 0x200000;
constexpr std::uint32_t hwstatkorva = 0x03000000;
constexpr std::uint32_t halt_triggers = 0x04000000;
} // namespace register_number

namespace context_kind {
constexpr std::uint32_t gpr = 0;
constexpr std::uint32_t fpu = 1;
constexpr std::uint32_t ubc = 2;
constexpr std::uint32_t dspacc = 5;
constexpr std::uint32_t cr = 8;
constexpr std::uint32_t dspext = 9;
constexpr std::uint32_t trace = 12;
} // namespace context_kind

// Filler words of register blocks.
constexpr std::uint32_t absent_register = 0x0DD0ADDEu;
constexpr std::uint32_t unavailable_control = 0xBEEFF00Du;

class context_korva {
public:
    static constexpr unsigned gpr_words = 98;
    static constexpr unsigned cr_words = 40;
    static constexpr std::uint32_t no_address = 0xFFFFFFFFu;

    context_korva(const description& core, korva_debug_port& port, register_memory& memory,
                  int log_soc, int log_core);
    context_korva(const context_korva&) = delete;
    context_korva& operator=(const context_korva&) = delete;

    bool read_register(std::uint16_t thread, std::uint32_t number, std::uint32_t& out);
    bool write_register(std::uint16_t thread, std::uint32_t number, std::uint32_t value);
    // Whether the thread's register has a path (a word of the indirected context, the transfer
    // port or an address): only then can write_register reach it. Nothing is transferred.
    bool reaches_register(std::uint16_t thread, std::uint32_t number);
    bool read_pc_pair(std::uint16_t thread, std::uint32_t& a, std::uint32_t& b);
    // The address of a unit register (unit << 24 | index), or no_address.
    std::uint32_t register_address(std::uint32_t specifier, std::uint16_t thread) const;
    std::uint32_t transfer_request_address() const;
    std::uint32_t transfer_data_address() const;
    void reset_interlock();

    // Block transfers; size in bytes. A read answers the bytes delivered in size.
    bool read_context(std::uint32_t kind, std::uint16_t thread, std::uint32_t* buffer,
                      std::uint32_t& size);
    bool write_context(std::uint32_t kind, std::uint16_t thread, const std::uint32_t* buffer,
                       std::uint32_t size);

    bool read_reg_cpu(std::uint32_t specifier, std::uint32_t& out, std::uint16_t thread);
    bool write_reg_cpu(std::uint32_t specifier, std::uint32_t value, std::uint16_t thread);

    // Whether the thread may be used: below 4 and below the core's threads.
    bool valid_thread(std::uint16_t thread) const;
    // Whether the thread has control register n (numbers below 32).
    bool has_control(std::uint16_t thread, std::uint32_t n) const;
    // The transfer specifier of a core register number; false for numbers outside the core
    // ranges this context knows.
    static bool core_specifier(std::uint32_t number, std::uint16_t thread, std::uint32_t& out);

    // Ruv context indirection: while set, the registers of the thread's interrupted context come
    // from the copy at context_address (signal gives the stop reason shown in TXSTATUS);
    // removing it writes the copy back and mask_word to mask_address.
    bool set_context_indirection(std::uint16_t thread, std::uint32_t signal,
                                 std::uint32_t context_address, std::uint32_t mask_word,
                                 std::uint32_t mask_address);
    bool remove_context_indirection(std::uint16_t thread);
    bool is_indirected(std::uint16_t thread) const;

    // Privilege register 0x06000004: the thread with bit 2.
    bool set_thread_and_priv(std::uint16_t thread);
    bool thread_has_priv(std::uint16_t thread);
    // Bit 15 of TXDIVTIME; never on Pyrn threads.
    bool uses_extended_context(std::uint16_t thread);

    // Serves HWSTATKORVA for Pyrn threads, which have none of their own; set by the core after
    // construction.
    void set_execution(execution_korva* execution) noexcept { execution_ = execution; }

    void clear_cached_state(std::uint16_t thread);
    void clear_all();
    std::uint32_t cached_gpr_words(std::uint16_t thread) const;

private:
    // Where a register number is reached: through the transfer port (value the specifier) or
    // memory (value the address); none for a thread or number refused. Why a number is refused
    // is shown unless missing_control is null (the message for a control register the thread
    // lacks, which is still reached).
    struct location {
        enum kind { none, core, memory } path = none;
        std::uint32_t value = 0;
    };
    location locate(std::uint16_t thread, std::uint32_t number, const char* missing_control) const;
    bool failed_with(const std::exception& e, std::uint16_t thread, const char* source);
    std::uint32_t control_address(std::uint16_t thread, std::uint32_t number) const;
    bool logged_false(const char* source, const char* text) const;

    struct slot;
    // The largest block, in words (the GPR block).
    static constexpr unsigned largest_block = gpr_words;
    struct block_cache {
        std::uint32_t words[largest_block] = {};
        std::uint32_t valid = 0;
    };
    struct cache {
        block_cache gpr;
        block_cache cr;
        block_cache ubc;
        block_cache dspacc;
        block_cache dspext;
    };
    // The words of a block of the kind for the thread; empty with refusal set when the thread
    // has no such block.
    std::vector<slot> layout(std::uint32_t kind, std::uint16_t thread, const char*& refusal) const;
    block_cache* cache_of(std::uint32_t kind, std::uint16_t thread);
    bool read_slot(const slot& where, std::uint16_t thread, std::uint32_t& value);
    bool write_slot(const slot& where, std::uint16_t thread, std::uint32_t value);
    // Logs why a block transfer is refused; false when it may go ahead.
    bool refuse_block(std::uint32_t kind, std::uint16_t thread, const char* refusal,
                      bool write) const;

    struct indirection {
        saved_context copy;
        bool active = false;
        std::uint32_t mask_word = 0;
        std::uint32_t mask_address = 0;
        std::uint32_t status_override = 0;
        std::uint32_t live_status = 0;
    };
    // The word that serves the register while the thread is indirected, or null.
    std::uint32_t* served(std::uint16_t thread, std::uint32_t number);

    const description& core_;
    korva_debug_port& port_;
    register_memory& memory_;
    core_register_interlock interlock_;
    int log_soc_;
    int log_core_;
    bool use_interlock_;
    bool negotiate_lock2_;
    unsigned thread_count_;
    cache caches_[4];
    indirection indirections_[4];
    execution_korva* execution_ = nullptr;
};

} // namespace korva
