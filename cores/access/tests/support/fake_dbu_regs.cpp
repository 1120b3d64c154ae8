/*
 * Emulates a debug register block in memory, with settable delays and failures, and logs
 * operations in order in `calls`. Ring bus requests run through a phase machine: `write_rb_addr`
 * starts one, later address scans accept it, and the data scans finish a read or hand over a
 * write, whose result then appears on an address scan. The address and data registers form a
 * second path, where `write_dxdata` starts a transaction and later calls poll it until `complete`
 * moves the data. That path and the block transfers share one sparse word store, while ring bus
 * registers live in a separate map.
 */
#include "cores/access/tests/support/fake_dbu_regs.h"

#include <cstdio>

namespace access_testing {

namespace {

constexpr std::uint32_t address_mask = 0xFFFFC;

// The ring bus's registers and fields.
constexpr std::uint32_t rrb_reset = 1u << 2;
constexpr unsigned rb_error_shift = 6;
constexpr std::uint32_t rb_bus_error = 1u << 8;
// Bits 6 to 8: the two-bit error code and the bus error flag above it.
constexpr std::uint32_t rb_error_bits = 0x1C0;
constexpr std::uint32_t rb_read = 1u << 0;
constexpr std::uint32_t rb_write = 1u << 20;
constexpr std::uint32_t rb_wide = 1u << 23;
constexpr std::uint32_t rb_offset_mask = 0xFFFFC;
// Clears bit 2 as well, so both 32-bit halves of a register share one map key.
constexpr std::uint32_t rb_doubleword_mask = 0xFFFF8;

// The monitor's command word.
constexpr std::uint32_t command_offset = 0xFC0;
constexpr std::uint32_t command_ready = 1u << 31;

// "0x" and the hexadecimal digits, at least `digits` of them.
std::string hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

} // namespace

// Bits outside the mask are dropped, so 0x100 and 0x103 name the same word. A word that was never
// set reads as zero, and reading it adds no entry.
std::uint32_t fake_dbu_regs::word(std::uint64_t address) const {
    const auto found = words_.find(static_cast<std::uint32_t>(address) & address_mask);
    return found == words_.end() ? 0 : found->second;
}

void fake_dbu_regs::set_word(std::uint64_t address, std::uint32_t value) {
    words_[static_cast<std::uint32_t>(address) & address_mask] = value;
}

std::uint32_t fake_dbu_regs::read_control() {
    calls.push_back("control");
    // The error fields are built from `rb_error_` on each read: code 2 gives 0x80 | 0x100 = 0x180.
    return control | (rb_error_ << rb_error_shift) | (rb_error_ != 0 ? rb_bus_error : 0u);
}

void fake_dbu_regs::write_control(std::uint32_t value) {
    if ((value & rrb_reset) != 0) {
        calls.push_back("rrb reset");
        rb_phase_ = rb_phase::idle;
        rb_error_ = 0;
    }
    // The reset bit is not stored, so it never reads back as set. The error bits are dropped too:
    // writing them neither sets nor clears an error, and only the reset does.
    control = value & ~(rrb_reset | rb_error_bits);
}

std::uint64_t fake_dbu_regs::rb_register(std::uint32_t slave, std::uint32_t offset) const {
    const auto found = rb_registers_.find({slave, offset & rb_doubleword_mask});
    return found == rb_registers_.end() ? 0 : found->second;
}

void fake_dbu_regs::set_rb_register(std::uint32_t slave, std::uint32_t offset,
                                    std::uint64_t value) {
    rb_registers_[{slave, offset & rb_doubleword_mask}] = value;
}

std::uint32_t fake_dbu_regs::write_slave_addr(std::uint32_t value) {
    calls.push_back("slave " + hex(value, 5));
    const std::uint32_t previous = slave_address;
    slave_address = value;
    return previous;
}

std::uint32_t fake_dbu_regs::write_cluster_addr(std::uint32_t value) {
    calls.push_back("cluster " + hex(value, 6));
    const std::uint32_t previous = cluster_address;
    cluster_address = value;
    return previous;
}

// Counts down one poll per call and reports true once the count is used up. With `rb_wait_` at 2,
// two calls return false and the third true. It does not rearm itself, so each phase change that
// needs a new delay must set `rb_wait_`.
bool fake_dbu_regs::rb_waited() {
    if (rb_never_valid) {
        return false;
    }
    if (rb_wait_ > 0) {
        --rb_wait_;
        return false;
    }
    return true;
}

// Moves data between `value` and the target register. A forced failure uses up one of
// `rb_failures`, latches the error code, and leaves both the register and `value` untouched.
bool fake_dbu_regs::rb_access(bool write, std::uint64_t& value) {
    if (rb_failures > 0) {
        --rb_failures;
        rb_error_ = rb_error_code & 3u;
        return false;
    }
    const std::uint32_t offset = rb_address_ & rb_offset_mask;
    const bool wide = (rb_address_ & rb_wide) != 0;
    // A narrow access at an offset with bit 2 set uses the upper half: offset 0x104 selects bits
    // 32 to 63 of the register at 0x100. The caller's data sits in the low 32 bits either way.
    const unsigned shift = !wide && (offset & 4u) != 0 ? 32 : 0;
    const std::uint64_t mask = wide ? ~0ull : 0xFFFFFFFFull << shift;
    std::uint64_t reg = rb_register(rb_target_, offset);
    if (write) {
        reg = (reg & ~mask) | ((value << shift) & mask);
        set_rb_register(rb_target_, offset, reg);
    } else {
        value = (reg & mask) >> shift;
    }
    return true;
}

// Yields the status bits for an address scan and also advances the handshake, so even a plain
// `read_rb_addr` counts as a poll.
std::uint32_t fake_dbu_regs::capture_rb_address() {
    switch (rb_phase_) {
    case rb_phase::idle:
        return 0;
    case rb_phase::reading:
    case rb_phase::writing:
        if (!rb_accepted_ && rb_waited()) {
            rb_accepted_ = true;
            // Rearms the delay for the data phase. Once accepted, further address scans keep
            // showing valid without using up this count.
            rb_wait_ = rb_polls_before_valid;
        }
        return rb_accepted_ ? dbu_data_status::valid : 0u;
    case rb_phase::written:
        if (!rb_waited()) {
            return 0;
        }
        // The write's completion is shown once; the next scan finds the bus idle.
        rb_phase_ = rb_phase::idle;
        return dbu_data_status::valid | (rb_failed_ ? dbu_data_status::error : 0u);
    }
    return 0;
}

std::uint32_t fake_dbu_regs::read_rb_addr() {
    return (rb_address_ & ~3u) | capture_rb_address();
}

std::uint32_t fake_dbu_regs::write_rb_addr(std::uint32_t value) {
    calls.push_back("rb address " + hex(value, 6));
    // Captured before the new request is latched, so the scan that starts a request returns the
    // earlier state. This capture can also end a finished write, in which case a request bit in
    // the same scan starts a new transaction.
    const std::uint32_t captured = read_rb_addr();
    // A polling loop shifts the same request in again until it shows valid.
    if (rb_phase_ == rb_phase::idle && (value & (rb_write | rb_read)) != 0) {
        ++rb_transactions;
        rb_address_ = value;
        // The target is latched here, so changing the slave address later does not redirect a
        // request in progress.
        rb_target_ = slave_address;
        rb_accepted_ = false;
        rb_wait_ = rb_polls_before_valid;
        if ((value & rb_write) != 0) {
            rb_phase_ = rb_phase::writing;
        } else {
            // The register is read at once, and the delays only hold back its status. Clearing
            // first makes a failed read return zero.
            rb_data_ = 0;
            rb_failed_ = !rb_access(false, rb_data_);
            rb_phase_ = rb_phase::reading;
        }
    }
    return captured;
}

std::uint64_t fake_dbu_regs::read_rb_data(std::uint32_t& status) {
    calls.push_back("rb data read");
    status = 0;
    // Data is returned whatever the status, so callers must look for valid. An accepted read that
    // has waited long enough ends here, with any error reported beside valid.
    if (rb_phase_ == rb_phase::reading && rb_accepted_ && rb_waited()) {
        status = dbu_data_status::valid | (rb_failed_ ? dbu_data_status::error : 0u);
        rb_phase_ = rb_phase::idle;
    }
    return rb_data_;
}

std::uint64_t fake_dbu_regs::write_rb_data(std::uint32_t low, std::uint32_t high,
                                           std::uint32_t command, std::uint32_t& status) {
    std::uint64_t value = (static_cast<std::uint64_t>(high) << 32) | low;
    calls.push_back("rb data " + hex(value, 16));
    status = 0;
    const std::uint64_t previous = rb_data_;
    if (rb_phase_ == rb_phase::writing && rb_accepted_ && rb_waited()) {
        // Valid here means only that the buffer is ready. Whether the write itself failed is kept
        // in `rb_failed_` and reported by a later address scan.
        status = dbu_data_status::valid;
        // The scan that shows the buffer ready is the one whose data is taken.
        if ((command & 1u) != 0) {
            rb_data_ = value;
            rb_failed_ = !rb_access(true, value);
            rb_phase_ = rb_phase::written;
            rb_wait_ = rb_polls_before_valid;
        }
    }
    return previous;
}

std::uint32_t fake_dbu_regs::read_dxaddr() {
    calls.push_back("read address");
    return dx_address_read;
}

std::uint32_t fake_dbu_regs::write_dxaddr(std::uint32_t value) {
    calls.push_back("address " + hex(value, 6));
    const std::uint32_t previous = dx_address_;
    dx_address_ = value;
    // A new address drops any transaction still pending, so its data is never stored.
    pending_ = false;
    return previous;
}

// Performs the pending transaction and steps the address. The command is in bits 20 to 23:
// 0x900100 gives 9, a wide write at 0x100.
std::uint64_t fake_dbu_regs::complete() {
    const std::uint32_t command = (dx_address_ >> 20) & 0xF;
    const bool write = (command & 1) != 0;
    const bool wide = (command & 8) != 0;
    const std::uint32_t at = dx_address_ & address_mask;
    const std::uint32_t pair = at & ~7u;
    std::uint64_t data = 0;
    if (!report_error) {
        if (write && wide) {
            set_word(pair, static_cast<std::uint32_t>(written_));
            set_word(pair + 4, static_cast<std::uint32_t>(written_ >> 32));
        } else if (write) {
            // A narrow write takes the half of the data that its address selects.
            set_word(at, static_cast<std::uint32_t>((at & 4) != 0 ? written_ >> 32 : written_));
        } else {
            // Even a narrow read returns the whole aligned pair, so a read at 0x104 has its word
            // in the upper half.
            data = (static_cast<std::uint64_t>(word(pair + 4)) << 32) | word(pair);
        }
    }
    // Only a narrow read steps by 4. The step happens even when an error is reported, wraps within
    // the address mask, and keeps the command bits.
    const std::uint32_t step = write || wide ? 8 : 4;
    dx_address_ = (dx_address_ & ~address_mask) | ((at + step) & address_mask);
    return data;
}

std::uint64_t fake_dbu_regs::write_dxdata(std::uint32_t low, std::uint32_t high,
                                          std::uint32_t command, std::uint32_t& status) {
    const std::uint64_t value = (static_cast<std::uint64_t>(high) << 32) | low;
    calls.push_back("data " + hex(value, 16) + (command == 1 ? " start" : " poll"));
    status = 0;
    // Starting again while a transaction is pending replaces its data and restarts the count. With
    // `polls_before_done` at 2, the third poll completes.
    if (command == 1) {
        written_ = value;
        pending_ = true;
        polls_left_ = polls_before_done;
        return 0;
    }
    if (!pending_ || never_done) {
        return 0;
    }
    if (polls_left_ > 0) {
        --polls_left_;
        return 0;
    }
    pending_ = false;
    status = dbu_data_status::valid | (report_error ? dbu_data_status::error : 0u);
    const std::uint64_t data = complete();
    // Looked up after `complete`, so a write that sets the ready bit is served by its own
    // completion. Serving clears that bit and the low byte: 0x80001205 is posted whole and leaves
    // 0x1200. Block transfers do not serve commands themselves.
    const std::uint32_t command_word = word(command_offset);
    if (serve_commands && (command_word & command_ready) != 0) {
        posted.push_back(command_word);
        set_word(command_offset, command_word & ~(command_ready | 0xFFu));
    }
    return data;
}

bool fake_dbu_regs::dmxseg_write32(std::uint64_t address, const std::uint32_t* buffer,
                                   std::uint32_t count) {
    calls.push_back("engine write " + hex(address & address_mask, 6) + " " + std::to_string(count));
    // When `engine_result` is false nothing is stored, though the call is still logged.
    for (std::uint32_t i = 0; engine_result && i < count; ++i) {
        set_word(address + 4 * i, buffer[i]);
    }
    return engine_result;
}

bool fake_dbu_regs::dmxseg_read32(std::uint64_t address, std::uint32_t* buffer,
                                  std::uint32_t count) {
    calls.push_back("engine read " + hex(address & address_mask, 6) + " " + std::to_string(count));
    // On failure the caller's buffer is left as it was.
    for (std::uint32_t i = 0; engine_result && i < count; ++i) {
        buffer[i] = word(address + 4 * i);
    }
    return engine_result;
}

void fake_dbu_regs::dmxseg_write32_non_block(std::uint64_t address, const std::uint32_t* buffer,
                                             std::uint32_t count) {
    calls.push_back("non-blocking write " + hex(address & address_mask, 6) + " " +
                    std::to_string(count));
    // Stores the words whatever `engine_result` says; a failure shows only through
    // `check_dmxseg_write_status`.
    for (std::uint32_t i = 0; i < count; ++i) {
        set_word(address + 4 * i, buffer[i]);
    }
}

bool fake_dbu_regs::check_dmxseg_write_status() {
    calls.push_back("write status");
    return engine_result;
}

} // namespace access_testing
