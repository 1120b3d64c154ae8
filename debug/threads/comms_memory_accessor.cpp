#include "debug/threads/comms_memory_accessor.h"

#include "debug/threads/thread_memory.h"

#include <algorithm>
#include <stdexcept>

namespace {

void Moved(bool answered, std::uint64_t transferred, std::uint64_t length, std::uint64_t& done) {
    done = std::min(transferred, length);
    if (!answered && done == length) {
        throw std::runtime_error(CodeText(CommsFailure));
    }
    if (answered) {
        done = length;
    }
}

} // namespace

void CommsMemoryAccessor::Read(std::int32_t memoryType, const TargetAddress& start,
                               std::uint64_t length, void* data, std::int32_t accessSize,
                               std::uint64_t& done, std::uint32_t options) {
    std::uint64_t transferred = 0;
    const bool answered =
        comms_.ReadDataBuffer(id_, static_cast<std::uint32_t>(memoryType), start, length, data,
                              static_cast<std::uint32_t>(accessSize), transferred, options);
    Moved(answered, transferred, length, done);
}

void CommsMemoryAccessor::Write(std::int32_t memoryType, const TargetAddress& start,
                                std::uint64_t length, const void* data, std::int32_t accessSize,
                                std::uint64_t& done, std::uint32_t options) {
    std::uint64_t transferred = 0;
    const bool answered =
        comms_.WriteDataBuffer(id_, static_cast<std::uint32_t>(memoryType), start, length, data,
                               static_cast<std::uint32_t>(accessSize), transferred, options);
    Moved(answered, transferred, length, done);
}

void CommsMemoryAccessor::ReadModifyWrite(std::int32_t memoryType, const TargetAddress& start,
                                          std::uint64_t length,
                                          MemoryAccessor::ReadModifyWriteValue value,
                                          std::int32_t accessSize, std::uint64_t& done,
                                          std::uint32_t) {
    CheckReadModWriteParameters(length, static_cast<std::uint32_t>(std::max(accessSize, 0)));
    Nail::ReadModWriteOptions request;
    request.restore = static_cast<std::uint8_t>(value.options & 1);
    // The word count less one travels in the further bits.
    request.further_bits = static_cast<std::uint32_t>(length / 4 - 1);
    comms_.ReadModWrite(id_, static_cast<std::uint32_t>(memoryType), start, value.value, value.mask,
                        request);
    done = length;
}
