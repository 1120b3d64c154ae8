#pragma once

// DBU registers over a small model of the DMXSEG exchange, for tests of the layers above them.
// The model keeps the DMXSEG as words and the exchange address register; an exchange-data
// write with command 1 starts the access the exchange address names, and the polls with
// command 0 complete it after `polls_before_done` of them (never, when `never_done`). A
// completed access moves the exchange address on as the DBU does: 8 bytes after a write or a
// wide read, 4 after a narrow read. The transfer engine's DMXSEG transfers reach the same
// words. Every exchange and engine call is recorded as a line of text.
//
// Behind the request-buffer registers sits a small register ring bus: 64-bit registers by
// slave address and doubleword offset (a 32-bit access reaches the half that offset bit 2
// selects). A transaction starts when the RB address is written with the read (bit 0) or
// write (bit 20) request while none is under way; its accepted, data-ready and done states
// show as valid in the captures that follow, after `rb_polls_before_valid` captures each.
// Faults: the next `rb_failures` transactions fail with `rb_error_code` (set in the control
// register's bits 6-8 until an RRB reset, control bit 2), or nothing ever shows valid.

#include "cores/access/dbu/dbu_regs.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace access_testing {

class fake_dbu_regs : public dbu_regs {
public:
    // The DMXSEG word at the byte address (bits 2-19 count), 0 when never written.
    std::uint32_t word(std::uint64_t address) const;
    void set_word(std::uint64_t address, std::uint32_t value);

    // Recorded: "address 0x%06x" (write_dxaddr), "data 0x%016llx start|poll" (write_dxdata),
    // "control" (read_control), "read address" (read_dxaddr), "engine write|read 0x%06x n"
    // (dmxseg_write32, dmxseg_read32), "non-blocking write 0x%06x n", "write status".
    std::vector<std::string> calls;
    unsigned polls_before_done = 0;
    bool never_done = false;
    // Completed accesses report an error and change nothing.
    bool report_error = false;
    std::uint32_t control = 0;
    // What read_dxaddr answers.
    std::uint32_t dx_address_read = 1;
    bool engine = false;
    // What the engine's transfers and the write status answer.
    bool engine_result = true;

    // A monitor that answers every command posted (the command word written with ready set)
    // at once with success; the command words as posted, in order.
    bool serve_commands = false;
    std::vector<std::uint32_t> posted;

    // The ring bus. Recorded: "slave 0x%05x", "cluster 0x%06x", "rb address 0x%06x" (a write of
    // the RB address), "rb data read", "rb data 0x%016llx" (a write of the RB data), "rrb
    // reset".
    std::uint32_t slave_address = 0;
    std::uint32_t cluster_address = 0;
    unsigned rb_polls_before_valid = 0;
    bool rb_never_valid = false;
    unsigned rb_failures = 0;
    std::uint32_t rb_error_code = 2;
    // Transactions started.
    unsigned rb_transactions = 0;
    // The register at the slave address (as written to the slave-address register) and offset.
    std::uint64_t rb_register(std::uint32_t slave, std::uint32_t offset) const;
    void set_rb_register(std::uint32_t slave, std::uint32_t offset, std::uint64_t value);

    void assert_reset(std::uint32_t, bool) override {}
    bool is_powered() override { return true; }
    void assert_dint(bool) override {}
    std::uint32_t read_idcode() override { return 0; }
    std::uint32_t read_impcode() override { return 0; }
    std::uint32_t read_slave_addr() override { return slave_address; }
    std::uint32_t read_cluster_addr() override { return cluster_address; }
    std::uint32_t read_rb_addr() override;
    std::uint64_t read_rb_data(std::uint32_t& status) override;
    void read_rb_data_raw(raw_data& raw) override { raw = {0, 0, 0}; }
    std::uint32_t read_vpeboot() override { return 0; }
    std::uint32_t read_control() override;
    std::uint32_t read_dxaddr() override;
    std::uint64_t read_dxdata(std::uint32_t& status) override {
        status = 0;
        return 0;
    }
    void read_dxdata_raw(raw_data& raw) override { raw = {0, 0, 0}; }
    std::uint64_t read_rbheader() override { return 0; }
    std::uint64_t read_rbpayload() override { return 0; }
    std::uint32_t write_slave_addr(std::uint32_t value) override;
    std::uint32_t write_cluster_addr(std::uint32_t value) override;
    std::uint32_t write_rb_addr(std::uint32_t value) override;
    std::uint64_t write_rb_data(std::uint32_t low, std::uint32_t high, std::uint32_t command,
                                std::uint32_t& status) override;
    void write_rb_data_raw(const raw_data&) override {}
    void write_vpeboot(std::uint32_t) override {}
    // Bit 2 resets the ring bus; it and the bus's error bits are not kept.
    void write_control(std::uint32_t value) override;
    std::uint32_t write_dxaddr(std::uint32_t value) override;
    std::uint64_t write_dxdata(std::uint32_t low, std::uint32_t high, std::uint32_t command,
                               std::uint32_t& status) override;
    void write_dxdata_raw(const raw_data&) override {}
    void scan_fdc(std::uint32_t, std::uint32_t&, std::uint32_t&, bool, bool&, bool, bool&,
                  std::uint32_t&) override {}
    void reset_cache() override {}
    int trace_action(int, int) override { return 0; }
    int trace_command(int, std::uint32_t*) override { return 0; }
    integer_variant trace_info(unsigned) override { return integer_variant(); }
    bool has_fpga_engine() override { return engine; }
    bool dmxseg_write32(std::uint64_t address, const std::uint32_t* buffer,
                        std::uint32_t count) override;
    bool dmxseg_read32(std::uint64_t address, std::uint32_t* buffer, std::uint32_t count) override;
    void dmxseg_write32_non_block(std::uint64_t address, const std::uint32_t* buffer,
                                  std::uint32_t count) override;
    bool check_dmxseg_write_status() override;
    unsigned valid_timeout_ms() override { return 1; }

private:
    // Carries out the access the exchange address names; returns the data read.
    std::uint64_t complete();

    // The ring bus's transaction.
    enum class rb_phase { idle, reading, writing, written };
    // The status a capture of the RB address shows now.
    std::uint32_t capture_rb_address();
    bool rb_waited();
    // The access of a transaction; false when it fails.
    bool rb_access(bool write, std::uint64_t& value);

    std::map<std::uint32_t, std::uint32_t> words_;
    std::uint32_t dx_address_ = 0;
    std::uint64_t written_ = 0;
    bool pending_ = false;
    unsigned polls_left_ = 0;

    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> rb_registers_;
    rb_phase rb_phase_ = rb_phase::idle;
    std::uint32_t rb_address_ = 0;
    std::uint32_t rb_target_ = 0;
    std::uint64_t rb_data_ = 0;
    bool rb_accepted_ = false;
    bool rb_failed_ = false;
    unsigned rb_wait_ = 0;
    std::uint32_t rb_error_ = 0;
};

} // namespace access_testing
