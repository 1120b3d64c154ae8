#pragma once

// A halted thread for the expression stack machine, with state the test sets: address size and
// byte order, registers by index with their sizes, the selected frame's level, frame and stack
// pointers, and memory as regions of bytes. Every register and memory read it serves is logged,
// so that a test sees how the machine reached the thread.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "symbols/dwarf/machine/expression_machine_thread.h"

namespace dwarf_testing {

class MachineThread : public symbols::ExpressionMachineThread {
public:
    std::uint32_t AddressKind() override { return address_kind; }
    bool IsBigEndian() override { return big_endian; }
    std::uint32_t RegisterSize(std::uint32_t index) override;
    int GetCallStackDepth() override { return call_stack_depth; }
    bool GetFrameLocation(TargetAddress& address, bool inFrame) override;
    bool GetStackPointer(TargetAddress& address, bool inFrame) override;
    std::uint32_t MapRegisterNumber(std::int32_t number) override {
        return static_cast<std::uint32_t>(number) + register_map_offset;
    }
    bool ReadMemoryTranslated(const TargetAddress& address, std::uint32_t size,
                              std::uint8_t* buffer) override;
    bool ReadRegisterInFrame(std::uint32_t index, integer_variant& value, bool inFrame,
                             int size) override;

    // Writes the value's size bytes at the address in the thread's byte order, into the region
    // that holds the address (a new region when none does).
    void Store(std::uint64_t address, std::uint64_t value, std::uint32_t size);

    std::uint32_t address_kind = TargetAddress::kind_32;
    bool big_endian = false;
    int call_stack_depth = 0;
    std::optional<std::uint64_t> frame_pointer;
    std::optional<std::uint64_t> stack_pointer;
    // Register index to value; an index that is not here cannot be read.
    std::map<std::uint32_t, std::uint64_t> registers;
    // Register sizes by index; every other register has default_register_size bytes.
    std::map<std::uint32_t, std::uint32_t> register_sizes;
    std::uint32_t default_register_size = 4;
    std::uint32_t register_map_offset = 0;
    // Regions by start address; a read must lie inside one region.
    std::map<std::uint64_t, std::vector<std::uint8_t>> memory;

    // (address, size) of every memory read; (index, access size) of every register read.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> memory_reads;
    std::vector<std::pair<std::uint32_t, int>> register_reads;
};

} // namespace dwarf_testing
