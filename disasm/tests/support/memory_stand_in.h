#pragma once

// A disassembly memory model over a block of bytes for tests: reads that start inside the block
// deliver up to its end (or up to a shorter limit set on request), reads that start outside it
// fail as an unmapped address would, and every read and register read is recorded.

#include "disasm/model.h"
#include "targets/cpu_info.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace disasm_test {

class memory_stand_in : public disasm::model {
public:
    memory_stand_in(std::uint64_t base, std::vector<std::uint8_t> bytes, std::uint32_t isa,
                    int byteOrder = 1);

    // The register's index as its value; registers named in `failing` throw.
    variant read_register(std::uint32_t index) override;
    int big_endian() override { return byteOrder; }
    std::uint64_t read_memory(const TargetAddress& address, std::uint64_t length,
                              std::uint32_t unit, std::uint8_t* buffer,
                              std::uint32_t attribute) override;
    targets::abi::type abi() override { return targets::abi::o32; }
    std::uint32_t isa_mode(const TargetAddress&) override { return isa; }
    std::uint32_t address_size() override { return TargetAddress::kind_32; }
    std::string symbol_text(const std::string& text, std::uint32_t hint,
                            std::uint32_t count) override;
    const targets::cpu_info* cpu_info() override;

    struct read {
        TargetAddress address;
        std::uint64_t length;
        std::uint32_t unit;
        std::uint32_t attribute;
    };
    // Each memory read, in order.
    std::vector<read> reads;
    // The index of each register read, in order.
    std::vector<std::uint32_t> registerReads;
    // Registers that fail to read.
    std::vector<std::uint32_t> failing;
    // At most this many bytes are delivered by one read.
    std::uint64_t readLimit = std::numeric_limits<std::uint64_t>::max();

private:
    std::uint64_t base;
    std::vector<std::uint8_t> bytes;
    std::uint32_t isa;
    int byteOrder;
};

// (address value, length) of each read, for comparing.
std::vector<std::pair<std::uint64_t, std::uint64_t>> Spans(const memory_stand_in& memory);

} // namespace disasm_test
