#pragma once

// The memory models through which the disassembler engines read code for XQtiny: memory_model
// serves bytes a script passes in, tiny_model reads a live target through the probe. Both exist
// for one disassembly call, on its thread.

#include "disasm/model.h"
#include "foundation/numbers/target_address.h"
#include "protocol/client/device.h"
#include "protocol/messages/target_selector.h"
#include "scripting/xqtiny/target_accessors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Scripting {

// What both models share: the ABI code and the instruction-set mode word.
class model : public disasm::model {
public:
    model(std::int32_t abi, std::uint32_t isaMode) : abiCode(abi), isaMode(isaMode) {}

    std::string address_text(const TargetAddress& address) override;
    targets::abi::type abi() override;
    // The mode word given at creation, whatever the address.
    std::uint32_t isa_mode(const TargetAddress& address) override;
    // 2 for the 64-bit instruction sets (mips64, micromips64, mips64r6, nanomips64), else 1.
    std::uint32_t address_size() override;
    // The text unchanged: these models know no symbols.
    std::string symbol_text(const std::string& text, std::uint32_t hint,
                            std::uint32_t count) override;

protected:
    std::int32_t abiCode;
    std::uint32_t isaMode;
};

// Bytes a script supplies, in big-endian order, from `start`.
class memory_model : public model {
public:
    memory_model(std::int32_t abi, std::uint32_t isaMode, const TargetAddress& start,
                 std::vector<std::uint8_t> bytes, const targets::cpu_info& cpuInfo);

    // std::runtime_error "No registers are available when disassembling in-memory".
    variant read_register(std::uint32_t index) override;
    int big_endian() override;
    // The bytes from address, as many as are asked and held. An address before start, in
    // another address space, or as far as the end of the bytes or beyond (compared over the
    // whole 64-bit value) delivers nothing.
    std::uint64_t read_memory(const TargetAddress& address, std::uint64_t length,
                              std::uint32_t unit, std::uint8_t* buffer,
                              std::uint32_t attribute) override;
    std::string read_error_text() override;
    const targets::cpu_info* cpu_info() override;

private:
    TargetAddress start;
    std::vector<std::uint8_t> bytes;
    const targets::cpu_info* cpuInfo;
};

// A live target, read through the probe.
class tiny_model : public model {
public:
    tiny_model(std::int32_t abi, std::uint32_t isaMode, Nail::IDevice& device,
               const Nail::TargetSelector& target, const targets::cpu_info& cpuInfo,
               MemoryViews views, std::optional<std::int32_t> asid, bool wideDirect);

    variant read_register(std::uint32_t index) override;
    // The target byte order of the device's core configuration.
    int big_endian() override;
    // Whole units read through the typed memory transfer of the attribute's memory type, in
    // elements of the unit's size (of the widest of 8, 4, 2 and 1 bytes that divides a unit of
    // another size); the bytes in memory order, and their count.
    std::uint64_t read_memory(const TargetAddress& address, std::uint64_t length,
                              std::uint32_t unit, std::uint8_t* buffer,
                              std::uint32_t attribute) override;
    const targets::cpu_info* cpu_info() override;

private:
    Nail::IDevice* device;
    Nail::TargetSelector target;
    const targets::cpu_info* cpuInfo;
    MemoryViews views;
    std::optional<std::int32_t> asid;
    bool wideDirect;
};

} // namespace Scripting
