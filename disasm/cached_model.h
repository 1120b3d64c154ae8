#pragma once

// A model over another one that keeps the registers and the code bytes it has read for the
// length of one disassembly request, so that decoding a run of instructions reads each stretch
// of memory once. Memory is kept in blocks that never overlap or touch: a read asks the
// underlying model only for what no block holds between its first and its last byte, and
// merges what it gets with the blocks around it. Every other operation goes to the underlying
// model each time.

#include "disasm/model.h"

#include <cstdint>
#include <map>
#include <string>

namespace disasm {

class cached_model : public model {
public:
    // A gap is read from the underlying model in pieces of at most this many bytes, so that no
    // single read asks a probe for more.
    static constexpr std::uint64_t max_gap_read = 0x10000;

    // The underlying model is not owned: its creator keeps it alive longer than the cache.
    explicit cached_model(model& underlying);

    // Read once, then served from the cache; failures of the underlying model pass out and
    // cache nothing.
    variant read_register(std::uint32_t index) override;
    std::string address_text(const TargetAddress& address) override;
    int big_endian() override;
    // The bytes at address, cached ones from the cache and the gap between them from the
    // underlying model (unit and attribute passed on). When the gap read delivers fewer bytes
    // than asked, what the cache holds behind them is not delivered either. A null buffer only
    // fills the cache. A read stops at the top of the address space.
    std::uint64_t read_memory(const TargetAddress& address, std::uint64_t length,
                              std::uint32_t unit, std::uint8_t* buffer,
                              std::uint32_t attribute) override;
    std::string read_error_text() override;
    targets::abi::type abi() override;
    std::uint32_t isa_mode(const TargetAddress& address) override;
    std::uint32_t address_size() override;
    std::string symbol_text(const std::string& text, std::uint32_t hint,
                            std::uint32_t count) override;
    const targets::cpu_info* cpu_info() override;

    // The cached runs of bytes by their start address.
    const std::map<TargetAddress, std::string>& cached_blocks() const { return blocks; }

private:
    model* underlying;
    std::map<std::uint32_t, variant> registers;
    std::map<TargetAddress, std::string> blocks;
};

} // namespace disasm
