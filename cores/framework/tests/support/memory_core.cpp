#include "cores/framework/tests/support/memory_core.h"

#include "cores/framework/memory/range_operations.h"

#include <stdexcept>

namespace test_support {

namespace {

// The address of byte k of a range, wrapping as the range's kind does.
std::uint64_t byte_address(const zel::address_range& range, std::uint64_t k) {
    const std::uint64_t a = range.start + k;
    return range.kind == TargetAddress::kind_32 ? a & 0xffffffffu : a;
}

} // namespace

memory_core::memory_core(std::shared_ptr<std::vector<call>> shared)
    : log(shared ? shared : std::make_shared<std::vector<call>>()) {}

void memory_core::place(std::uint64_t address, const std::vector<std::uint8_t>& data) {
    for (std::size_t k = 0; k < data.size(); ++k) {
        bytes_[address + k] = data[k];
    }
}

std::vector<std::uint8_t> memory_core::bytes(std::uint64_t address, std::size_t count) const {
    std::vector<std::uint8_t> data;
    for (std::size_t k = 0; k < count; ++k) {
        const auto found = bytes_.find(address + k);
        data.push_back(found != bytes_.end() ? found->second : fill);
    }
    return data;
}

void memory_core::check(const memory::request& r) const {
    if (fail_at_ != 0 && zel::contains(r.range, fail_at_)) {
        throw std::runtime_error("memory fault");
    }
}

void memory_core::read_bytes(memory::request& r) const {
    const std::uint64_t size = zel::size(r.range);
    for (std::uint64_t k = 0; k < size; ++k) {
        const auto found = bytes_.find(byte_address(r.range, k));
        r.buffer[k] = found != bytes_.end() ? found->second : fill;
    }
}

void memory_core::write_bytes(const memory::request& r) {
    const std::uint64_t size = zel::size(r.range);
    for (std::uint64_t k = 0; k < size; ++k) {
        bytes_[byte_address(r.range, k)] = r.buffer[k];
    }
}

void memory_core::read(memory::request& r) {
    log->push_back({"read", this, {r}, {}});
    check(r);
    read_bytes(r);
}

void memory_core::write(const memory::request& r) {
    log->push_back({"write", this, {r}, {{r.buffer, r.buffer + zel::size(r.range)}}});
    check(r);
    write_bytes(r);
}

void memory_core::read_list(std::vector<memory::request>& list) {
    log->push_back({"read_list", this, list, {}});
    for (auto& r : list) {
        check(r);
    }
    for (auto& r : list) {
        read_bytes(r);
    }
}

void memory_core::write_list(const std::vector<memory::request>& list) {
    call c{"write_list", this, list, {}};
    for (const auto& r : list) {
        c.data.emplace_back(r.buffer, r.buffer + zel::size(r.range));
    }
    log->push_back(c);
    for (const auto& r : list) {
        check(r);
    }
    for (const auto& r : list) {
        write_bytes(r);
    }
}

std::vector<std::string> memory_core::traffic() const {
    std::vector<std::string> out;
    for (const auto& c : calls()) {
        for (const auto& r : c.requests) {
            out.push_back(c.kind + " " + r.range.text());
        }
    }
    return out;
}

std::vector<memory_core::call> memory_core::calls() const {
    std::vector<call> own;
    for (const auto& c : *log) {
        if (c.core == this) {
            own.push_back(c);
        }
    }
    return own;
}

std::string describe(const memory::request& r) {
    return r.range.text() + " type " + std::to_string(r.type);
}

} // namespace test_support
