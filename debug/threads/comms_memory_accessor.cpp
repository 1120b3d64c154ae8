#include "debug/threads/comms_memory_accessor.h"

#include "debug/threads/thread_memory.h"

#include <stdexcept>

bool CommsMemoryAccessor::Read(std::uint32_t memoryType, const TargetAddress& address,
                               std::uint64_t size, void* data, std::uint32_t accessSize,
                               std::uint64_t& transferred, std::uint32_t options) {
    try {
        return comms_.ReadDataBuffer(id_, memoryType, address, size, data, accessSize, transferred,
                                     options);
    } catch (const std::runtime_error&) {
        transferred = 0;
        return false;
    }
}

bool CommsMemoryAccessor::Write(std::uint32_t memoryType, const TargetAddress& address,
                                std::uint64_t size, const void* data, std::uint32_t accessSize,
                                std::uint64_t& transferred, std::uint32_t options) {
    return comms_.WriteDataBuffer(id_, memoryType, address, size, data, accessSize, transferred,
                                  options);
}

void CommsMemoryAccessor::ReadModWrite(const TargetAddress& address, std::uint32_t memoryType,
                                       std::uint64_t length, std::uint32_t options,
                                       std::uint32_t value, std::uint32_t mask,
                                       std::uint32_t accessSize, std::uint64_t& total) {
    CheckReadModWriteParameters(length, accessSize);
    Nail::ReadModWriteOptions request;
    request.restore = static_cast<std::uint8_t>(options & 1);
    // The word count less one travels in the further bits.
    request.further_bits = static_cast<std::uint32_t>(length / 4 - 1);
    comms_.ReadModWrite(id_, memoryType, address, value, mask, request);
    total += length;
}
