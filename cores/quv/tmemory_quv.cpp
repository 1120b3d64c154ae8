#include "cores/quv/tmemory_quv.h"

#include "cores/access/target_comms_korva.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace quv {

namespace {

constexpr std::uint32_t code_word_bytes = 12;
constexpr std::uint32_t code_bus_stride = 16;
constexpr std::uint32_t data_block_words = 128;
constexpr std::uint32_t bulk_request_words = 2048;
constexpr std::uint32_t bulk_window = 0xB0000000u;
constexpr std::uint32_t mapped_word_by_word = 16;

} // namespace

tmemory_quv::tmemory_quv(const treg_base& block, target_comms_korva& comms,
                         texecution_quv& execution, int log_core, int log_soc)
    : block_(block), bus_(comms), execution_(execution), log_core_(log_core), log_soc_(log_soc) {}

void tmemory_quv::log(int level, const char* source, const char* format, ...) const {
    char text[900];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_message(log_soc_, log_core_, level, source, "%s", text);
}

bool tmemory_quv::read_memory(std::uint32_t type, std::uint32_t address, std::uint32_t element_size,
                              std::uint32_t* buffer, std::uint32_t count, bool stop) {
    return transfer(true, type, address, element_size, buffer, count, stop);
}

bool tmemory_quv::write_memory(std::uint32_t type, std::uint32_t address,
                               std::uint32_t element_size, const std::uint32_t* buffer,
                               std::uint32_t count, bool stop) {
    // Writes only read the buffer.
    return transfer(false, type, address, element_size, const_cast<std::uint32_t*>(buffer), count,
                    stop);
}

bool tmemory_quv::transfer(bool read, std::uint32_t type, std::uint32_t address,
                           std::uint32_t element_size, std::uint32_t* buffer, std::uint32_t count,
                           bool stop) {
    const bool halted = (execution_.read_status() & jov_control::running) == 0;
    const bool stopped_here = stop && !halted;
    if (stopped_here && !execution_.halt()) {
        return false;
    }
    log(server_log_level::debug, read ? "read_memory" : "write_memory",
        read ? "read_mem: mem_unit %08x -  addr %08x - size %08x - count %08x - stop %08x\n"
             : "write_mem: mem_unit %08x -  addr %08x - size %08x - count %08x - stop %08x\n",
        type, address, element_size, count, stop ? 1u : 0u);
    bool ok = dispatch(read, type, address, element_size, buffer, count);
    if (stopped_here && !execution_.resume(0)) {
        ok = false;
    }
    return ok;
}

bool tmemory_quv::dispatch(bool read, std::uint32_t type, std::uint32_t address,
                           std::uint32_t element_size, std::uint32_t* buffer, std::uint32_t count) {
    switch (type) {
    case memory_type::data_x:
    case memory_type::data_y: {
        const std::uint32_t words = element_size == 1   ? count / 4
                                    : element_size == 2 ? count / 2
                                                        : count;
        return read ? data_read(address, words, buffer) : data_write(address, words, buffer);
    }
    case memory_type::peripheral:
        log(server_log_level::debug, read ? "read_peripheral_memory" : "write_peripheral_memory",
            read ? "tmemory_quv::read_peripheral_memory - address:%08x size:%08x\n"
                 : "tmemory_quv::write_peripheral_memory - address:%08x size:%08x\n",
            address, count);
        return bulk(read, address, buffer, count);
    case memory_type::mapped_registers:
        return read ? read_memory_mapped_regs(address, buffer, count)
                    : write_memory_mapped_regs(address, buffer, count);
    case memory_type::system_bus:
        return bulk(read, address, buffer, count);
    case memory_type::bulk:
        if ((address & bulk_window) != bulk_window) {
            std::printf("%s\n", read ? "QUV: Read Bulk Memory address out of range"
                                     : "QUV: Write Bulk Memory address out of range");
        }
        return bulk(read, address, buffer, count);
    case memory_type::jtag:
        return (execution_.sys_core_id & 0xFFu) >= 4 && bulk(read, address, buffer, count);
    default:
        return code_space(read, address, buffer, count);
    }
}

bool tmemory_quv::code_space(bool read, std::uint32_t address, std::uint32_t* buffer,
                             std::uint32_t count) {
    // Host word positions of the code region, in 64 bits so that no region wraps.
    const std::uint64_t first = std::uint64_t{code_word_bytes} * block_.code_start;
    const std::uint64_t end =
        std::uint64_t{code_word_bytes} * (std::uint64_t{block_.code_start} + block_.code_len);
    std::uint64_t at = address;
    std::uint32_t skip = 0;
    if (at < first) {
        skip = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, (first - at + 3) / 4));
        at += 4ull * skip;
    }
    std::uint32_t remaining = count - skip;
    std::uint32_t inside = remaining;
    if (at >= end) {
        inside = 0;
    } else if (at + 4ull * remaining > end) {
        inside = static_cast<std::uint32_t>((end - at) / 4);
    }
    if (read) {
        std::fill(buffer, buffer + skip, missing_code_word);
        std::fill(buffer + skip + inside, buffer + count, missing_code_word);
    }
    if (inside == 0) {
        return true;
    }
    const bool stop_here = quv_220() && (execution_.read_status() & jov_control::running) != 0;
    if (stop_here && !execution_.halt()) {
        return false;
    }
    bool ok = execution_.set_debug_access(true);
    if (ok) {
        const auto start = static_cast<std::uint32_t>(at);
        ok = read ? code_read(start, inside, buffer + skip)
                  : code_write(start, inside, buffer + skip);
    }
    if (stop_here && !execution_.resume(0)) {
        ok = false;
    }
    return ok;
}

bool tmemory_quv::read_code_word(std::uint32_t n, std::uint32_t* target_words) {
    if (quv_220()) {
        std::uint32_t control = 0;
        return bus_.read(block_.block_base + jov_register::control, control) &&
               bus_.write(block_.block_base + jov_register::code_address, n) &&
               bus_.read_block(block_.block_base + jov_register::code_data, 3, target_words);
    }
    return bus_.read_block(quv_bus::code_memory + code_bus_stride * n, 3, target_words);
}

bool tmemory_quv::write_code_word(std::uint32_t n, const std::uint32_t* target_words) {
    if (quv_220()) {
        return bus_.write(block_.block_base + jov_register::code_address, n) &&
               bus_.write_block(block_.block_base + jov_register::code_data, 3, target_words);
    }
    return bus_.write_block(quv_bus::code_memory + code_bus_stride * n, 3, target_words);
}

bool tmemory_quv::code_read(std::uint32_t address, std::uint32_t count, std::uint32_t* buffer) {
    log(server_log_level::debug, "code_read_memory", "CodeRead: addr %08x - size %08x\n", address,
        count);
    std::uint32_t n = address / code_word_bytes;
    std::uint32_t k = (address % code_word_bytes) / 4;
    std::uint32_t word[3] = {};
    while (count > 0) {
        if (!read_code_word(n, word)) {
            return false;
        }
        // Host word k is target word 2 - k.
        if (k == 0 && count >= 3) {
            buffer[0] = word[2];
            buffer[1] = word[1];
            buffer[2] = word[0];
            buffer += 3;
            count -= 3;
            ++n;
            continue;
        }
        *buffer++ = word[2 - k];
        --count;
        if (++k == 3) {
            k = 0;
            ++n;
        }
    }
    return true;
}

bool tmemory_quv::code_write(std::uint32_t address, std::uint32_t count,
                             const std::uint32_t* buffer) {
    log(server_log_level::debug, "code_write_memory", "CodeWrite: addr %08x - size %08x\n", address,
        count);
    std::uint32_t n = address / code_word_bytes;
    std::uint32_t k = (address % code_word_bytes) / 4;
    std::uint32_t word[3] = {};
    while (count > 0) {
        if (k == 0 && count >= 3) {
            word[0] = buffer[2];
            word[1] = buffer[1];
            word[2] = buffer[0];
            if (!write_code_word(n, word)) {
                return false;
            }
            buffer += 3;
            count -= 3;
            ++n;
            continue;
        }
        if (!read_code_word(n, word)) {
            return false;
        }
        word[2 - k] = *buffer++;
        --count;
        if (!write_code_word(n, word)) {
            return false;
        }
        if (++k == 3) {
            k = 0;
            ++n;
        }
    }
    return true;
}

bool tmemory_quv::data_read(std::uint32_t address, std::uint32_t count, std::uint32_t* buffer) {
    log(server_log_level::debug, "data_read_memory", "DataRead: addr %08x - size %08x\n", address,
        count);
    while (count > 0) {
        const std::uint32_t n = std::min(count, data_block_words);
        if (!bus_.read_block(address, n, buffer)) {
            return false;
        }
        address += 4 * n;
        buffer += n;
        count -= n;
    }
    return true;
}

bool tmemory_quv::data_write(std::uint32_t address, std::uint32_t count,
                             const std::uint32_t* buffer) {
    log(server_log_level::debug, "data_write_memory", "DataWrite: addr %08x - size %08x\n", address,
        count);
    while (count > 0) {
        const std::uint32_t n = std::min(count, data_block_words);
        if (!bus_.write_block(address, n, buffer)) {
            return false;
        }
        address += 4 * n;
        buffer += n;
        count -= n;
    }
    return true;
}

bool tmemory_quv::bulk(bool read, std::uint32_t address, std::uint32_t* buffer,
                       std::uint32_t count) {
    if (count == 0) {
        std::printf("Size = 0\n");
        return true;
    }
    while (count > 0) {
        const std::uint32_t n = std::min(count, bulk_request_words);
        if (!(read ? bus_.read_block(address, n, buffer) : bus_.write_block(address, n, buffer))) {
            return false;
        }
        address += 4 * n;
        buffer += n;
        count -= n;
    }
    return true;
}

bool tmemory_quv::read_memory_mapped_regs(std::uint32_t address, std::uint32_t* buffer,
                                          std::uint32_t count) {
    log(server_log_level::debug, "read_memory_mapped_regs",
        "tmemory_quv::read_memory_mapped_regs - address:%08x size:%08x\n", address, count);
    if (address / 4 >= block_.mmr_start + mapped_word_by_word) {
        return bulk(true, address, buffer, count);
    }
    // The first registers answer one word late and need time between reads.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!bus_.read(address + 4 * (i + 1), buffer[i])) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool tmemory_quv::write_memory_mapped_regs(std::uint32_t address, const std::uint32_t* buffer,
                                           std::uint32_t count) {
    log(server_log_level::debug, "write_memory_mapped_regs",
        "tmemory_quv::write_memory_mapped_regs - address:%08x size:%08x\n", address, count);
    if (address / 4 >= block_.mmr_start + mapped_word_by_word) {
        return bulk(false, address, const_cast<std::uint32_t*>(buffer), count);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!bus_.write(address + 4 * (i + 1), buffer[i])) {
            return false;
        }
    }
    return true;
}

void tmemory_quv::read(memory::request& r) {
    const auto start = static_cast<std::uint32_t>(r.range.start);
    const auto bytes = korva_request_bytes(r);
    // Whole words cover the request; the bytes asked for are copied out of them.
    const std::uint32_t first = start & ~3u;
    const std::uint32_t words = (start - first + bytes + 3) / 4;
    std::vector<std::uint32_t> scratch(words);
    if (!read_memory(r.type, first, 4, scratch.data(), words, false)) {
        log(server_log_level::error, "read",
            "read_mem: mem_unit %08x -  addr %08x - size %08x - count %08x - stop %08x\n", r.type,
            start, 4u, bytes / 4, 0u);
        exceptions::raise_category_error(exceptions::code::command_fatal, "Failed to read memory");
    }
    std::memcpy(r.buffer, reinterpret_cast<const std::uint8_t*>(scratch.data()) + (start - first),
                bytes);
}

void tmemory_quv::write(const memory::request& r) {
    const auto start = static_cast<std::uint32_t>(r.range.start);
    const auto bytes = korva_request_bytes(r);
    const std::uint32_t first = start & ~3u;
    const std::uint32_t words = (start - first + bytes + 3) / 4;
    std::vector<std::uint32_t> scratch(words);
    // A piece of a word keeps the word's other bytes.
    bool ok = (first == start && bytes % 4 == 0) ||
              read_memory(r.type, first, 4, scratch.data(), words, false);
    if (ok) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(scratch.data()) + (start - first), r.buffer,
                    bytes);
        ok = write_memory(r.type, first, 4, scratch.data(), words, false);
    }
    if (!ok) {
        log(server_log_level::error, "write",
            "write_mem: mem_unit %08x -  addr %08x - size %08x - count %08x - stop %08x\n", r.type,
            start, 4u, bytes / 4, 0u);
        exceptions::raise_category_error(exceptions::code::command_fatal, "Failed to write memory");
    }
}

} // namespace quv
