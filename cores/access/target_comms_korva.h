#pragma once

// The debug transport of the maker's own cores (Korva and Quv cores, custom register blocks).
// It reaches the core directly through scans of the chain's TAP: memory moves through the
// core's slow or fast access registers as block transfers of the TAP (scan kinds 7 to 10),
// resets go through the probe's reset line, the TAP or the core's soft-reset register, and the
// identification and status come from the chain. It offers memory, resets and a few actions;
// the MIPS-only operations do nothing, answer a neutral value or are refused with code 1.
//
// The core's entry in the chain table gives its select instructions: the slow-access select
// (j_zel), the fast-access select (j_zel_f) and the soft-reset select (j_zel_m); the SoC's row
// gives the availability instruction (j_zel_control, whose register holds 4 bits per core of
// the SoC), and the instruction of the newer JTAG interface (j_zel_status).
//
// Byte counts that are not a multiple of 4 move their tail through the word that holds it: a
// read copies the tail bytes out of that word, a write reads the word, changes the tail bytes
// and writes it back. Words in the caller's buffer are in host order.

#include "cores/access/target_comms.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

class tap;
namespace tdd {
struct chain_table;
} // namespace tdd

namespace korva_comms_text {
// Code 1: an unexpected reset kind or action.
extern const char* const never_here;
// Code 1: the MIPS register operations, indexed by korva_refused_operation.
extern const char* const read_mod_wr_reg;
extern const char* const read_mod_wr_tc_reg;
extern const char* const read_var_len_reg;
extern const char* const read_register_list;
extern const char* const read_register;
extern const char* const read_tc_register_list;
extern const char* const write_register;
extern const char* const write_register_list;
extern const char* const write_tc_register_list;
} // namespace korva_comms_text

class target_comms_korva : public target_comms {
public:
    // The register naming of Korva cores.
    static constexpr std::uint32_t korva_abi = 3;
    // Each word of the availability buffer enables (or not) eight cores of four bits each.
    static constexpr std::uint32_t availability_on = 0x11111111u;
    // The soft-reset register: bit 15 makes a scan write, bit 8 holds the core in reset.
    static constexpr unsigned soft_reset_bits = 16;
    static constexpr std::uint32_t soft_reset_write = 0x8000u;
    static constexpr std::uint32_t soft_reset_hold = 0x0100u;

    // The core is core_index of the SoC row soc_index of the table; its TAP is the row's chain
    // position. The table must outlive the comms (the SoC handler owns both); a table without
    // that row and core is refused with code 3.
    target_comms_korva(int soc_index, int core_index, comms::scan_chain_state* chain_state,
                       std::shared_ptr<tap> jtag, const tdd::chain_table* table);
    ~target_comms_korva() override;

    using target_comms::trace_action;

    int assert_reset(std::uint32_t kind, bool assert) override;
    bool simple_action(std::uint32_t thread, std::uint32_t action) override;
    bool simple_action_enable(std::uint32_t thread, std::uint32_t action, bool enable) override;
    std::uint64_t simple_action_value(std::uint32_t thread, std::uint32_t action,
                                      std::uint32_t value) override;
    std::uint32_t default_abi() override { return korva_abi; }

    bool read_mod_wr_reg(std::uint32_t thread, std::uint32_t index, const integer_variant& value,
                         const integer_variant& keep_mask) override;
    void read_var_len_reg(std::uint32_t thread, std::uint32_t index, std::uint32_t bits,
                          std::uint32_t* buffer, std::uint32_t count) override;
    void read_register_list(std::uint32_t thread, comms::register_list& registers) override;
    void write_register_list(std::uint32_t thread, const comms::register_list& registers) override;
    void read_tc_register_list(std::uint32_t thread, std::uint32_t first_tc,
                               comms::register_list& registers, std::uint32_t tc_count) override;
    void write_tc_register_list(std::uint32_t thread, std::uint32_t tc,
                                const comms::register_list& registers) override;
    bool read_mod_wr_tc_reg(std::uint32_t thread, std::uint32_t tc, std::uint32_t index,
                            const integer_variant& value,
                            const integer_variant& keep_mask) override;
    // Not part of the transport interface: the single-register read is refused like the list.
    integer_variant read_register(std::uint32_t thread, std::uint32_t index);
    void write_register(std::uint32_t thread, std::uint32_t index, const integer_variant& value);

    // Memory: the request's start (low 32 bits) and its byte count, fast only on a chain of one
    // TAP, for a core with a fast-access select whose entry names the JTAG status register.
    bool read(memory::request& request, bool fast) override;
    bool write(const memory::request& request, bool code, bool fast) override;
    bool read_list(std::vector<memory::request>& requests, bool fast) override;
    // Every list write takes the slow path.
    bool write_list(const std::vector<memory::request>& requests, bool fast) override;

    bool read_cache_line(std::uint32_t, const zel::address_range&, std::uint32_t, std::uint32_t,
                         std::vector<std::uint64_t>&, comms::cache_access_flags,
                         const std::vector<std::uint32_t>&, const std::vector<std::uint32_t>&,
                         std::uint32_t) override {
        return false;
    }
    bool write_cache_line(std::uint32_t, const zel::address_range&, std::uint32_t, std::uint32_t,
                          const std::vector<std::uint64_t>&, comms::cache_access_flags,
                          const std::vector<std::uint32_t>&, const std::vector<std::uint32_t>&,
                          std::uint32_t) override {
        return false;
    }
    void cache_op(std::uint32_t, const zel::address_range&, std::uint32_t, std::uint32_t,
                  std::uint32_t, std::uint32_t) override {}
    bool tlb_read(std::uint32_t, std::uint32_t, integer_variant&, integer_variant&,
                  integer_variant&, integer_variant&, integer_variant&, integer_variant&, bool,
                  bool, bool) override {
        return false;
    }
    bool tlb_write(std::uint32_t, std::uint32_t, const integer_variant&, const integer_variant&,
                   const integer_variant&, const integer_variant&, const integer_variant&,
                   const integer_variant&, bool, bool, bool) override {
        return false;
    }
    void scan_fdc(std::uint32_t, std::uint32_t, std::uint32_t&, std::uint32_t&, bool, bool&, bool,
                  bool&, std::uint32_t&) override {}
    // -1: nothing matched.
    std::uint32_t tlb_probe(std::uint32_t, const integer_variant&, integer_variant&,
                            integer_variant&, integer_variant&, integer_variant&, integer_variant&,
                            bool, bool, bool) override {
        return 0xFFFFFFFFu;
    }
    void sync_code_writes(std::uint32_t, std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t,
                          bool) override {}
    std::uint32_t* get_fast_monitor_buff(std::uint32_t) override { return nullptr; }
    std::uint32_t impcode_register() override { return 0; }
    int trace_action(std::uint32_t, std::uint32_t) override { return 0; }
    std::optional<std::uint64_t> trace_status(std::uint32_t) override { return std::nullopt; }
    int trace_command(std::uint32_t, std::uint32_t*) override { return 0; }

    // The core's 4-bit status from the chain.
    std::uint32_t get_status() override;
    // The core's JTAG status: bit 0 clocked and on line, bit 1 out of reset, bit 3 a reset
    // happened since the last read.
    std::uint8_t read_jtag_status();

    // Scans of the debug port's own registers (the 6-bit command and 32-bit data registers),
    // once the scan path is ready (simple_action_enable of is_korva_slow): DR scans of bits
    // (1 to 32) each shifting its value in, back to back. Several (a command, then its data) go
    // as one list: the TAP waits for their replies once, since nothing of one scan's bits
    // decides the next. Answers the bits the last one shifted out.
    struct data_scan {
        unsigned bits;
        std::uint32_t value;
    };
    std::uint32_t scan_data(std::initializer_list<data_scan> scans);
    // An instruction scan selecting instruction, then a DR scan as above (a register outside
    // the debug port, such as KDBG_DIAG). The debug port must be selected again afterwards.
    std::uint32_t scan_instruction_data(std::uint32_t instruction, unsigned bits,
                                        std::uint32_t value);
    // The 32-bit identification of the chain device (instruction 1, a 32-bit scan).
    std::uint32_t identify_scan();
    // The 64-bit identification of the SoC's device.
    std::uint64_t get_zeljtag_pnp_64() override;

    void register_basic_callback(std::uint32_t, const basic_callback&) override {}
    void register_thread_val_callback(std::uint32_t, const thread_value_callback&) override {}

    // The chain position every scan addresses.
    unsigned device() const noexcept { return device_; }
    bool fast_capable() const noexcept { return fast_capable_; }
    // Set by the register-block factory when the descriptor asks for direct access; kept for
    // the core that owns the comms.
    bool direct_access() const noexcept { return direct_access_; }
    void set_direct_access(bool on) noexcept { direct_access_ = on; }

    // The four transfers; each selects its access mode first. address is a byte address,
    // bytes the count and buffer holds the bytes.
    bool read_slow(std::uint32_t address, std::uint32_t bytes, std::uint8_t* buffer);
    bool write_slow(std::uint32_t address, std::uint32_t bytes, const std::uint8_t* buffer);
    bool read_fast(std::uint32_t address, std::uint32_t bytes, std::uint8_t* buffer);
    bool write_fast(std::uint32_t address, std::uint32_t bytes, const std::uint8_t* buffer);

private:
    struct select_values {
        std::uint32_t slow = 0;
        std::uint32_t fast = 0;
        std::uint32_t soft_reset = 0;
        std::uint32_t availability = 0;
        std::uint32_t availability_width = 0;
        std::uint32_t newer_interface = 0;
    };

    // One of the two access modes: its scan kinds and the names its transfers log under.
    struct access_path {
        bool fast;
        int read_kind;
        int write_kind;
        const char* read_source;
        const char* write_source;
    };
    static const access_path slow_path;
    static const access_path fast_path;

    select_values values() const;
    std::uint32_t select_of(const access_path& path) const;
    // Selects the path's access register, then moves the bytes through it.
    bool read_through(const access_path& path, std::uint32_t address, std::uint32_t bytes,
                      std::uint8_t* buffer);
    bool write_through(const access_path& path, std::uint32_t address, std::uint32_t bytes,
                       const std::uint8_t* buffer);
    bool single_tap_chain() const;
    bool use_fast(bool fast) const;
    void select_access(std::uint32_t instruction);
    void soft_reset_core();
    void force_availability(bool enable);
    // Moves whole words in chunks of at most the TAP's block limit, then the tail.
    void transfer_read(int kind, std::uint32_t address, std::uint32_t bytes, std::uint8_t* buffer);
    void transfer_write(int read_kind, int write_kind, std::uint32_t address, std::uint32_t bytes,
                        const std::uint8_t* buffer);
    void scan_words(int kind, std::uint32_t address, std::uint32_t* words, std::uint32_t count);
    std::uint32_t block_limit() const;
    [[noreturn]] void refuse(const char* text) const;
    void log(int level, const char* source) const;

    std::shared_ptr<tap> tap_;
    const tdd::chain_table* table_;
    unsigned device_ = 0;
    bool fast_capable_ = false;
    bool direct_access_ = false;
};

// The request's byte count: from its start to its end, an end of 0 running to the top of the
// 32-bit space (the counts are 32-bit: the transport addresses 32 bits).
std::uint32_t korva_request_bytes(const memory::request& request);
