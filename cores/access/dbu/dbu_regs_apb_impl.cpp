#include "cores/access/dbu/dbu_regs_apb_impl.h"

#include "cores/access/dbu/dbu_words.h"
#include "cores/access/mdh_apb_accessor.h"
#include "cores/framework/log_numbers.h"
#include "cores/framework/timeouts.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/os/elapsed_timer.h"

#include <utility>
#include <vector>

namespace {

using dbu_words::upper_half;

// Byte offsets of the DBU's registers in its APB block.
namespace apb_dbu {
constexpr std::uint32_t idcode = 4;
constexpr std::uint32_t impcode = 12;
constexpr std::uint32_t slave_address = 16;
constexpr std::uint32_t cluster_address = 20;
constexpr std::uint32_t rb_address = 24;
constexpr std::uint32_t rb_data = 28;
constexpr std::uint32_t vpe_boot = 36;
constexpr std::uint32_t control = 40;
constexpr std::uint32_t dx_address = 44;
constexpr std::uint32_t dx_data = 48;
constexpr std::uint32_t rb_header = 52;
constexpr std::uint32_t rb_payload = 56;
constexpr std::uint32_t fdc_data = 92;
// The upper words of the wide registers, and the FDC status and control byte.
constexpr std::uint32_t upper = 120;
constexpr std::uint32_t top = 124;
} // namespace apb_dbu

// The FDC status (read) and control (write) byte at apb_dbu::upper.
namespace apb_fdc {
constexpr std::uint32_t channel_mask = 0xF;
// Read: a word was received; written: a word is sent.
constexpr std::uint32_t word = 1u << 4;
// Read: the transmitter is blocked; written: the received word is taken.
constexpr std::uint32_t taken_or_blocked = 1u << 5;
} // namespace apb_fdc

// The commands of the exchange address register.
constexpr std::uint32_t single_read_command = 0x0;
constexpr std::uint32_t single_write_command = 0x1;
constexpr std::uint32_t block_read_command = 0xA;
constexpr std::uint32_t block_write_command = 0xB;

const char* const valid_timeout_text = "Timeout waiting for DXDATA.valid =1";

std::uint32_t dx_address_word(std::uint64_t address, std::uint32_t command, bool request) {
    return (static_cast<std::uint32_t>(address) & dx_address_bits::address_mask) |
           (command << dx_address_bits::command_shift) | (request ? dx_address_bits::request : 0u);
}

} // namespace

dbu_regs_apb_impl::dbu_regs_apb_impl(std::shared_ptr<apb_utils::apb_accessor> accessor,
                                     access_clock& clock)
    : accessor_(std::move(accessor)),
      valid_timeout_(dmxseg_valid_timeout_ms(accessor_->is_high_latency())), clock_(&clock) {}

dbu_regs_apb_impl::~dbu_regs_apb_impl() = default;

std::uint64_t dbu_regs_apb_impl::read_data(std::uint32_t low_offset, std::uint32_t& status) {
    raw_data raw = {0, 0, 0};
    read_data_raw(low_offset, raw);
    status = dbu_data_register::status_of(raw);
    return dbu_data_register::data_of(raw);
}

// The read of a wide register's first word captures the whole register and stages its upper
// words for the reads that follow, and the upper words of a write are staged until the write of
// the first word: the reads go as one list, the staging writes as another, and the first word's
// write after them.
void dbu_regs_apb_impl::read_data_raw(std::uint32_t low_offset, raw_data& raw) {
    std::vector<apb_utils::apb_list_access> list{
        {low_offset, true, 0}, {apb_dbu::upper, true, 0}, {apb_dbu::top, true, 0}};
    accessor_->access_list(list);
    raw = {list[0].word, list[1].word, list[2].word};
}

std::uint64_t dbu_regs_apb_impl::write_data(std::uint32_t low_offset, std::uint32_t low,
                                            std::uint32_t high, std::uint32_t command,
                                            std::uint32_t& status) {
    const std::uint64_t previous = read_data(low_offset, status);
    write_data_raw(low_offset, dbu_data_register::pack(
                                   (static_cast<std::uint64_t>(high) << 32) | low, command));
    return previous;
}

void dbu_regs_apb_impl::write_data_raw(std::uint32_t low_offset, const raw_data& raw) {
    std::vector<apb_utils::apb_list_access> list{{apb_dbu::top, false, raw[2]},
                                                 {apb_dbu::upper, false, raw[1]}};
    accessor_->access_list(list);
    accessor_->write32(low_offset, raw[0]);
}

std::uint64_t dbu_regs_apb_impl::read64(std::uint32_t low_offset) {
    std::vector<apb_utils::apb_list_access> list{{low_offset, true, 0}, {apb_dbu::upper, true, 0}};
    accessor_->access_list(list);
    return (static_cast<std::uint64_t>(list[1].word) << 32) | list[0].word;
}

void dbu_regs_apb_impl::assert_reset(std::uint32_t kind, bool assert) {
    log_message(no_unit, no_core, server_log_level::debug, "assert_reset", "\n");
    accessor_->assert_reset(kind, assert);
}

bool dbu_regs_apb_impl::is_powered() {
    return accessor_->is_powered();
}

void dbu_regs_apb_impl::assert_dint(bool assert) {
    log_message(no_unit, no_core, server_log_level::debug, "assert_dint", "\n");
    accessor_->sideband(2, assert ? 1 : 0);
}

std::uint32_t dbu_regs_apb_impl::read_idcode() {
    log_message(no_unit, no_core, server_log_level::debug, "read_idcode", "\n");
    return accessor_->read32(apb_dbu::idcode);
}

std::uint32_t dbu_regs_apb_impl::read_impcode() {
    log_message(no_unit, no_core, server_log_level::debug, "read_impcode", "\n");
    return accessor_->read32(apb_dbu::impcode);
}

std::uint32_t dbu_regs_apb_impl::read_slave_addr() {
    return slave_address_;
}

std::uint32_t dbu_regs_apb_impl::read_cluster_addr() {
    return cluster_address_;
}

std::uint32_t dbu_regs_apb_impl::read_rb_addr() {
    return accessor_->read32(apb_dbu::rb_address);
}

std::uint64_t dbu_regs_apb_impl::read_rb_data(std::uint32_t& status) {
    return read_data(apb_dbu::rb_data, status);
}

void dbu_regs_apb_impl::read_rb_data_raw(raw_data& raw) {
    read_data_raw(apb_dbu::rb_data, raw);
}

std::uint32_t dbu_regs_apb_impl::read_vpeboot() {
    log_message(no_unit, no_core, server_log_level::debug, "read_vpeboot", "\n");
    return vpe_boot_;
}

std::uint32_t dbu_regs_apb_impl::read_control() {
    log_message(no_unit, no_core, server_log_level::debug, "read_control", "\n");
    return accessor_->read32(apb_dbu::control);
}

std::uint32_t dbu_regs_apb_impl::read_dxaddr() {
    return accessor_->read32(apb_dbu::dx_address);
}

std::uint64_t dbu_regs_apb_impl::read_dxdata(std::uint32_t& status) {
    return read_data(apb_dbu::dx_data, status);
}

void dbu_regs_apb_impl::read_dxdata_raw(raw_data& raw) {
    read_data_raw(apb_dbu::dx_data, raw);
}

std::uint64_t dbu_regs_apb_impl::read_rbheader() {
    log_message(no_unit, no_core, server_log_level::debug, "read_rbheader", "\n");
    return read64(apb_dbu::rb_header);
}

std::uint64_t dbu_regs_apb_impl::read_rbpayload() {
    log_message(no_unit, no_core, server_log_level::debug, "read_rbpayload", "\n");
    return read64(apb_dbu::rb_payload);
}

std::uint32_t dbu_regs_apb_impl::write_slave_addr(std::uint32_t value) {
    const std::uint32_t previous = slave_address_;
    accessor_->write32(apb_dbu::slave_address, value);
    slave_address_ = value;
    return previous;
}

std::uint32_t dbu_regs_apb_impl::write_cluster_addr(std::uint32_t value) {
    const std::uint32_t previous = cluster_address_;
    accessor_->write32(apb_dbu::cluster_address, value);
    cluster_address_ = value;
    return previous;
}

std::uint32_t dbu_regs_apb_impl::write_rb_addr(std::uint32_t value) {
    const std::uint32_t previous = accessor_->read32(apb_dbu::rb_address);
    accessor_->write32(apb_dbu::rb_address, value);
    return previous;
}

std::uint64_t dbu_regs_apb_impl::write_rb_data(std::uint32_t low, std::uint32_t high,
                                               std::uint32_t command, std::uint32_t& status) {
    return write_data(apb_dbu::rb_data, low, high, command, status);
}

void dbu_regs_apb_impl::write_rb_data_raw(const raw_data& raw) {
    write_data_raw(apb_dbu::rb_data, raw);
}

void dbu_regs_apb_impl::write_vpeboot(std::uint32_t value) {
    log_message(no_unit, no_core, server_log_level::debug, "write_vpeboot", "\n");
    accessor_->write32(apb_dbu::vpe_boot, value);
    vpe_boot_ = value;
}

void dbu_regs_apb_impl::write_control(std::uint32_t value) {
    log_message(no_unit, no_core, server_log_level::debug, "write_control", "\n");
    log_control_write_notes(no_unit, value);
    accessor_->write32(apb_dbu::control, value);
}

std::uint32_t dbu_regs_apb_impl::write_dxaddr(std::uint32_t value) {
    const std::uint32_t previous = accessor_->read32(apb_dbu::dx_address);
    accessor_->write32(apb_dbu::dx_address, value);
    return previous;
}

std::uint64_t dbu_regs_apb_impl::write_dxdata(std::uint32_t low, std::uint32_t high,
                                              std::uint32_t command, std::uint32_t& status) {
    return write_data(apb_dbu::dx_data, low, high, command, status);
}

void dbu_regs_apb_impl::write_dxdata_raw(const raw_data& raw) {
    write_data_raw(apb_dbu::dx_data, raw);
}

void dbu_regs_apb_impl::scan_fdc(std::uint32_t channel, std::uint32_t& tx_word,
                                 std::uint32_t& rx_word, bool no_tx, bool& rx_valid, bool rx_wanted,
                                 bool& tx_blocked, std::uint32_t& rx_channel) {
    rx_word = accessor_->read32(apb_dbu::fdc_data);
    const std::uint32_t status = accessor_->read32(apb_dbu::upper);
    rx_valid = (status & apb_fdc::word) != 0;
    tx_blocked = (status & apb_fdc::taken_or_blocked) != 0;
    rx_channel = status & apb_fdc::channel_mask;
    std::uint32_t control = channel & apb_fdc::channel_mask;
    if (!no_tx && !tx_blocked) {
        control |= apb_fdc::word;
    }
    if (rx_valid && rx_wanted) {
        control |= apb_fdc::taken_or_blocked;
    }
    if ((control & (apb_fdc::word | apb_fdc::taken_or_blocked)) == 0) {
        return;
    }
    accessor_->write32(apb_dbu::upper, control);
    accessor_->write32(apb_dbu::fdc_data, tx_word);
}

void dbu_regs_apb_impl::reset_cache() {
    slave_address_ = 0;
    cluster_address_ = 0;
    vpe_boot_ = 0;
    accessor_->reset_cache(0);
}

void dbu_regs_apb_impl::require_engine() {
    if (!has_fpga_engine()) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         no_fpga_dmxseg_write_text);
    }
}

int dbu_regs_apb_impl::trace_action(int action, int value) {
    require_engine();
    return accessor_->trace_action(action, value);
}

int dbu_regs_apb_impl::trace_command(int command, std::uint32_t* out) {
    require_engine();
    return accessor_->trace_command(command, out);
}

integer_variant dbu_regs_apb_impl::trace_info(unsigned kind) {
    require_engine();
    return accessor_->trace_info(kind);
}

bool dbu_regs_apb_impl::has_fpga_engine() {
    return accessor_->has_fpga_engine();
}

void dbu_regs_apb_impl::raise_valid_timeout(const char* source) {
    log_message(no_unit, no_core, server_log_level::error, source, "%s\n", valid_timeout_text);
    exceptions::raise_category_error(exceptions::code::command_fatal, valid_timeout_text);
}

std::uint32_t dbu_regs_apb_impl::read_single(std::uint64_t address) {
    write_dxaddr(dx_address_word(address, single_read_command, true));
    elapsed_timer timer;
    start_timeout(timer, valid_timeout_, clock_->now_us());
    // The time is read before each look, so one look always follows the time running out: a
    // host that was not scheduled meanwhile does not fail an exchange that has completed.
    for (;;) {
        const bool out_of_time = expired(timer, clock_->now_us());
        std::uint32_t status = 0;
        const std::uint64_t data = read_dxdata(status);
        if ((status & dbu_data_status::valid) != 0) {
            return static_cast<std::uint32_t>(upper_half(address) ? data >> 32 : data);
        }
        if (out_of_time) {
            raise_valid_timeout("dmxseg_read32");
        }
    }
}

void dbu_regs_apb_impl::write_single(std::uint64_t address, std::uint32_t word) {
    write_dxaddr(dx_address_word(address, single_write_command, false));
    elapsed_timer timer;
    start_timeout(timer, valid_timeout_, clock_->now_us());
    std::uint32_t status = 0;
    write_dxdata(word, word, 1, status);
    for (;;) {
        const bool out_of_time = expired(timer, clock_->now_us());
        if ((read_dxaddr() & dx_address_bits::complete) != 0) {
            return;
        }
        if (out_of_time) {
            raise_valid_timeout("dmxseg_write32_non_block");
        }
    }
}

bool dbu_regs_apb_impl::dmxseg_read32(std::uint64_t address, std::uint32_t* buffer,
                                      std::uint32_t count) {
    if (count == 0) {
        return true;
    }
    // A word in the upper half of a 64-bit word, or a lone word, cannot go as a block.
    if (upper_half(address) || count == 1) {
        *buffer++ = read_single(address);
        address += 4;
        --count;
    }
    const std::uint32_t pairs = count / 2;
    if (pairs > 0) {
        write_dxaddr(dx_address_word(address, block_read_command, true));
        std::vector<std::uint64_t> words(pairs);
        accessor_->dbu_read_block64(apb_dbu::dx_data, apb_dbu::upper, apb_dbu::top, words.data(),
                                    pairs);
        for (std::uint32_t i = 0; i < pairs; ++i) {
            buffer[2 * i] = static_cast<std::uint32_t>(words[i]);
            buffer[2 * i + 1] = static_cast<std::uint32_t>(words[i] >> 32);
        }
    }
    if (count % 2 != 0) {
        buffer[count - 1] = read_single(address + static_cast<std::uint64_t>(pairs) * 8);
    }
    return true;
}

void dbu_regs_apb_impl::dmxseg_write32_non_block(std::uint64_t address, const std::uint32_t* buffer,
                                                 std::uint32_t count) {
    if (count == 0) {
        return;
    }
    if (upper_half(address) || count == 1) {
        write_single(address, *buffer++);
        address += 4;
        --count;
    }
    const std::uint32_t pairs = count / 2;
    if (pairs > 0) {
        write_dxaddr(dx_address_word(address, block_write_command, false));
        std::vector<std::uint64_t> words(pairs);
        for (std::uint32_t i = 0; i < pairs; ++i) {
            words[i] = (static_cast<std::uint64_t>(buffer[2 * i + 1]) << 32) | buffer[2 * i];
        }
        accessor_->dbu_write_block64(apb_dbu::dx_data, apb_dbu::upper, apb_dbu::top, words.data(),
                                     pairs);
    }
    if (count % 2 != 0) {
        write_single(address + static_cast<std::uint64_t>(pairs) * 8, buffer[count - 1]);
    }
}

bool dbu_regs_apb_impl::dmxseg_write32(std::uint64_t address, const std::uint32_t* buffer,
                                       std::uint32_t count) {
    dmxseg_write32_non_block(address, buffer, count);
    return check_dmxseg_write_status();
}

bool dbu_regs_apb_impl::check_dmxseg_write_status() {
    return (read_dxaddr() & (dx_address_bits::complete | dx_address_bits::error)) ==
           dx_address_bits::complete;
}

unsigned dbu_regs_apb_impl::valid_timeout_ms() {
    return valid_timeout_;
}
