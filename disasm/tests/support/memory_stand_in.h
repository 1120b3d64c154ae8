#pragma once

// A disassembly memory model over a block of bytes for tests: reads that start inside the block
// deliver up to its end, reads that start outside it fail as an unmapped address would, and
// every read is recorded.

#include "disasm/model.h"
#include "targets/cpu_info.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace disasm_test {

class memory_stand_in : public disasm::model {
public:
    memory_stand_in(std::uint64_t base, std::vector<std::uint8_t> bytes, std::uint32_t isa,
                    int byteOrder = 1);

    variant ReadRegister(std::uint32_t id) override;
    int GetByteOrder() override { return byteOrder; }
    std::uint64_t ReadMemory(const TargetAddress& address, std::uint64_t count,
                             std::uint32_t elementSize, std::uint8_t* destination,
                             std::int32_t memoryType) override;
    int GetAbi() override { return 6; }
    std::uint32_t GetIsaMode() override { return isa; }
    int GetAddressSizeKind() override { return TargetAddress::kind_32; }
    std::string FormatSymbol(const std::string& text) override { return "<" + text + ">"; }
    const targets::cpu_info& GetCpuInfo() override;

    // (address, count) of each read, in order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;

private:
    std::uint64_t base;
    std::vector<std::uint8_t> bytes;
    std::uint32_t isa;
    int byteOrder;
};

} // namespace disasm_test
