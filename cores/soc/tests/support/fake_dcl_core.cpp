#include "cores/soc/tests/support/fake_dcl_core.h"

#include "foundation/text/strings.h"

#include <cstring>

namespace test_support {

namespace {

constexpr std::uint8_t unwritten = 0xee;

} // namespace

fake_dcl_core::fake_dcl_core(std::uint32_t threads, const settings_record* settings)
    : dcl_capable_core(soc_number, core_number, settings), threads(threads) {}

void fake_dcl_core::place(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        memory_[address + i] = bytes[i];
    }
}

std::vector<std::uint8_t> fake_dcl_core::bytes(std::uint64_t address, std::size_t count) const {
    std::vector<std::uint8_t> result;
    for (std::size_t i = 0; i < count; ++i) {
        const auto found = memory_.find(address + i);
        result.push_back(found == memory_.end() ? unwritten : found->second);
    }
    return result;
}

void fake_dcl_core::suspend(std::uint32_t thread, std::int32_t option) {
    calls.push_back(zel::format_text("suspend %u %d", thread, option));
}

std::uint32_t fake_dcl_core::resume(const std::vector<thread_selector>& targets, bool step,
                                    bool prepare_only) {
    std::string text = "resume";
    for (const thread_selector& t : targets) {
        text += zel::format_text(" %u/%u/%u/%d", t.soc, t.core, t.thread, t.sub_thread);
    }
    calls.push_back(text + zel::format_text(" step %d prepare %d", step, prepare_only));
    return 0;
}

bool fake_dcl_core::accepts_words(const char* direction, std::uint32_t memory_type,
                                  std::uint32_t element_count, std::uint32_t element_size,
                                  std::uint64_t address, std::size_t room) {
    calls.push_back(zel::format_text("%s type %u 0x%llx count %u size %u", direction, memory_type,
                                     static_cast<unsigned long long>(address), element_count,
                                     element_size));
    return !memory_fails && element_size == 4 && address % 4 == 0 &&
           room >= std::size_t{element_count} * 4;
}

std::uint32_t fake_dcl_core::byte_shift(std::uint32_t k) const {
    return big_endian ? 24 - 8 * k : 8 * k;
}

bool fake_dcl_core::read_memory(std::uint32_t, std::uint32_t, std::uint32_t,
                                std::uint32_t memory_type, std::uint32_t,
                                std::uint32_t element_count, std::uint32_t element_size,
                                std::uint64_t address, reply_area buffer) {
    if (!accepts_words("read", memory_type, element_count, element_size, address,
                       buffer.capacity)) {
        return false;
    }
    for (std::uint32_t i = 0; i < element_count; ++i) {
        const std::vector<std::uint8_t> b = bytes(address + 4 * i, 4);
        std::uint32_t word = 0;
        for (std::uint32_t k = 0; k < 4; ++k) {
            word |= std::uint32_t{b[k]} << byte_shift(k);
        }
        std::memcpy(buffer.data + 4 * i, &word, 4);
    }
    return true;
}

bool fake_dcl_core::write_memory(std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t memory_type, std::uint32_t,
                                 std::uint32_t element_count, std::uint32_t element_size,
                                 std::uint64_t address, request_bytes data) {
    if (!accepts_words("write", memory_type, element_count, element_size, address, data.size)) {
        return false;
    }
    for (std::uint32_t i = 0; i < element_count; ++i) {
        std::uint32_t word = 0;
        std::memcpy(&word, data.data + 4 * i, 4);
        for (std::uint32_t k = 0; k < 4; ++k) {
            memory_[address + 4 * i + k] = static_cast<std::uint8_t>(word >> byte_shift(k));
        }
    }
    return true;
}

integer_variant fake_dcl_core::read_register(std::uint32_t thread, std::uint32_t, std::uint32_t,
                                             std::uint32_t register_id) {
    calls.push_back(zel::format_text("read_register %u %u", thread, register_id));
    return registers[register_id];
}

void fake_dcl_core::write_register(std::uint32_t thread, std::uint32_t, std::uint32_t,
                                   std::uint32_t register_id, const integer_variant& value) {
    calls.push_back(
        zel::format_text("write_register %u %u 0x%08x", thread, register_id, value.to_uint32()));
    registers[register_id] = value;
}

} // namespace test_support
