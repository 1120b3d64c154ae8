#include "cores/access/ejtag/ejtag_regs_apb_impl.h"

#include "cores/access/mdh_apb_accessor.h"
#include "cores/framework/log_numbers.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "targets/mips_register_naming.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Byte offsets within a thread's register block.
namespace apb_ejtag {
constexpr std::uint32_t block_size = 256;
constexpr std::uint32_t thread_mask = 0xFFFFFF;
constexpr std::uint32_t idcode = 4;
constexpr std::uint32_t impcode = 8;
constexpr std::uint32_t address = 12;
constexpr std::uint32_t data = 16;
constexpr std::uint32_t control = 20;
constexpr std::uint32_t window_address = 24;
constexpr std::uint32_t window_data = 28;
constexpr std::uint32_t pc_sample_low = 32;
constexpr std::uint32_t pc_sample_high = 36;
constexpr std::uint32_t fdc_status = 40;
constexpr std::uint32_t fdc_data = 44;
} // namespace apb_ejtag

// FDC status and control bits.
constexpr std::uint32_t fdc_rx_empty = 1u << 1;
constexpr std::uint32_t fdc_tx_blocked = 1u << 2;
constexpr std::uint32_t fdc_tx_channel_mask = 0xF0;
constexpr unsigned fdc_rx_channel_shift = 8;

// The debug register segment as seen through the window.
constexpr std::uint32_t drseg_window_base = 0x7F300000u;
constexpr std::uint32_t apb_trace_word_high = 0x7F303F84u;
constexpr std::uint32_t apb_trace_word_low = 0x7F303F80u;
constexpr std::uint32_t trace_read_pointer = 0x7F303F90u;
constexpr std::uint32_t trace_pointer_mask = 0x0FFFFFFFu;
constexpr std::uint32_t trace_pointer_to_window = 0x00D00000u;

constexpr std::uint32_t rocc_kept = 0x8000C000u;
constexpr std::uint32_t probe_bits_kept = 0x0000C000u;

std::uint32_t block_of(std::uint32_t thread) {
    return (thread & apb_ejtag::thread_mask) * apb_ejtag::block_size;
}

} // namespace

ejtag_regs_apb_impl::ejtag_regs_apb_impl(std::shared_ptr<apb_utils::apb_accessor> accessor)
    : accessor_(std::move(accessor)) {}

ejtag_regs_apb_impl::~ejtag_regs_apb_impl() = default;

std::uint32_t ejtag_regs_apb_impl::read(std::uint32_t thread, std::uint32_t offset) {
    return accessor_->read32(block_of(thread) + offset);
}

void ejtag_regs_apb_impl::write(std::uint32_t thread, std::uint32_t offset, std::uint32_t value) {
    accessor_->write32(block_of(thread) + offset, value);
}

std::uint32_t ejtag_regs_apb_impl::checked_thread(std::uint32_t thread) {
    if (thread >= thread_count) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "No such thread " + std::to_string(thread));
    }
    return thread;
}

void ejtag_regs_apb_impl::assert_reset(std::uint32_t kind, bool assert) {
    accessor_->assert_reset(kind, assert);
}

bool ejtag_regs_apb_impl::is_powered(std::uint32_t) {
    return accessor_->is_powered();
}

void ejtag_regs_apb_impl::assert_dint(std::uint32_t, bool assert) {
    accessor_->sideband(2, assert ? 1 : 0);
}

bool ejtag_regs_apb_impl::set_halt_after_reset(std::uint32_t thread, bool on) {
    halt_after_reset_[checked_thread(thread)] = on;
    write_ecr(thread, neutral_control_word, false);
    return true;
}

bool ejtag_regs_apb_impl::set_halt_after_reset_all(std::uint32_t thread, bool on) {
    log_message(no_unit, no_core, 3, "set_halt_after_reset_all",
                "Cannot set halt after reset on all cores\n");
    set_halt_after_reset(thread, on);
    return false;
}

std::uint32_t ejtag_regs_apb_impl::read_impcode(std::uint32_t thread) {
    return read(thread, apb_ejtag::impcode);
}

std::uint32_t ejtag_regs_apb_impl::read_idcode(std::uint32_t thread) {
    return read(thread, apb_ejtag::idcode);
}

std::uint32_t ejtag_regs_apb_impl::read_ecr(std::uint32_t thread) {
    return read(thread, apb_ejtag::control);
}

std::uint32_t ejtag_regs_apb_impl::read_address(std::uint32_t thread) {
    return read(thread, apb_ejtag::address);
}

void ejtag_regs_apb_impl::scan_all(std::uint32_t, std::uint32_t&, std::uint32_t&, std::uint32_t&) {}

std::uint32_t ejtag_regs_apb_impl::read_data(std::uint32_t thread) {
    const std::uint32_t pending = ejtag_control_bits::pracc | ejtag_control_bits::prnw;
    if ((read_ecr(thread) & pending) == pending) {
        return read(thread, apb_ejtag::data);
    }
    log_message(no_unit, no_core, 4, "read_data", "Ignoring read to 'data' as would block\n");
    return 0;
}

std::uint32_t ejtag_regs_apb_impl::read_control(std::uint32_t thread, unsigned) {
    log_message(no_unit, no_core, 4, "read_control", "Cannot dump all ECRs");
    return read(thread, apb_ejtag::control);
}

void ejtag_regs_apb_impl::write_ecr(std::uint32_t thread, std::uint32_t value,
                                    bool allow_rocc_clear) {
    const bool halt = halt_after_reset_[checked_thread(thread)];
    const std::uint32_t word = (value | (allow_rocc_clear ? probe_bits_kept : rocc_kept));
    // The block's CONTROL takes the halt-after-reset request in bit 0.
    accessor_->write32(thread * apb_ejtag::block_size + apb_ejtag::control,
                       (word & ~1u) | (halt ? 1u : 0u));
}

void ejtag_regs_apb_impl::write_data(std::uint32_t thread, std::uint32_t value) {
    if ((read_ecr(thread) & ejtag_control_bits::pracc) != 0) {
        write(thread, apb_ejtag::data, value);
        return;
    }
    log_message(no_unit, no_core, 4, "write_data", "Ignoring write to 'data' as would block\n");
}

void ejtag_regs_apb_impl::write_address(std::uint32_t thread, std::uint32_t value) {
    write(thread, apb_ejtag::address, value);
}

void ejtag_regs_apb_impl::write_all(std::uint32_t, std::uint32_t, std::uint32_t) {}

void ejtag_regs_apb_impl::write_all_and_read(std::uint32_t, std::uint32_t&, std::uint32_t&,
                                             std::uint32_t&) {}

std::uint32_t ejtag_regs_apb_impl::write_ecr_and_read(std::uint32_t thread,
                                                      std::uint32_t& control) {
    write_ecr(thread, control, false);
    control = read_ecr(thread);
    return control;
}

void ejtag_regs_apb_impl::read_pc_sample(std::uint32_t thread, std::uint32_t* buffer, unsigned bits,
                                         unsigned count) {
    const std::uint32_t block = thread * apb_ejtag::block_size;
    if (bits > 32) {
        for (unsigned i = 0; i < count; ++i) {
            buffer[2 * i] = accessor_->read32(block + apb_ejtag::pc_sample_low);
            buffer[2 * i + 1] = accessor_->read32(block + apb_ejtag::pc_sample_high);
        }
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        buffer[i] = accessor_->read32(block + apb_ejtag::pc_sample_low);
    }
}

void ejtag_regs_apb_impl::scan_fdc(std::uint32_t thread, std::uint32_t channel,
                                   std::uint32_t& tx_word, std::uint32_t& rx_word, bool no_tx,
                                   bool& rx_valid, bool rx_wanted, bool& tx_blocked,
                                   std::uint32_t& rx_channel) {
    const std::uint32_t slot = checked_thread(thread);
    const std::uint32_t status = read(thread, apb_ejtag::fdc_status);
    if ((status & fdc_rx_empty) != 0) {
        rx_valid = false;
    } else {
        if (rx_wanted) {
            rx_word = read(thread, apb_ejtag::fdc_data);
        }
        rx_valid = rx_wanted;
    }
    rx_channel = (status >> fdc_rx_channel_shift) & 0xFu;
    tx_blocked = (status & fdc_tx_blocked) != 0;
    if (no_tx || tx_blocked) {
        return;
    }
    if (static_cast<int>(channel) != fdc_channel_[slot]) {
        write(thread, apb_ejtag::fdc_status,
              (status & ~fdc_tx_channel_mask) | ((channel << 4) & 0xFFu));
        fdc_channel_[slot] = static_cast<int>(channel);
    }
    write(thread, apb_ejtag::fdc_data, tx_word);
}

bool ejtag_regs_apb_impl::fast_read_fpga(std::uint32_t thread, std::uint32_t count,
                                         std::uint32_t* buffer) {
    return fast_read(thread, count, buffer);
}

bool ejtag_regs_apb_impl::fast_read(std::uint32_t thread, std::uint32_t count,
                                    std::uint32_t* buffer) {
    try {
        accessor_->read_block(block_of(thread) + apb_ejtag::data, count, buffer);
    } catch (const exceptions::base_exception& error) {
        log_message(no_unit, no_core, 1, "fast_read", "%s [thread %d]\n", error.what(),
                    static_cast<int>(thread));
        return false;
    }
    return true;
}

bool ejtag_regs_apb_impl::fast_write_fpga(std::uint32_t thread, std::uint32_t count,
                                          const std::uint32_t* buffer) {
    return fast_write(thread, count, buffer);
}

bool ejtag_regs_apb_impl::fast_write(std::uint32_t thread, std::uint32_t count,
                                     const std::uint32_t* buffer) {
    accessor_->write_block(block_of(thread) + apb_ejtag::data, count, buffer);
    return true;
}

std::uint64_t ejtag_regs_apb_impl::read_trace_reg(std::uint32_t thread, std::uint32_t index) {
    return read_drseg_reg(thread, index);
}

void ejtag_regs_apb_impl::write_trace_reg(std::uint32_t thread, std::uint32_t index,
                                          std::uint32_t low, std::uint32_t) {
    write_drseg_reg(thread, index, low);
}

std::uint64_t ejtag_regs_apb_impl::read_trace_word(std::uint32_t thread) {
    write(thread, apb_ejtag::window_address, apb_trace_word_high);
    const std::uint64_t high = read(thread, apb_ejtag::window_data);
    write(thread, apb_ejtag::window_address, apb_trace_word_low);
    const std::uint64_t low = read(thread, apb_ejtag::window_data);
    const std::uint64_t value = (high << 32) | low;
    log_message(no_unit, no_core, 5, "read_trace_word", "word %llu\n",
                static_cast<unsigned long long>(value));
    return value;
}

void ejtag_regs_apb_impl::read_trace_block(std::uint32_t thread, std::uint32_t count,
                                           std::uint32_t* buffer) {
    write(thread, apb_ejtag::window_address, trace_read_pointer);
    const std::uint32_t pointer = read(thread, apb_ejtag::window_data);
    write(thread, apb_ejtag::window_address,
          (pointer & trace_pointer_mask) - trace_pointer_to_window);
    accessor_->read_block(block_of(thread) + apb_ejtag::window_data, 2 * count, buffer);
}

int ejtag_regs_apb_impl::trace_action(int action, int value) {
    return accessor_->trace_action(action, value);
}

int ejtag_regs_apb_impl::trace_command(int command, std::uint32_t* out) {
    return accessor_->trace_command(command, out);
}

integer_variant ejtag_regs_apb_impl::trace_info(unsigned item) {
    return accessor_->trace_info(item);
}

std::uint64_t ejtag_regs_apb_impl::read_tcbdata_register(std::uint32_t, std::uint32_t) {
    return 0;
}

void ejtag_regs_apb_impl::write_tcbdata_register(std::uint32_t, std::uint32_t, std::uint32_t,
                                                 std::uint32_t) {}

namespace {

// The register's offset in the debug register segment, or false when it has none.
bool drseg_offset(std::uint32_t index, std::uint32_t& offset) {
    try {
        offset = targets::mips::breakpoint_register_offset(index);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace

std::uint32_t ejtag_regs_apb_impl::read_drseg_reg(std::uint32_t thread, std::uint32_t index) {
    std::uint32_t offset = 0;
    if (!drseg_offset(index, offset)) {
        log_message(no_unit, no_core, 1, "read_drseg_reg", "Unsupported register, index %u\n",
                    index);
        return 0;
    }
    write(thread, apb_ejtag::window_address, drseg_window_base + offset);
    const std::uint32_t value = read(thread, apb_ejtag::window_data);
    log_message(no_unit, no_core, 5, "read_drseg_reg", "index %u, val 0x%08x\n", index, value);
    return value;
}

void ejtag_regs_apb_impl::write_drseg_reg(std::uint32_t thread, std::uint32_t index,
                                          std::uint32_t value) {
    log_message(no_unit, no_core, 5, "write_drseg_reg", "index %u, val 0x%08x\n", index, value);
    std::uint32_t offset = 0;
    if (!drseg_offset(index, offset)) {
        log_message(no_unit, no_core, 1, "write_drseg_reg", "Unsupported register, index %u\n",
                    index);
        return;
    }
    write(thread, apb_ejtag::window_address, drseg_window_base + offset);
    write(thread, apb_ejtag::window_data, value);
}

void ejtag_regs_apb_impl::reset_cache() {
    accessor_->reset_cache(0);
}

unsigned ejtag_regs_apb_impl::tap_count() {
    return accessor_->tap_count();
}

std::uint64_t ejtag_regs_apb_impl::read_address_64(std::uint32_t) {
    return 0;
}

void ejtag_regs_apb_impl::write_address_64(std::uint32_t, std::uint32_t, std::uint32_t) {}

std::uint64_t ejtag_regs_apb_impl::read_data_64(std::uint32_t) {
    return 0;
}

void ejtag_regs_apb_impl::write_data_64(std::uint32_t, std::uint32_t, std::uint32_t) {}

bool ejtag_regs_apb_impl::fast_read_32_over_64(std::uint32_t, std::uint32_t, bool, std::uint32_t*) {
    return false;
}

bool ejtag_regs_apb_impl::fast_write_32_over_64(std::uint32_t, std::uint32_t, bool,
                                                const std::uint32_t*) {
    return false;
}

// The APB block has a 32-bit DATA register only, so the width is ignored; the access keeps
// the guard against stalling the bus.
std::uint64_t ejtag_regs_apb_impl::read_data_sized(std::uint32_t thread, bool) {
    return read_data(thread);
}

void ejtag_regs_apb_impl::write_data_sized(std::uint32_t thread, std::uint64_t value, bool) {
    write_data(thread, static_cast<std::uint32_t>(value));
}

bool ejtag_regs_apb_impl::has_fpga_engine() {
    return false;
}

bool ejtag_regs_apb_impl::is_high_latency() {
    return accessor_->is_high_latency();
}
