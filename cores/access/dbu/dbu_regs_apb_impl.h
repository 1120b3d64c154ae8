#pragma once

// The DBU registers of a core whose DBU is a register block on the APB bus behind a MIPS Debug
// Hub. The 66-bit data registers are split over three 32-bit registers (bits 0-31 at their own
// offset, 32-63 at 120, 64-65 at 124) and the 64-bit ones over two (the high word at 120). The
// slave and cluster addresses and the boot control cannot be read back and are cached.
//
// DMXSEG words are moved through the exchange registers by this object itself: single words
// polled until the DBU reports them done, for at most valid_timeout_ms, and runs of 64-bit
// words through the accessor's block exchange.

#include "cores/access/access_clock.h"
#include "cores/access/dbu/dbu_regs.h"

#include <cstdint>
#include <memory>

namespace apb_utils {
class apb_accessor;
}

class dbu_regs_apb_impl : public dbu_regs {
public:
    // The cache starts cleared; the time-out follows the accessor's link (see
    // dmxseg_valid_timeout_ms). The clock times the polls.
    explicit dbu_regs_apb_impl(std::shared_ptr<apb_utils::apb_accessor> accessor,
                               access_clock& clock = access_clock::system());
    ~dbu_regs_apb_impl() override;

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
    std::uint32_t read_control() override;
    std::uint32_t read_dxaddr() override;
    std::uint64_t read_dxdata(std::uint32_t& status) override;
    void read_dxdata_raw(raw_data& raw) override;
    std::uint64_t read_rbheader() override;
    std::uint64_t read_rbpayload() override;
    std::uint32_t write_slave_addr(std::uint32_t value) override;
    std::uint32_t write_cluster_addr(std::uint32_t value) override;
    std::uint32_t write_rb_addr(std::uint32_t value) override;
    // Reads the register first (its data and status are returned), then writes the three
    // words from the top down, so that the low word with the command goes last.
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
    integer_variant trace_info(unsigned kind) override;
    bool has_fpga_engine() override;
    bool dmxseg_write32(std::uint64_t address, const std::uint32_t* buffer,
                        std::uint32_t count) override;
    bool dmxseg_read32(std::uint64_t address, std::uint32_t* buffer, std::uint32_t count) override;
    void dmxseg_write32_non_block(std::uint64_t address, const std::uint32_t* buffer,
                                  std::uint32_t count) override;
    bool check_dmxseg_write_status() override;
    unsigned valid_timeout_ms() override;

private:
    std::uint64_t read_data(std::uint32_t low_offset, std::uint32_t& status);
    void read_data_raw(std::uint32_t low_offset, raw_data& raw);
    std::uint64_t write_data(std::uint32_t low_offset, std::uint32_t low, std::uint32_t high,
                             std::uint32_t command, std::uint32_t& status);
    void write_data_raw(std::uint32_t low_offset, const raw_data& raw);
    std::uint64_t read64(std::uint32_t low_offset);
    // One word through the exchange registers, waiting for the DBU to complete it.
    std::uint32_t read_single(std::uint64_t address);
    void write_single(std::uint64_t address, std::uint32_t word);
    // Logs and raises the time-out of a single word under the operation's name.
    [[noreturn]] void raise_valid_timeout(const char* source);
    void require_engine();

    std::shared_ptr<apb_utils::apb_accessor> accessor_;
    std::uint32_t slave_address_ = 0;
    std::uint32_t cluster_address_ = 0;
    std::uint32_t vpe_boot_ = 0;
    unsigned valid_timeout_;
    access_clock* clock_;
};
