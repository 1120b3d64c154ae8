#include "cores/access/tests/support/fake_dbu_regs.h"

#include <cstdio>

namespace access_testing {

namespace {

constexpr std::uint32_t address_mask = 0xFFFFC;

// "0x" and the hexadecimal digits, at least `digits` of them.
std::string hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

} // namespace

std::uint32_t fake_dbu_regs::word(std::uint64_t address) const {
    const auto found = words_.find(static_cast<std::uint32_t>(address) & address_mask);
    return found == words_.end() ? 0 : found->second;
}

void fake_dbu_regs::set_word(std::uint64_t address, std::uint32_t value) {
    words_[static_cast<std::uint32_t>(address) & address_mask] = value;
}

std::uint32_t fake_dbu_regs::read_control() {
    calls.push_back("control");
    return control;
}

std::uint32_t fake_dbu_regs::read_dxaddr() {
    calls.push_back("read address");
    return dx_address_read;
}

std::uint32_t fake_dbu_regs::write_dxaddr(std::uint32_t value) {
    calls.push_back("address " + hex(value, 6));
    const std::uint32_t previous = dx_address_;
    dx_address_ = value;
    pending_ = false;
    return previous;
}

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
            data = (static_cast<std::uint64_t>(word(pair + 4)) << 32) | word(pair);
        }
    }
    const std::uint32_t step = write || wide ? 8 : 4;
    dx_address_ = (dx_address_ & ~address_mask) | ((at + step) & address_mask);
    return data;
}

std::uint64_t fake_dbu_regs::write_dxdata(std::uint32_t low, std::uint32_t high,
                                          std::uint32_t command, std::uint32_t& status) {
    const std::uint64_t value = (static_cast<std::uint64_t>(high) << 32) | low;
    calls.push_back("data " + hex(value, 16) + (command == 1 ? " start" : " poll"));
    status = 0;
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
    return complete();
}

bool fake_dbu_regs::dmxseg_write32(std::uint64_t address, const std::uint32_t* buffer,
                                   std::uint32_t count) {
    calls.push_back("engine write " + hex(address & address_mask, 6) + " " + std::to_string(count));
    for (std::uint32_t i = 0; engine_result && i < count; ++i) {
        set_word(address + 4 * i, buffer[i]);
    }
    return engine_result;
}

bool fake_dbu_regs::dmxseg_read32(std::uint64_t address, std::uint32_t* buffer,
                                  std::uint32_t count) {
    calls.push_back("engine read " + hex(address & address_mask, 6) + " " + std::to_string(count));
    for (std::uint32_t i = 0; engine_result && i < count; ++i) {
        buffer[i] = word(address + 4 * i);
    }
    return engine_result;
}

void fake_dbu_regs::dmxseg_write32_non_block(std::uint64_t address, const std::uint32_t* buffer,
                                             std::uint32_t count) {
    calls.push_back("non-blocking write " + hex(address & address_mask, 6) + " " +
                    std::to_string(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        set_word(address + 4 * i, buffer[i]);
    }
}

bool fake_dbu_regs::check_dmxseg_write_status() {
    calls.push_back("write status");
    return engine_result;
}

} // namespace access_testing
