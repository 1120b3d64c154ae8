#include "cores/access/korva_register_port.h"

#include "cores/access/target_comms.h"
#include "foundation/log/server_log.h"
#include "foundation/numbers/basic_accessor.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

const char* const failure_format = "%s\n";
const char* const transfer_failed_text = "register port transfer failed";
const char* const no_such_port_text = "no such register port";

constexpr std::uint32_t word_bytes = 4;

memory::request word_request(std::uint32_t index, std::uint8_t* bytes) {
    return memory::request(0, zel::make_range32(korva_port::address_of(index), word_bytes), bytes,
                           0);
}

} // namespace

korva_register_port::korva_register_port(target_comms& comms) : comms_(&comms) {}

int korva_register_port::soc_index() const noexcept {
    return comms_->soc_index();
}

int korva_register_port::core_index() const noexcept {
    return comms_->core_index();
}

void korva_register_port::log_failure(const char* source, const char* reason) const {
    log_message(comms_->soc_index(), comms_->core_index(), server_log_level::error, source,
                failure_format, reason);
}

std::optional<std::uint32_t> korva_register_port::read(std::uint32_t index) {
    std::uint8_t bytes[word_bytes] = {};
    try {
        memory::request r = word_request(index, bytes);
        if (!comms_->read(r, false)) {
            log_failure("read", transfer_failed_text);
            return std::nullopt;
        }
    } catch (const std::exception& e) {
        log_failure("read", e.what());
        return std::nullopt;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, word_bytes);
    return value;
}

bool korva_register_port::write(std::uint32_t index, std::uint32_t value) {
    std::uint8_t bytes[word_bytes] = {};
    std::memcpy(bytes, &value, word_bytes);
    try {
        const memory::request r = word_request(index, bytes);
        if (!comms_->write(r, false, false)) {
            log_failure("write", transfer_failed_text);
            return false;
        }
    } catch (const std::exception& e) {
        log_failure("write", e.what());
        return false;
    }
    return true;
}

bool korva_register_port::request_LOCK2(std::uint32_t port, std::uint32_t attempts) {
    if (port >= korva_port::ports) {
        log_failure("request_LOCK2", no_such_port_text);
        return false;
    }
    for (std::uint32_t i = 0; i < std::max(attempts, 1u); ++i) {
        if (!write(korva_port::lock2 + port, 1)) {
            return false;
        }
        const std::optional<std::uint32_t> held = read(korva_port::lock2 + port);
        if (!held) {
            return false;
        }
        if ((*held & 1u) != 0) {
            return true;
        }
    }
    return false;
}

bool korva_register_port::release_LOCK2(std::uint32_t port) {
    if (port >= korva_port::ports) {
        log_failure("release_LOCK2", no_such_port_text);
        return false;
    }
    return write(korva_port::lock2 + port, 0);
}

std::optional<std::uint32_t> korva_register_port::read_txuxxrxrc(std::uint32_t port) {
    if (port >= korva_port::ports) {
        log_failure("read_txuxxrxrc", no_such_port_text);
        return std::nullopt;
    }
    return read(korva_port::txuxxrxrc + port);
}

bool korva_register_port::write_txuxxrxrc(std::uint32_t port, std::uint32_t value) {
    if (port >= korva_port::ports) {
        log_failure("write_txuxxrxrc", no_such_port_text);
        return false;
    }
    return write(korva_port::txuxxrxrc + port, value);
}

bool korva_register_port::txuxxrxrc_supported() {
    const std::optional<std::uint32_t> features = read(korva_port::features);
    return features && (*features & korva_port::txuxxrxrc_present) != 0;
}

std::optional<std::uint32_t> korva_register_port::read_trace_status() {
    return read(korva_port::trace_status);
}

std::optional<std::uint32_t> korva_register_port::read_trace_data() {
    return read(korva_port::trace_data);
}

bool korva_register_port::set_control_bit(std::uint32_t bit_mask, bool on) {
    const std::optional<std::uint32_t> value = read(korva_port::control);
    if (!value) {
        return false;
    }
    const std::uint32_t high = *value & 0xFF00u;
    std::uint32_t low = *value & 0xFFu;
    low = on ? (low | bit_mask) : (low & ~bit_mask);
    return write(korva_port::control, high | (low & 0xFFu) | korva_port::control_write_strobe);
}
