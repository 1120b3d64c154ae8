#pragma once

// Access to one device on the APB bus behind a MIPS Debug Hub (MDH), a TAP of the JTAG chain:
// 32-bit register reads and writes within the device's 4 KiB window, block transfers through
// one data port, the 64-bit data exchange of a debug unit, and the probe operations (resets,
// power, trace) that the register layers forward.
//
// Offsets are bytes within the window: bits 7-11 select a page of 32 registers, bits 2-6 the
// register within the page, bits 0-1 are ignored. The hub's APB access register is pipelined:
// each scan shifts out the status of the access started by an earlier scan.
//
// Failures are category-2 errors with code 1 ("[APB dev N] APB Fault ..." and "[APB dev N]
// Timeout waiting for valid =1"); errors of the TAP pass through unchanged.

#include "cores/access/access_clock.h"
#include "foundation/numbers/integer_variant.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <memory>
#include <vector>

class tap;
struct settings_record;

namespace apb_utils {

// The hub's instructions (5-bit IR) and the lengths of their data registers.
namespace mdh_ir {
constexpr std::uint32_t length = 5;
constexpr std::uint32_t abort = 4;        // 32 bits: 1 aborts a hung access
constexpr std::uint32_t select = 5;       // 32 bits: (device << 12) + page
constexpr std::uint32_t access = 6;       // 39 bits: the APB access register
constexpr std::uint32_t power_status = 7; // 32 bits: bit n set when device n is powered
} // namespace mdh_ir

// The APB access register: request bits shifted in, response bits shifted out.
namespace apb_access {
constexpr unsigned bits = 39;
// Request.
constexpr std::uint64_t start = 1u << 0;
constexpr std::uint64_t read = 1u << 1;
constexpr std::uint32_t register_mask = 0x7C; // offset bits 2-6, in place
constexpr std::uint32_t page_mask = 0xF80;    // offset bits 7-11
constexpr unsigned data_shift = 7;
// Response.
constexpr std::uint64_t valid = 1u << 0;
constexpr std::uint64_t ok = 1u << 1;
constexpr unsigned fault_shift = 2;
constexpr std::uint32_t fault_mask = 0xF;

// The request that starts a read, or a write of the word, of the register at the offset.
constexpr std::uint64_t read_request(std::uint32_t offset) noexcept {
    return (offset & register_mask) | read | start;
}
constexpr std::uint64_t write_request(std::uint32_t offset, std::uint32_t word) noexcept {
    return (static_cast<std::uint64_t>(word) << data_shift) | (offset & register_mask) | start;
}
constexpr std::uint32_t response_data(std::uint64_t response) noexcept {
    return static_cast<std::uint32_t>(response >> data_shift);
}
constexpr std::uint32_t fault_code(std::uint64_t response) noexcept {
    return static_cast<std::uint32_t>(response >> fault_shift) & fault_mask;
}
// "no error", "Device powered down or unavailable", ..., "reserved" for 3 to 15.
const char* fault_text(std::uint32_t code) noexcept;
} // namespace apb_access

// One access of a list (apb_accessor::access_list): a read of the register at the offset, which
// fills word, or a write of word.
struct apb_list_access {
    std::uint32_t offset = 0;
    bool read = true;
    std::uint32_t word = 0;
};

// The interface through which the debug-access layers reach one APB device.
class apb_accessor : private boost::noncopyable {
public:
    virtual ~apb_accessor();

    // The accesses, each made once the list has ended, reads filling their words. The first is
    // made before the others, which may be made in any order after it, and all of them again
    // where the first could not be made with the rest: the others must be accesses that may be
    // made twice. Here each is read32 or write32, in order.
    virtual void access_list(std::vector<apb_list_access>& accesses);

    virtual std::uint32_t read32(std::uint32_t offset) = 0;
    virtual void write32(std::uint32_t offset, std::uint32_t value) = 0;
    // count words from, or to, the one register at the offset (a data port).
    virtual void read_block(std::uint32_t offset, std::uint32_t count, std::uint32_t* buffer) = 0;
    virtual void write_block(std::uint32_t offset, std::uint32_t count,
                             const std::uint32_t* buffer) = 0;
    virtual bool is_powered() = 0;
    // kind 0: the system reset line at level `assert` (false asserts); 1: soft reset (none);
    // 2, 3, 4: TAP resets through TMS, nTRST, both.
    virtual void assert_reset(std::uint32_t kind, bool assert) = 0;
    virtual void sideband(std::uint8_t line, std::uint8_t value) = 0;
    // Forgets the device and page selection and the valid-delay state; the kind is ignored.
    virtual void reset_cache(int reset_kind) = 0;
    virtual int trace_action(int action, int value) = 0;
    virtual int trace_command(int command, std::uint32_t* value) = 0;
    virtual integer_variant trace_info(unsigned kind) = 0;
    // The 64-bit data exchange of a debug unit through the registers at offsets a, b and c of
    // the page selected before.
    virtual void dbu_read_block64(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                  std::uint64_t* buffer, std::uint32_t count) = 0;
    virtual void dbu_write_block64(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                   const std::uint64_t* buffer, std::uint32_t count) = 0;
    // The number of TAPs on the chain.
    virtual std::uint32_t tap_count() = 0;
    virtual bool is_high_latency() = 0;
    virtual bool has_fpga_engine();
};

// What an APB slot holds: kind -2 CoreSight ROM table, -1 CoreSight debug component, 0 unknown,
// else the MIPS kind (1 cascaded MDH, 2 DBU, 3 APB-to-EJTAG block, 4 MIPS core, ...); the
// PRId only for MIPS cores.
struct apb_device_identity {
    std::int32_t kind = 0;
    std::uint32_t prid = 0;
};

// Reads the slot's identification registers through read32.
apb_device_identity identify_apb_device(apb_accessor& accessor);

class mdh_apb_accessor : public apb_accessor {
public:
    // The hub at chain_position of the TAP, device (slot) number device. Settings "apb timeout"
    // and "mdh valid retry step" are read from the probe's record on every access (null: the
    // built-in defaults). Registers reset_cache as reset observer of the TAP.
    mdh_apb_accessor(std::shared_ptr<tap> jtag, std::uint32_t chain_position, std::uint32_t device,
                     const settings_record* settings, access_clock& clock = access_clock::system());
    // Removes the reset observer.
    ~mdh_apb_accessor() override;

    std::uint32_t read32(std::uint32_t offset) override;
    void write32(std::uint32_t offset, std::uint32_t value) override;
    void read_block(std::uint32_t offset, std::uint32_t count, std::uint32_t* buffer) override;
    void write_block(std::uint32_t offset, std::uint32_t count,
                     const std::uint32_t* buffer) override;
    bool is_powered() override;
    void assert_reset(std::uint32_t kind, bool assert) override;
    void sideband(std::uint8_t line, std::uint8_t value) override;
    void reset_cache(int reset_kind) override;
    int trace_action(int action, int value) override;
    int trace_command(int command, std::uint32_t* value) override;
    integer_variant trace_info(unsigned kind) override;
    void dbu_read_block64(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint64_t* buffer,
                          std::uint32_t count) override;
    void dbu_write_block64(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                           const std::uint64_t* buffer, std::uint32_t count) override;
    std::uint32_t tap_count() override;
    bool is_high_latency() override;
    bool has_fpga_engine() override;
    // Accesses of one page go as one list of scans, a request each and a poll after the last,
    // while no valid delay is needed: the hub drops a request made while the access before it
    // is still running, and the captures tell which were made and what the reads answered.
    // Those the hub dropped, or that faulted, are made one by one afterwards (single_access,
    // with its retries), all of them where the first was not made.
    void access_list(std::vector<apb_list_access>& accesses) override;

    // Selects the device and the offset's page unless both are selected already.
    void set_device(std::uint32_t offset);
    // One read (the word receives the data) or write of the word; a write's word receives what
    // the completing scan shifted out.
    void single_access(std::uint32_t offset, std::uint32_t& word, bool read);
    // count words through the one register; count 0 does nothing.
    void block_access(std::uint32_t offset, std::uint32_t count, std::uint32_t* buffer, bool read);
    // Scans the request until it answers valid, for at most timeout_ms; returns the data and
    // the number of scans that lacked valid. A fault raises at once.
    std::uint32_t apb_access_helper(std::uint64_t request, std::uint32_t timeout_ms,
                                    std::uint32_t& retries);

    std::uint32_t device() const noexcept { return device_; }
    std::uint32_t chain_position() const noexcept { return chain_position_; }
    // The wait before each status scan, in microseconds.
    std::uint32_t valid_delay() const noexcept { return valid_delay_; }
    std::uint32_t valid_failures() const noexcept { return valid_failures_; }
    std::int32_t selected_page() const noexcept { return selected_page_; }

private:
    std::uint64_t scan_access(std::uint64_t request);
    // The access register selected and the request scanned in one exchange: a TAP that combines
    // the two scans waits for their reply once.
    std::uint64_t ir_scan_access(std::uint64_t request);
    // The same, with the first poll of the access (the request without its start bit) in the
    // same list; poll_response receives what that poll shifted out.
    std::uint64_t ir_scan_access_and_poll(std::uint64_t request, std::uint64_t& poll_response);
    void select_access_register();
    void count_valid_failure(const char* source);
    [[noreturn]] void raise_fault(const char* source, std::uint32_t code);
    [[noreturn]] void raise_timeout(const char* source, bool dxdata);
    std::uint32_t apb_timeout_ms() const;
    std::uint32_t valid_retry_step_us() const;

    std::uint32_t device_;
    // The TAP's word naming the device the hub has selected; shared by every accessor on it.
    std::int32_t* selected_device_;
    const settings_record* settings_;
    std::shared_ptr<tap> tap_;
    std::uint32_t chain_position_;
    std::uint32_t valid_failures_ = 0;
    std::int32_t selected_page_ = -1;
    int observer_id_;
    access_clock* clock_;
    std::uint32_t valid_delay_ = 0;
};

} // namespace apb_utils
