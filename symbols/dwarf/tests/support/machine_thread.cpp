#include "symbols/dwarf/tests/support/machine_thread.h"

#include <cstring>

namespace dwarf_testing {

std::uint32_t MachineThread::RegisterSize(std::uint32_t index) {
    const auto found = register_sizes.find(index);
    return found != register_sizes.end() ? found->second : default_register_size;
}

bool MachineThread::GetFrameLocation(TargetAddress& address, bool) {
    if (!frame_pointer)
        return false;
    address = TargetAddress(*frame_pointer, address_kind);
    return true;
}

bool MachineThread::GetStackPointer(TargetAddress& address, bool) {
    if (!stack_pointer)
        return false;
    address = TargetAddress(*stack_pointer, address_kind);
    return true;
}

bool MachineThread::ReadMemoryTranslated(const TargetAddress& address, std::uint32_t size,
                                         std::uint8_t* buffer) {
    memory_reads.emplace_back(address.value, size);
    auto region = memory.upper_bound(address.value);
    if (region == memory.begin())
        return false;
    --region;
    const std::uint64_t offset = address.value - region->first;
    const std::uint64_t length = region->second.size();
    if (offset > length || size > length - offset)
        return false;
    std::memcpy(buffer, region->second.data() + offset, size);
    return true;
}

bool MachineThread::ReadRegisterInFrame(std::uint32_t index, integer_variant& value, bool,
                                        int size) {
    register_reads.emplace_back(index, size);
    const auto found = registers.find(index);
    if (found == registers.end())
        return false;
    value = RegisterSize(index) == 4 ? integer_variant(static_cast<std::uint32_t>(found->second))
                                     : integer_variant(found->second);
    return true;
}

void MachineThread::Store(std::uint64_t address, std::uint64_t value, std::uint32_t size) {
    auto region = memory.upper_bound(address);
    bool inside = false;
    if (region != memory.begin()) {
        --region;
        inside = address - region->first <= region->second.size();
    }
    if (!inside)
        region = memory.emplace(address, std::vector<std::uint8_t>()).first;
    std::vector<std::uint8_t>& bytes = region->second;
    const std::uint64_t offset = address - region->first;
    if (bytes.size() < offset + size)
        bytes.resize(offset + size);
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint8_t byte = static_cast<std::uint8_t>(value >> (8 * i));
        bytes[offset + (big_endian ? size - 1 - i : i)] = byte;
    }
}

} // namespace dwarf_testing
