#pragma once

// A code block at a base address as the disassembly engines' memory model: registers take values
// from a seed (one register in 16 fails to read when the shape's top bit is set); the shape byte
// gives the ABI (bits 0-3), big-endian (bit 4) and 64-bit addresses (bit 5).

#include "disasm/model.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace fuzz {

// What the block model throws for a register it has no value of.
class register_failure : public std::runtime_error {
public:
    register_failure() : std::runtime_error("register not available") {}
};

class block_model : public disasm::model {
public:
    block_model(std::uint64_t base, std::vector<std::uint8_t> code, std::uint32_t mode,
                std::uint64_t seed, std::uint8_t shape)
        : base_(base), code_(std::move(code)), mode_(mode), seed_(seed), shape_(shape) {}

    variant read_register(std::uint32_t index) override {
        // The seed's low byte names one register in 16 that fails.
        if ((index & 15) == (seed_ & 15) && (shape_ & 0x80) != 0) {
            throw register_failure();
        }
        const std::uint64_t value = (seed_ ^ (std::uint64_t{index} * 0x9E3779B97F4A7C15ull));
        switch (index % 3) {
        case 0:
            return variant(static_cast<std::uint32_t>(value));
        case 1:
            return variant(value);
        default:
            return variant(static_cast<std::int16_t>(value));
        }
    }
    int big_endian() override { return (shape_ & 0x10) != 0 ? 1 : 0; }
    std::uint64_t read_memory(const TargetAddress& address, std::uint64_t length, std::uint32_t,
                              std::uint8_t* buffer, std::uint32_t) override {
        if (address.value < base_ || address.value - base_ >= code_.size()) {
            return 0;
        }
        const std::uint64_t offset = address.value - base_;
        const std::uint64_t take = std::min<std::uint64_t>(length, code_.size() - offset);
        std::memcpy(buffer, code_.data() + offset, take);
        return take;
    }
    targets::abi::type abi() override { return shape_ & 0x0F; }
    std::uint32_t isa_mode(const TargetAddress&) override { return mode_; }
    std::uint32_t address_size() override {
        return (shape_ & 0x20) != 0 ? TargetAddress::kind_64 : TargetAddress::kind_32;
    }
    std::string symbol_text(const std::string& text, std::uint32_t, std::uint32_t) override {
        return text;
    }
    const targets::cpu_info* cpu_info() override { return nullptr; }

private:
    std::uint64_t base_;
    std::vector<std::uint8_t> code_;
    std::uint32_t mode_;
    std::uint64_t seed_;
    std::uint8_t shape_;
};

} // namespace fuzz
