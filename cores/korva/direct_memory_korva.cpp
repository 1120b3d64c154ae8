#include "cores/korva/direct_memory_korva.h"

#include "cores/access/target_comms_korva.h"
#include "foundation/log/server_log.h"

#include <cstring>
#include <exception>
#include <functional>

namespace korva {

namespace {

// The memory-mapped registers of the core: they move one word at a time through the debug port.
constexpr std::uint32_t register_first = 0x04800000u;
constexpr std::uint32_t register_last = 0x0483FFFFu;

bool in_register_window(std::uint32_t address) {
    return address >= register_first && address <= register_last;
}

} // namespace

direct_memory_korva::direct_memory_korva(const model_parts& parts)
    : comms_(*parts.comms), registers_(*parts.port), log_soc_(parts.log_soc),
      log_core_(parts.log_core) {}

bool direct_memory_korva::read_word(std::uint16_t thread, std::uint32_t address,
                                    std::uint32_t& out) {
    return registers_.read_word(thread, address, out);
}

bool direct_memory_korva::write_word(std::uint16_t thread, std::uint32_t address,
                                     std::uint32_t value) {
    return registers_.write_word(thread, address, value);
}

bool direct_memory_korva::span(const memory_request& request, std::uint32_t& bytes) const {
    if (request.type != 0 || (request.size != 1 && request.size != 2 && request.size != 4)) {
        return false;
    }
    const std::uint64_t total = std::uint64_t{request.count} * request.size;
    if (total == 0 || request.address + total - 1 > 0xFFFFFFFFull) {
        return false;
    }
    bytes = static_cast<std::uint32_t>(total);
    return true;
}

bool direct_memory_korva::transfer(const memory_request& request, const char* source,
                                   const std::function<bool(std::uint32_t)>& slow,
                                   const std::function<bool(std::uint32_t, std::uint32_t)>& word) {
    std::uint32_t bytes = 0;
    if (!span(request, bytes)) {
        return false;
    }
    try {
        if (!in_register_window(request.address)) {
            return slow(bytes);
        }
        // Registers move as whole words only.
        if (request.size != 4 || request.address % 4 != 0) {
            return false;
        }
        for (std::uint32_t i = 0; i < request.count; ++i) {
            if (!word(request.address + 4 * i, 4 * i)) {
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        log_message(log_soc_, log_core_, server_log_level::error, source, "%s\n", e.what());
        return false;
    }
}

bool direct_memory_korva::read(const memory_request& request, std::uint8_t* buffer) {
    return transfer(
        request, "read",
        [&](std::uint32_t bytes) { return comms_.read_slow(request.address, bytes, buffer); },
        [&](std::uint32_t address, std::uint32_t offset) {
            std::uint32_t value = 0;
            if (!read_word(request.thread, address, value)) {
                return false;
            }
            std::memcpy(buffer + offset, &value, 4);
            return true;
        });
}

bool direct_memory_korva::write(const memory_request& request, const std::uint8_t* buffer) {
    return transfer(
        request, "write",
        [&](std::uint32_t bytes) { return comms_.write_slow(request.address, bytes, buffer); },
        [&](std::uint32_t address, std::uint32_t offset) {
            std::uint32_t value = 0;
            std::memcpy(&value, buffer + offset, 4);
            return write_word(request.thread, address, value);
        });
}

} // namespace korva
