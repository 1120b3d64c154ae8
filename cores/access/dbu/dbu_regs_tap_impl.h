#pragma once

// The DBU registers of a core reached through JTAG scans on its DBU TAP. Every DR scan of a
// register also writes it, so the registers that are written by reading them are shifted the
// last value known: the object keeps a cache of what it last wrote or read. DMXSEG block
// transfers and the trace operations need the probe's own transfer engine; without it they are
// refused with category-2 errors of code 1.

#include "cores/access/dbu/dbu_regs.h"
#include "jtag/tap/tap.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class tap;

class dbu_regs_tap_impl : public dbu_regs {
public:
    // The DBU TAP at chain_position of the TAP's chain; the cache starts cleared.
    dbu_regs_tap_impl(std::shared_ptr<tap> jtag, unsigned chain_position);
    ~dbu_regs_tap_impl() override;

    void assert_reset(std::uint32_t kind, bool assert) override;
    bool is_powered() override;
    void assert_dint(bool assert) override;
    std::uint32_t read_idcode() override;
    std::uint32_t read_impcode() override;
    std::uint32_t read_slave_addr() override;
    std::uint32_t read_cluster_addr() override;
    std::uint32_t read_rb_addr() override;
    std::uint64_t read_rb_data(std::uint32_t& status) override;
    void read_rb_data_raw(raw_data& raw) override;
    std::uint32_t read_vpeboot() override;
    // Two scans: the first shifts in the cached value with the pending-access bit set and the
    // read-buffer reset clear, so that it neither completes an access nor resets the buffer;
    // the second writes back what the first read, under the same adjustments.
    std::uint32_t read_control() override;
    // The write-back waits for the next scan and goes in its list; every other use of the TAP
    // sends it first.
    std::uint32_t read_control_posted() override;
    // The same scans, the write-back of the read and the write sent together: neither capture
    // is needed.
    std::uint32_t change_control(std::uint32_t set, std::uint32_t clear) override;
    // The write and the header read in one list.
    std::uint64_t write_control_read_rbheader(std::uint32_t value) override;
    std::uint32_t read_dxaddr() override;
    std::uint64_t read_dxdata(std::uint32_t& status) override;
    void read_dxdata_raw(raw_data& raw) override;
    std::uint64_t read_rbheader() override;
    std::uint64_t read_rbpayload() override;
    std::uint32_t write_slave_addr(std::uint32_t value) override;
    std::uint32_t write_cluster_addr(std::uint32_t value) override;
    std::uint32_t write_rb_addr(std::uint32_t value) override;
    std::uint64_t write_rb_data(std::uint32_t low, std::uint32_t high, std::uint32_t command,
                                std::uint32_t& status) override;
    void write_rb_data_raw(const raw_data& raw) override;
    void write_vpeboot(std::uint32_t value) override;
    void write_control(std::uint32_t value) override;
    std::uint32_t write_dxaddr(std::uint32_t value) override;
    std::uint64_t write_dxdata(std::uint32_t low, std::uint32_t high, std::uint32_t command,
                               std::uint32_t& status) override;
    void write_dxdata_raw(const raw_data& raw) override;
    void scan_fdc(std::uint32_t channel, std::uint32_t& tx_word, std::uint32_t& rx_word, bool no_tx,
                  bool& rx_valid, bool rx_wanted, bool& tx_blocked,
                  std::uint32_t& rx_channel) override;
    void reset_cache() override;
    int trace_action(int action, int value) override;
    int trace_command(int command, std::uint32_t* out) override;
    // Without the transfer engine: an empty value.
    integer_variant trace_info(unsigned kind) override;
    bool has_fpga_engine() override;
    bool dmxseg_write32(std::uint64_t address, const std::uint32_t* buffer,
                        std::uint32_t count) override;
    bool dmxseg_read32(std::uint64_t address, std::uint32_t* buffer, std::uint32_t count) override;
    void dmxseg_write32_non_block(std::uint64_t address, const std::uint32_t* buffer,
                                  std::uint32_t count) override;
    bool check_dmxseg_write_status() override;
    unsigned valid_timeout_ms() override;
    // One list of scans (tap::scan_list), the instruction shifted only where it changes; as many
    // scans as the TAP's largest block.
    bool queues_exchanges() override;
    unsigned exchange_queue_limit() override;
    void queue_exchanges(const std::vector<dx_scan>& scans,
                         std::vector<dx_capture>& captures) override;
    void queue_ring_bus(const std::vector<rb_scan>& scans,
                        std::vector<dx_capture>& captures) override;

private:
    // One scan of a list: the register's instruction, its length and the bits shifted in.
    struct list_entry {
        std::uint32_t instruction;
        unsigned bits;
        raw_data in;
    };
    // The entries as one tap::scan_list, the instruction shifted only where the register
    // changes; what each captured, in order.
    std::vector<raw_data> run_list(const std::vector<list_entry>& listed);
    // Sends a posted write-back of the control register on its own.
    void flush_posted();
    // The combined IR-then-DR scan of the DBU TAP.
    void ir_dr(std::uint32_t instruction, unsigned bits, const std::uint32_t* in,
               std::uint32_t* out);
    std::uint32_t ir_dr32(std::uint32_t instruction, unsigned bits, std::uint32_t in);
    // A scan of a 66-bit data register; the data part of what goes in is cached.
    raw_data exchange66(std::uint32_t instruction, const raw_data& in);
    std::uint64_t read_data(std::uint32_t instruction, std::uint32_t& status);
    std::uint64_t write_data(std::uint32_t instruction, std::uint32_t low, std::uint32_t high,
                             std::uint32_t command, std::uint32_t& status);
    void log_call(const char* source);
    // Refuses with the text unless the transfer engine is there.
    void require_engine(const char* refusal);

    std::shared_ptr<tap> tap_;
    unsigned base_tap_;
    std::uint32_t slave_address_ = 0;
    std::uint32_t cluster_address_ = 0;
    std::uint32_t rb_address_ = 0;
    // The last data of the two 66-bit registers, one value shared by both.
    std::uint64_t data_ = 0;
    std::uint32_t vpe_boot_ = 0;
    std::uint32_t control_ = 0;
    std::uint32_t dx_address_ = 0;
    // The write-back of a control read that waits for the next scan.
    std::optional<std::uint32_t> posted_control_;
    // run_list's working lists, kept so that a list allocates only what it returns (a monitor
    // command runs several lists).
    std::vector<list_entry> list_entries_;
    std::vector<std::uint32_t> list_instructions_;
    std::vector<raw_data> list_in_;
    std::vector<list_scan> list_scans_;
};
